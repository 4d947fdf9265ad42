// quillmet-check on broken configurations: each must produce its verdict or
// warning; and what its dry run lists is what the launcher starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <map>
#include <nlohmann/json.hpp>

#include "event_list.h"
#include "launcher_types.h"
#include "test_support.h"

namespace {

struct Output {
    std::string text;
    int status;
};

Output Check(const std::string &args) {
    Output out;
    // Bounded: a checker that hangs fails its test with 124, not the run.
    out.status = CommandOutput("timeout -k 5 60 " + std::string(QUILLMET_CHECK_BINARY) + " " + args + " 2>&1", out.text);
    return out;
}

class QuillmetCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        ini_ = dir_.path() + "/Quillmet.INI";
        WriteFile(dir_.path() + "/crlf.sh", "#!/bin/sh\r\necho hi\r\n");
        WriteFile(dir_.path() + "/no-interpreter.sh", "echo hi\n");
        WriteFile(dir_.path() + "/missing-interpreter.sh", "#!/no/such/shell\necho hi\n");
        WriteFile(dir_.path() + "/not-executable", "#!/bin/sh\n");
        for (const char *script : {"/crlf.sh", "/no-interpreter.sh", "/missing-interpreter.sh"}) {
            chmod((dir_.path() + script).c_str(), 0755);
        }
        chmod(ini_.c_str(), 0644);
    }
    TempDir dir_;
    std::string ini_;
};

TEST_F(QuillmetCheck, BrokenActionsGiveTheirVerdict) {
    const std::string d = dir_.path();
    // Past the Linux launcher's bound, which it never reads.
    std::string beyond;
    beyond.reserve(130u << 20);
    while (beyond.size() < (129u << 20)) beyond += "; " + std::string(1000, 'x') + "\n";
    struct {
        const char *name;
        std::string ini;
        std::string expected;
    } cases[] = {
        {"empty PROCESS", "[ALARM_BAT]\nARGS=x\n", "would not start: " + std::string(kReasonEmptyProcess)},
        {"program not on PATH", "[ALARM_BAT]\nPROCESS=no-such-program\n",
         std::string(kReasonNoProgram) + ": no-such-program; looked beside the launcher"},
        {"missing path", "[ALARM_BAT]\nPROCESS=/no/such/program\n", std::string(kReasonNoProgram) + ": /no/such/program"},
        {"a folder", "[ALARM_BAT]\nPROCESS=" + d + "\n", std::string(kReasonNotExecutable) + ": " + d + " is a folder"},
        {"not executable", "[ALARM_BAT]\nPROCESS=" + d + "/not-executable\n", "is not executable"},
        {"interpreter line with CR", "[ALARM_BAT]\nPROCESS=" + d + "/crlf.sh\n", "interpreter line ends in a carriage return"},
        {"no interpreter line", "[ALARM_BAT]\nPROCESS=" + d + "/no-interpreter.sh\n", "neither a program nor a script"},
        {"missing interpreter", "[ALARM_BAT]\nPROCESS=" + d + "/missing-interpreter.sh\n", "names /no/such/shell, which cannot be run"},
        {"WORKFOLDER missing", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=" + d + "/nowhere\n",
         "WORKFOLDER " + d + "/nowhere does not exist"},
        {"WORKFOLDER a file", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=" + ini_ + "\n", "is not a folder"},
        {"once-per and a program it cannot find", "[ALARM_BAT]\nPROCESS=" ONCE_PER_BINARY "\nARGS=10 " + d + "/s /no/such/program\n",
         "would not start: once-per would find no program /no/such/program"},
        {"once-per without its MINUTES", "[ALARM_BAT]\nPROCESS=" ONCE_PER_BINARY "\nARGS=" + d + "/s /bin/true\n",
         "once-per would start nothing: its ARGS must be MINUTES STAMP PROGRAM [ARG...]"},
        {"once-per and a missing stamp folder", "[ALARM_BAT]\nPROCESS=" ONCE_PER_BINARY "\nARGS=10 " + d + "/nowhere/s /bin/true\n",
         "once-per's stamp folder " + d + "/nowhere does not exist, so the action runs on every alarm\n  run:    mkdir -p -m 0700 " + d +
             "/nowhere"},
        {"once-per and a script not executable", "[ALARM_BAT]\nPROCESS=" ONCE_PER_BINARY "\nARGS=10 " + d + "/s " + d + "/not-executable\n",
         "is not executable"},
        {"a section past 128 MiB", beyond + "[ALARM_BAT]\nPROCESS=/bin/true\n",
         "would not start: " + std::string(kReasonNotConfigured) + ": its section lies past the first 128 MiB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ini_, c.ini);
        Output out = Check("--config " + ini_);
        EXPECT_NE(out.text.find(c.expected), std::string::npos) << out.text;
        EXPECT_EQ(out.status, 1);
    }
}

// Every verdict that nothing would start has its warning and a fix: a
// command, an edit, or advice.
TEST_F(QuillmetCheck, EveryProblemOfAVerdictHasAWarningAndAFix) {
    const std::string d = dir_.path();
    ASSERT_EQ(mkdir((d + "/qm tools").c_str(), 0755), 0);
    WriteFile(d + "/qm tools/too-hot.sh", "#!/bin/sh\n");
    WriteFile(d + "/elsewhere.sh", "#!/opt/old/sh\necho hi\n");
    ASSERT_EQ(chmod((d + "/elsewhere.sh").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/open").c_str(), 0777), 0);
    ASSERT_EQ(chmod((d + "/open").c_str(), 0777), 0);
    CopyExecutable("/bin/true", d + "/open/action");
    ASSERT_EQ(chmod((d + "/open/action").c_str(), 0777), 0);
    const struct {
        const char *name;
        std::string ini;
        std::string expected;  // the warning and its fix
    } cases[] = {
        {"missing interpreter", "[ALARM_BAT]\nPROCESS=" + d + "/missing-interpreter.sh\n",
         "names /no/such/shell, which cannot be run\n  advice: install that interpreter, or change the script's #! line"},
        {"an interpreter found elsewhere", "[ALARM_BAT]\nPROCESS=" + d + "/elsewhere.sh\n",
         "names /opt/old/sh, which cannot be run\n  run:    sed -i '1s|^#! */opt/old/sh|#!/"},
        {"empty PROCESS", "[ALARM_BAT]\nPROCESS=\nARGS=x\n",
         std::string(kReasonEmptyProcess) + "\n  advice: write the program to start after PROCESS="},
        {"PROCESS names a folder", "[ALARM_BAT]\nPROCESS=" + d + "\n",
         " is a folder\n  advice: write the path of the program itself, not of a folder"},
        {"a script path with a blank, unquoted", "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=" + d + "/qm tools/too-hot.sh --celsius 85\n",
         "has a blank and no quotes, so sh gets " + d +
             "/qm and cannot open it\n  write in place of line 3 (unsafe: it changes what runs):\n    ARGS=\"" + d +
             "/qm tools/too-hot.sh\" --celsius 85"},
        {"a program others may write in a folder others may write", "[ALARM_BAT]\nPROCESS=" + d + "/open/action\n",
         "other users may write " + d + "/open/action and " + d +
             "/open, so they can change what runs as the monitor's user\n"
             "  run:    chmod go-w " +
             d + "/open/action " + d + "/open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ini_, c.ini);
        Output out = Check("--config " + ini_);
        EXPECT_NE(out.text.find(c.expected), std::string::npos) << out.text;
    }
}

// once-per in front of an action: the verdict names the program it runs.
TEST_F(QuillmetCheck, OncePerIsJudgedByTheProgramItRuns) {
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=" ONCE_PER_BINARY "\nARGS=10 " + dir_.path() + "/s /bin/true\n");
    Output out = Check("--config " + ini_);
    EXPECT_NE(out.text.find("would start " ONCE_PER_BINARY ", which would run /"), std::string::npos) << out.text;
    EXPECT_EQ(out.status, 0) << out.text;
}

TEST_F(QuillmetCheck, FileWideProblemsAndAGoodConfiguration) {
    Output missing = Check("--config " + dir_.path() + "/none.ini");
    EXPECT_NE(missing.text.find("the configuration file is missing"), std::string::npos);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(Check("--config " + dir_.path()).text.find("not a regular file"), std::string::npos);
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=\"two words\" x\n");
    chmod(ini_.c_str(), 0666);
    EXPECT_NE(Check("--config " + ini_).text.find("other users may write"), std::string::npos);
    chmod(ini_.c_str(), 0644);
    Output good = Check("--config " + ini_);
    EXPECT_EQ(good.status, 0) << good.text;
    EXPECT_NE(good.text.find("command line: [/bin/true \"two words\" x]\n  arguments:\n    [/bin/true]\n    [two words]\n    [x]"),
              std::string::npos)
        << good.text;
    EXPECT_NE(good.text.find("would start /bin/true"), std::string::npos);
}

TEST_F(QuillmetCheck, UsageVersionAndFire) {
    EXPECT_EQ(Check("--help").status, 0);
    EXPECT_EQ(Check("--version").text, "quillmet-check 1.0.0\n");
    EXPECT_EQ(Check("--bogus").status, 2);
    EXPECT_EQ(Check("--wait 3").status, 2);
    EXPECT_EQ(Check("--fix --diff").status, 2);
    WriteFile(ini_,
              "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c \"exit 3\"\n[WARNING_BAT]\nPROCESS=/no/such\n"
              "[ALARM_SMART]\nPROCESS=/bin/sleep\nARGS=1\n");
    Output fired = Check("--config " + ini_ + " --fire alarm_bat --wait 10");
    EXPECT_NE(fired.text.find("ALARM_BAT: started, process id "), std::string::npos) << fired.text;
    EXPECT_NE(fired.text.find("ALARM_BAT: ended with exit status 3"), std::string::npos) << fired.text;
    EXPECT_NE(fired.text.find("ALARM_BAT\n  command line: [/bin/sh -c \"exit 3\"]\n  arguments:\n    [/bin/sh]\n    [-c]\n    [exit 3]\n"
                              "  folder:       (the folder quillmet is started in)\n"),
              std::string::npos)
        << fired.text;
    // A failed start says why, as the report does.
    Output failed = Check("--config " + ini_ + " --fire WARNING_BAT");
    EXPECT_NE(failed.text.find("WARNING_BAT: could not start: " + std::string(kReasonNoProgram) + ": /no/such"), std::string::npos)
        << failed.text;
    EXPECT_EQ(failed.status, 1);
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=/no/such/folder\n[WARNING_BAT]\nPROCESS=" + dir_.path() + "/crlf.sh\n");
    EXPECT_NE(Check("--config " + ini_ + " --fire ALARM_BAT").text.find("could not start: WORKFOLDER /no/such/folder does not exist"),
              std::string::npos);
    EXPECT_NE(Check("--config " + ini_ + " --fire WARNING_BAT").text.find("interpreter line ends in a carriage return"), std::string::npos);
    Output unconfigured = Check("--config " + ini_ + " --fire WARNING_TEMP");
    EXPECT_NE(unconfigured.text.find("WARNING_TEMP: " + std::string(kReasonNotConfigured) + "; nothing would start"), std::string::npos)
        << unconfigured.text;
    EXPECT_EQ(unconfigured.status, 1);
    WriteFile(ini_,
              "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c \"exit 3\"\n[WARNING_BAT]\nPROCESS=/no/such\n"
              "[ALARM_SMART]\nPROCESS=/bin/sleep\nARGS=1\n");
    Output running = Check("--config " + ini_ + " --fire ALARM_SMART --wait 0");
    EXPECT_NE(running.text.find("still running after 0 seconds"), std::string::npos) << running.text;
    EXPECT_EQ(Check("--config " + ini_ + " --fire NO_EVENT").status, 2);
    EXPECT_NE(Check("--config " + ini_ + " --fire ALARM_BATT").text.find("no event ALARM_BATT (did you mean ALARM_BAT?)"),
              std::string::npos);
}

// What the dry run says would start: the argument vector of each start,
// after the program's name (each names its event), read off the JSON report.
using Starts = std::multiset<std::vector<std::string>>;

Starts WouldStart(const std::string &json) {
    Starts starts;
    nlohmann::json report = nlohmann::json::parse(json);
    for (const auto &event : report.at("events")) {
        if (event.at("verdict") != "start") continue;
        std::vector<std::string> args = event.at("arguments");
        starts.insert(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return starts;
}

// For every configuration, the events and argument vectors that the dry run
// lists are the ones the launcher starts.
TEST_F(QuillmetCheck, DryRunListsWhatTheLauncherStarts) {
    BecomeSubreaper();
    const std::string home = dir_.path() + "/home", records = dir_.path() + "/records";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(records.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_.path() + "/power tools").c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, home + "/quillmet");
    CopyExecutable(QUILLMET_CHECK_BINARY, home + "/quillmet-check");
    const std::string rec = RECORDER_BINARY, spaced = dir_.path() + "/power tools/rec";
    CopyExecutable(rec, spaced);
    CopyExecutable(rec, home + "/beside");
    setenv("QUILLMET_RECORD_DIR", records.c_str(), 1);
    // Every event gets the same action, so that each runs in every row.
    const std::vector<std::string> actions = {
        "PROCESS=" + rec + "\nARGS={E} plain",
        "PROCESS=\"\"" + spaced + "\"\"\nARGS={E} \"two words\"",  // the doubled-quote form
        "PROCESS='\"" + spaced + "\"'\nARGS=\"\"{E}\" \"x y\"\"",  // single quotes around double
        "PROCESS=\"" + spaced + "\"\nARGS={E}",                    // quotes the reader removes
        "PROCESS=" + spaced + "\nARGS={E}",                        // a blank outside quotes
        "PROCESS=" + rec + "\nARGS=\"{E}\" \"on battery\"",        // both ends of ARGS quoted
        "PROCESS=" + rec + "\nARGS={E} 'single quoted'\nWORKFOLDER=/",
        "PROCESS=" + rec + "\nARGS={E}\nWORKFOLDER=/nowhere",
        "PROCESS=beside\nARGS={E}",
        "ARGS=" + rec + " {E}",
        "PROCESS=" + dir_.path() + "/crlf.sh\nARGS={E}",
    };
    for (const std::string &action : actions) {
        SCOPED_TRACE(action);
        std::string ini;
        for (const std::string &event : EventSections()) {
            std::string body = action;
            for (size_t at; (at = body.find("{E}")) != std::string::npos;) body.replace(at, 3, event);
            ini += "[" + event + "]\n" + body + "\n";
        }
        WriteFile(home + "/Quillmet.INI", ini);
        const std::vector<std::string> words = AllEventWords();
        std::string json;
        CommandOutput(home + "/quillmet-check --json " + words[0] + " " + words[1], json);
        ASSERT_EQ(RunProgram(home + "/quillmet", words), 0);
        ReapDescendants();
        Starts started;
        for (const Record &r : ReadRecords(records)) started.insert(std::vector<std::string>(r.args.begin() + 1, r.args.end()));
        ClearRecords(records);
        Starts expected = WouldStart(json);
        EXPECT_EQ(expected, started) << json;
    }
}

TEST_F(QuillmetCheck, JsonReportForConfigurationTools) {
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=\"two words\"\n[WARNING_BAT]\nPROCESS=/no/such\n");
    Output out = Check("--json --config " + ini_ + " 20 20");
    EXPECT_EQ(out.status, 1);
    nlohmann::json report = nlohmann::json::parse(out.text);
    EXPECT_EQ(report.at("configuration"), ini_);
    ASSERT_EQ(report.at("events").size(), 2u);  // only the set events
    EXPECT_EQ(report["events"][0], nlohmann::json({{"event", "ALARM_BAT"},
                                                   {"line", 1},
                                                   {"verdict", "start"},
                                                   {"program", "/bin/true"},
                                                   {"arguments", {"/bin/true", "two", "words"}},
                                                   {"folder", ""},
                                                   {"problem", ""},
                                                   {"last", nullptr}}));
    EXPECT_EQ(report["events"][1].at("verdict"), "no-start");
    EXPECT_NE(report["events"][1].at("problem").get<std::string>().find(std::string(kReasonNoProgram) + ": /no/such"), std::string::npos);
    ASSERT_EQ(report.at("warnings").size(), 2u);
    EXPECT_EQ(report["warnings"][0].at("line"), 3);
    EXPECT_EQ(report["warnings"][0].at("fix"), "ARGS=\"\"two words\"\"");
    EXPECT_EQ(report["warnings"][0].at("code"), "Q202");
    // The program would get one argument where it got two: that changes what runs.
    EXPECT_EQ(report["warnings"][0].at("edit").at("applicability"), "unsafe");
    EXPECT_EQ(report["warnings"][1].at("line"), 5);
    EXPECT_EQ(report["warnings"][1].at("kind"), "advice");
    nlohmann::json missing = nlohmann::json::parse(Check("--json --config " + dir_.path() + "/none.ini").text);
    EXPECT_TRUE(missing["warnings"][0].at("line").is_null());
    EXPECT_EQ(missing.at("events").size(), EventSections().size());
    EXPECT_TRUE(missing["events"][0].at("line").is_null());
    EXPECT_EQ(missing["events"][0].at("arguments"), nlohmann::json::array());
}

// The record of what ran, as the checker shows it: the setting, each event's
// last record, --log, and a log that cannot be written or others may change.
TEST_F(QuillmetCheck, ShowsTheRecordOfWhatRan) {
    const std::string home = dir_.path() + "/home", log = dir_.path() + "/quillmet.log";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, home + "/quillmet");
    const std::string ini = home + "/Quillmet.INI";
    WriteFile(ini, "[Quillmet]\nLOG=" + log + "\n[ALARM_BAT]\nPROCESS=/bin/true\n[WARNING_BAT]\nPROCESS=/no/such\n");
    BecomeSubreaper();  // the launcher's record writer is a process of its own
    ASSERT_EQ(RunProgram(home + "/quillmet", {"20", "20"}), 0);
    ReapDescendants();
    const std::string all = Check("--config " + ini + " --log").text;
    EXPECT_NE(all.find("  ALARM_BAT  started, process id "), std::string::npos) << all;
    EXPECT_NE(all.find("  WARNING_BAT  not started: " + std::string(kReasonNoProgram) + "\n    command line: [/no/such ]"),
              std::string::npos)
        << all;
    // An adapter's call names its notification, which tells event=none lines apart.
    const std::string build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    CopyExecutable(build + "/nut-notify", home + "/nut-notify");
    ASSERT_EQ(RunProgram("/usr/bin/env", {"NOTIFYTYPE=COMMBAD", home + "/nut-notify"}), 0);
    ReapDescendants();
    const std::string nut = Check("--config " + ini + " --log 1").text;
    EXPECT_NE(nut.find("  none  called with alarm 0x00000000 warning 0x00000000: no event set\n    notification: nut:COMMBAD"),
              std::string::npos)
        << nut;
    const std::string one = Check("--config " + ini + " --log 1").text;
    EXPECT_EQ(one.find("ALARM_BAT"), std::string::npos) << one;
    Output report = Check("--config " + ini);
    EXPECT_NE(report.text.find("record:        " + log + "\n"), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("  last record:  "), std::string::npos) << report.text;
    nlohmann::json json = nlohmann::json::parse(Check("--json --config " + ini).text);
    EXPECT_EQ(json.at("log"), nlohmann::json({{"setting", log}, {"line", 2}}));
    for (const auto &event : json.at("events")) {
        if (event.at("event") == "ALARM_BAT") {
            EXPECT_EQ(event.at("last").at("outcome"), "started");
            EXPECT_GT(event.at("last").at("pid").get<unsigned>(), 0u);
        } else if (event.at("event") == "WARNING_BAT") {
            EXPECT_EQ(event.at("last").at("reason"), kReasonNoProgram);
        } else {
            EXPECT_TRUE(event.at("last").is_null()) << event;
        }
    }
    const std::string open = dir_.path() + "/open", real = dir_.path() + "/real", full = dir_.path() + "/full.log";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    chmod(open.c_str(), 0777);
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), (dir_.path() + "/linked").c_str()), 0);
    WriteFile(dir_.path() + "/theirs.log", "");
    ASSERT_EQ(chown((dir_.path() + "/theirs.log").c_str(), 12345, 12345), 0);
    const std::string theirs = dir_.path() + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(chown(theirs.c_str(), 12345, 12345), 0);
    WriteFile(full, std::string(1024 * 1024, 'x'));
    ASSERT_EQ(mkdir((full + ".1").c_str(), 0755), 0);
    const struct {
        std::string log;
        std::string expected;
    } cases[] = {
        {dir_.path() + "/linked/q.log", "the folder " + dir_.path() + "/linked on its way is a link"},
        {dir_.path() + "/theirs.log", "it belongs to another user"},
        // A folder on the way of another account's: the launcher writes nothing, whoever may write the folder.
        {theirs + "/q.log", "record:        " + theirs + "/q.log - nothing will be written there (warning Q307)\n"},
        {theirs + "/q.log",
         "warning Q307: line 2: LOG of [Quillmet] names " + theirs + "/q.log, but the folder " + theirs +
             " on its way belongs to uid 12345, neither root nor the account root (uid 0) that the launcher runs as, and the launcher "
             "never writes below another account's folder: the launcher skips the record and sends the system log a \"record lost\" note instead\n"
             "  advice: set LOG=syslog, which every account may write"},
        {full, "it has passed 1 MiB and " + full + ".1, which is no regular file, cannot be replaced, so the record has stopped"},
        {"syslog", "record:        the system log (journalctl -t quillmet, or /var/log/syslog with rsyslog)"},
        {dir_.path() + "/no/such/q.log", "its folder " + dir_.path() + "/no/such does not exist, and the launcher never makes it"},
        {open + "/q.log",
         "other users may write " + open + ": they can change or forge the record of what ran\n  run:    chmod go-w " + open},
        {"logs/q.log", "it is not a full path"},
    };
    for (const auto &c : cases) {
        WriteFile(ini, "[Quillmet]\nLOG=" + c.log + "\n[ALARM_BAT]\nPROCESS=/bin/true\n");
        std::string text = Check("--config " + ini).text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
    // Any user can send a line tagged quillmet: the journal's are sorted by
    // who wrote them, a syslog file's come with a warning.
    WriteFile(ini, "[Quillmet]\nLOG=syslog\n");
    struct stat journal;
    const bool journald = stat("/run/systemd/journal/socket", &journal) == 0, file = stat("/var/log/syslog", &journal) == 0;
    const bool hasJournal = (journald || stat("/var/log/journal", &journal) == 0) && (journald || !file);
    const std::string said = hasJournal ? "the records in the journal that " : "These lines are not authenticated";
    EXPECT_NE(Check("--config " + ini + " --log").text.find(said), std::string::npos);
    // A journal folder that no journald writes, and rsyslog's file: the file
    // holds the records (in a mount namespace of the test's own).
    std::string stale;
    CommandOutput(
        "unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /var/log && mount -t tmpfs tmpfs /run && "
        "mkdir /var/log/journal && printf \"Dec 18 06:00:00 host quillmet[7]: launcher=7 alarm=0x00000020 "
        "warning=0x00000000 event=ALARM_BAT outcome=started pid=8\\n\" > /var/log/syslog && " +
            std::string(QUILLMET_CHECK_BINARY) + " --config " + ini + " --log' 2>&1",
        stale);
    EXPECT_NE(stale.find("These lines are not authenticated"), std::string::npos) << stale;
    EXPECT_NE(stale.find("ALARM_BAT"), std::string::npos) << stale;
    WriteFile(ini, "[quillmet]\nLOGS=syslog\n[ALARM_BAT]\nPROCESS=/bin/true\n");
    Output none = Check("--config " + ini + " --log");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.text.find("no record is kept"), std::string::npos);
    EXPECT_NE(Check("--config " + ini)
                  .text.find("key LOGS in [Quillmet] is never read (did you mean LOG?)\n  write in place of line 2:\n    LOG=syslog"),
              std::string::npos);
}

// The record is read as hostile input: forged and torn lines, a FIFO or a
// link planted at LOG or LOG.1, and control bytes in values give a report,
// never an abort or a hang, and no control byte reaches the terminal.
TEST_F(QuillmetCheck, ReadsTheRecordAsHostileInput) {
    const std::string log = dir_.path() + "/q.log";
    WriteFile(ini_, "[Quillmet]\nLOG=" + log + "\n[ALARM_BAT]\nPROCESS=/bin/true\nARGS=\x1B]0;title\x07\n");
    const std::string record =
        "time=2026-01-01T00:00:00+00:00 launcher=1 alarm=0x00000020 warning=0x00000000 event=ALARM_BAT outcome=started";
    const struct {
        const char *name;
        std::string log, older;  // the text of LOG and LOG.1; "fifo" and "zero" plant those
        std::string json;        // what --json gives as the last record's pid, or empty
    } cases[] = {
        {"a pid that is no number", record + " pid=soon\n", "", "\"soon\""},
        {"a pid too large", record + " pid=99999999999999999999\n", "", "\"99999999999999999999\""},
        {"a negative pid", record + " pid=-1\n", "", "\"-1\""},
        {"a torn line after a record", record + " pid=7\n" + record.substr(0, 40), "", "7"},
        // The file's first line, which Windows ends with CR LF as every other.
        {"CR LF line ends", record + " pid=11\r\n", "", "11"},
        {"control bytes in the command", record + " pid=8 command=\"\\x1B[2J\\x1B]0;owned\\x07\"\n", "", "8"},
        {"C1 controls and an override in the command", record + " pid=10 command=\"\\xC2\\x9B2J\\x9B\\xE2\\x80\\xAE\"\n", "", "10"},
        {"a line end and separators raw in the notification", record + " pid=11 notification=\"nut:\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\"\n",
         "", "11"},
        {"a FIFO at LOG", "fifo", "", ""},
        {"a FIFO at LOG.1", record + " pid=9\n", "fifo", "9"},
        {"a link at LOG to a device that never ends", "zero", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &path : {log, log + ".1"}) unlink(path.c_str());
        for (const auto &[path, text] : {std::pair(log, c.log), std::pair(log + ".1", c.older)}) {
            if (text == "fifo")
                ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            else if (text == "zero")
                ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            else if (!text.empty())
                WriteFile(path, text);
        }
        for (const std::string &args : {std::string(""), std::string("--log 5"), std::string("--json")}) {
            Output out = Check("--config " + ini_ + " " + args);
            EXPECT_TRUE(out.status == 0 || out.status == 1) << args << ": exit " << out.status << "\n" << out.text;
            for (const char *raw : {"\x1B", "\x07", "\x9B", "\xE2\x80\xAE", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
                EXPECT_EQ(out.text.find(raw), std::string::npos) << args << "\n" << out.text;
            }
            if (args == "--json" && !c.json.empty()) {
                EXPECT_EQ(nlohmann::json::parse(out.text).at("events")[3].at("last").at("pid").dump(), c.json) << out.text;
            }
        }
    }
}

TEST_F(QuillmetCheck, ReportOpensWithATableAndShowsOnlyConfiguredEvents) {
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\n[WARNING_BAT]\nPROCESS=/no/such\n");
    std::string text = Check("--config " + ini_).text;
    EXPECT_NE(text.find("ALARM_SMART     " + std::string(kReasonNotConfigured) + "    \n"), std::string::npos) << text;
    EXPECT_NE(text.find("ALARM_BAT       would start       /bin/true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARNING_BAT     would not start   \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ALARM_SMART  (alarm word"), std::string::npos) << text;
    EXPECT_NE(text.find("ALARM_BAT  (alarm word"), std::string::npos) << text;
    EXPECT_NE(Check("--all --config " + ini_).text.find("ALARM_SMART  (alarm word"), std::string::npos);
}

// The line that follows "run:" in a report, or empty.
// text with every "R/" made the folder r's: a row's paths in its own folder.
std::string InFolder(const std::string &r, std::string text) {
    for (size_t at = 0; (at = text.find("R/", at)) != std::string::npos; at += r.size()) text.replace(at, 1, r);
    return text;
}

std::string RunLine(const std::string &report) {
    size_t at = report.find("\n  run:    ");
    if (at == std::string::npos) return "";
    at += 11;
    return report.substr(at, report.find('\n', at) - at);
}

// Each printed command, run by sh as a person would paste it, mends what it
// names, in a folder with a blank and through the package's link.
TEST_F(QuillmetCheck, PrintedCommandsWorkWhenRun) {
    const std::string ops = dir_.path() + "/ops tools", etc = dir_.path() + "/etc";
    ASSERT_EQ(mkdir(ops.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
    const std::string link = dir_.path() + "/Quillmet.INI";
    unlink(ini_.c_str());
    ASSERT_EQ(symlink((etc + "/Quillmet.INI").c_str(), link.c_str()), 0);
    const std::string action = "[ALARM_BAT]\nPROCESS=\"\"" + ops + "/notify.sh\"\"\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : action) utf16 += std::string(1, c) + '\0';
    const struct {
        const char *name;
        std::string script;  // ops tools/notify.sh
        mode_t mode;
        std::string configuration;
        std::string command;  // what must be printed
    } cases[] = {
        {"a CRLF script", "#!/bin/sh\r\nexit 0\r\n", 0755, action, "sed -i 's/\\r$//' '" + ops + "/notify.sh'"},
        {"not executable", "#!/bin/sh\nexit 0\n", 0644, action, "chmod +x '" + ops + "/notify.sh'"},
        {"a script others may write", "#!/bin/sh\nexit 0\n", 0757, action, "chmod go-w '" + ops + "/notify.sh'"},
        {"UTF-16 through the link", "#!/bin/sh\nexit 0\n", 0755, utf16,
         "iconv -f UTF-16 -t UTF-8 " + etc + "/Quillmet.INI > " + etc + "/Quillmet.INI.utf8 && cat " + etc + "/Quillmet.INI.utf8 > " + etc +
             "/Quillmet.INI && rm " + etc + "/Quillmet.INI.utf8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ops + "/notify.sh", c.script);
        chmod((ops + "/notify.sh").c_str(), c.mode);
        WriteFile(etc + "/Quillmet.INI", c.configuration);
        Output before = Check("--config " + link);
        EXPECT_EQ(RunLine(before.text), c.command) << before.text;
        std::string output;
        EXPECT_EQ(CommandOutput(RunLine(before.text) + " 2>&1", output), 0) << output;
        Output after = Check("--config " + link);
        EXPECT_EQ(after.status, 0) << after.text;
        struct stat info;
        EXPECT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the command replaced the link";
    }
}

// --diff shows the proved edits; --fix writes them to the file the link
// names, keeps its mode and the old version, and the launcher then starts
// what was meant.
TEST_F(QuillmetCheck, FixWritesTheProvedEditsThroughTheLink) {
    BecomeSubreaper();
    const std::string home = dir_.path() + "/home", etc = dir_.path() + "/etc", records = dir_.path() + "/records";
    for (const std::string &d : {home, etc, records}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, home + "/quillmet");
    ASSERT_EQ(symlink((etc + "/Quillmet.INI").c_str(), (home + "/Quillmet.INI").c_str()), 0);
    const std::string rec = RECORDER_BINARY;
    const std::string broken = "[ALARM_BAT]\nPROCESS=" + rec +
                               " ALARM_BAT 'on battery' ; tell someone\n\n"
                               "[WARNING_BATT]\nPROCESS=" +
                               rec + "\nARGS=WARNING_BAT\n";
    WriteFile(etc + "/Quillmet.INI", broken);
    chmod((etc + "/Quillmet.INI").c_str(), 0640);
    // The first event's edit changes what runs (its arguments), the rename
    // turns WARNING_BAT on: without --unsafe-fixes both wait, and --diff
    // shows what --fix then writes.
    Output safe = Check("--config " + home + "/Quillmet.INI --diff");
    EXPECT_EQ(safe.status, 0);
    EXPECT_EQ(safe.text.find("+PROCESS="), std::string::npos) << safe.text;
    EXPECT_EQ(safe.text.find("+[WARNING_BAT]"), std::string::npos) << safe.text;
    Output diff = Check("--config " + home + "/Quillmet.INI --unsafe-fixes --diff");
    EXPECT_EQ(diff.status, 1);
    EXPECT_NE(diff.text.find("--- " + etc + "/Quillmet.INI\n+++ " + etc + "/Quillmet.INI\n@@ -1,"), std::string::npos) << diff.text;
    EXPECT_NE(diff.text.find("\n-[WARNING_BATT]\n+[WARNING_BAT]\n"), std::string::npos) << diff.text;
    Output fixed = Check("--config " + home + "/Quillmet.INI --unsafe-fixes --fix");
    EXPECT_EQ(fixed.status, 0) << fixed.text;
    EXPECT_NE(fixed.text.find("fixed " + etc + "/Quillmet.INI: 2 edits applied"), std::string::npos) << fixed.text;
    EXPECT_EQ(ReadFileText(etc + "/Quillmet.INI.bak"), broken);
    EXPECT_EQ(ReadFileText(etc + "/Quillmet.INI"), "[ALARM_BAT]\n; tell someone\nPROCESS=" + rec +
                                                       "\nARGS=ALARM_BAT \"on battery\"\n\n"
                                                       "[WARNING_BAT]\nPROCESS=" +
                                                       rec + "\nARGS=WARNING_BAT\n");
    struct stat info;
    ASSERT_EQ(lstat((home + "/Quillmet.INI").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat((etc + "/Quillmet.INI").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    setenv("QUILLMET_RECORD_DIR", records.c_str(), 1);
    ASSERT_EQ(RunProgram(home + "/quillmet", {"20", "20"}), 0);
    ReapDescendants();
    Starts started;
    for (const Record &r : ReadRecords(records)) started.insert(std::vector<std::string>(r.args.begin() + 1, r.args.end()));
    EXPECT_EQ(started, (Starts{{"ALARM_BAT", "on battery"}, {"WARNING_BAT"}}));
    EXPECT_EQ(Check("--config " + home + "/Quillmet.INI --unsafe-fixes --diff").status, 0);
}

// --diff shows exactly what --fix writes, even where edits overlap: the
// diff applied with patch(1) gives the fixed file's bytes.
TEST_F(QuillmetCheck, DiffPipedToPatchIsWhatFixWrites) {
    const std::string broken =
        "[ALARM_BAT]\nPROCESS=/usr/bin/logger -t q\nWORKDIR=/tmp\nARGS='on battery'\n[WARNING_BATT]\nPROCESS=/bin/true\n";
    const std::string copy = dir_.path() + "/copy.ini";
    WriteFile(ini_, broken);
    WriteFile(copy, broken);
    Output diff = Check("--config " + copy + " --unsafe-fixes --diff");
    WriteFile(dir_.path() + "/fix.patch", diff.text);
    std::string out;
    ASSERT_EQ(CommandOutput("patch -s '" + copy + "' < '" + dir_.path() + "/fix.patch' 2>&1", out), 0) << out << diff.text;
    // The overlapping edit of line 3 is applied in a second pass, and the
    // diff shows the whole change.
    Output fixed = Check("--config " + ini_ + " --unsafe-fixes --fix");
    EXPECT_NE(fixed.text.find("edits applied in 2 passes"), std::string::npos) << fixed.text;
    EXPECT_EQ(fixed.text.find("left for the next run"), std::string::npos) << fixed.text;
    EXPECT_EQ(ReadFileText(copy), ReadFileText(ini_));
    EXPECT_EQ(Check("--config " + ini_ + " --unsafe-fixes --diff").status, 0) << "a fixed point: nothing is left";
}

// Windows files and a file without its last line end: patch(1) applies the
// diff and gives exactly the bytes --fix writes.
TEST_F(QuillmetCheck, DiffAppliesToEveryShapeOfFile) {
    const std::string lines[] = {"[ALARM_BAT]", "PROCESS=/bin/true", "WORKDIR=/tmp", "[WARNING_BATT]", "PROCESS=/bin/true"};
    const struct {
        const char *name, *end;
        bool lastEnd;
    } shapes[] = {
        {"LF", "\n", true}, {"CR LF", "\r\n", true}, {"LF, no last line end", "\n", false}, {"CR LF, no last line end", "\r\n", false}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string text;
        for (const std::string &line : lines) text += line + shape.end;
        if (!shape.lastEnd) text.resize(text.size() - strlen(shape.end));
        const std::string copy = dir_.path() + "/copy.ini";
        WriteFile(ini_, text);
        WriteFile(copy, text);
        const Output diff = Check("--config " + copy + " --unsafe-fixes --diff");
        EXPECT_EQ(diff.status, 1) << diff.text;
        EXPECT_EQ(diff.text.find("No newline at end of file") != std::string::npos, !shape.lastEnd) << diff.text;
        WriteFile(dir_.path() + "/fix.patch", diff.text);
        std::string out;
        ASSERT_EQ(CommandOutput("patch -s '" + copy + "' < '" + dir_.path() + "/fix.patch' 2>&1", out), 0) << out << diff.text;
        Check("--config " + ini_ + " --unsafe-fixes --fix");
        EXPECT_EQ(ReadFileText(copy), ReadFileText(ini_));
        EXPECT_NE(ReadFileText(ini_), text);
    }
}

// A warning an administrator has accepted is silenced by a comment, in its
// section or, above the first header, in the whole file: the checker then
// validates the file (exit 0), lists what it silenced, and never applies
// the silenced edit.
TEST_F(QuillmetCheck, AnIgnoreCommentSilencesItsCodes) {
    const std::string ini =
        "; quillmet-check: ignore Q208\n"
        "[ALARM_BAT]\n; quillmet-check: ignore Q213, Q999\nPROCESS=/bin/echo\nARGS=$HOME\n"
        "[WARNING_BAT]\nPROCESS=echo\n";
    WriteFile(ini_, ini);
    Output out = Check("--config " + ini_);
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("silenced Q213: line 5"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("silenced Q208: line 7"), std::string::npos) << out.text;
    const nlohmann::json report = nlohmann::json::parse(Check("--json --config " + ini_).text);
    EXPECT_TRUE(report.at("warnings").empty()) << report.dump();
    ASSERT_EQ(report.at("silenced").size(), 2u);
    EXPECT_EQ(Check("--config " + ini_ + " --unsafe-fixes --diff").status, 0);
    // The same warning in a section without the comment still counts.
    WriteFile(ini_, ini + "[ALARM_TEMP]\nPROCESS=/bin/echo\nARGS=$HOME\n");
    EXPECT_NE(Check("--config " + ini_).text.find("warning Q213: line 10"), std::string::npos);
    // In a file others may write, those others cannot silence the warnings
    // about who may change what runs; the rest stay silenced.
    const std::string open = dir_.path() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    CopyExecutable("/bin/true", open + "/action");
    ASSERT_EQ(chmod((open + "/action").c_str(), 0777), 0);
    WriteFile(ini_, "; quillmet-check: ignore Q305, Q313, Q208\n[ALARM_BAT]\nPROCESS=" + open + "/action\n[WARNING_BAT]\nPROCESS=echo\n");
    ASSERT_EQ(chmod(ini_.c_str(), 0666), 0);
    Output guarded = Check("--config " + ini_);
    EXPECT_EQ(guarded.status, 1);
    EXPECT_NE(guarded.text.find("warning Q305: other users may write the configuration file"), std::string::npos) << guarded.text;
    EXPECT_NE(guarded.text.find("warning Q313: line 3:"), std::string::npos) << guarded.text;
    EXPECT_NE(guarded.text.find("silenced Q208: line 5 (an ignore comment)\n1 warning silenced by ignore comments\n"), std::string::npos)
        << guarded.text;
    ASSERT_EQ(chmod(ini_.c_str(), 0644), 0);
    EXPECT_NE(Check("--config " + ini_).text.find("2 warnings silenced by ignore comments"), std::string::npos);
}

// A second --fix while one works on the file (flock(1) holds the lock
// here) writes nothing and says why.
TEST_F(QuillmetCheck, FixWhileAnotherFixRunsWritesNothing) {
    const std::string broken = "[ALARM_BATT]\nPROCESS=/bin/true\n";
    WriteFile(ini_, broken);
    std::string out;
    const int status =
        CommandOutput("flock '" + ini_ + "' timeout 60 " + QUILLMET_CHECK_BINARY + " --config '" + ini_ + "' --fix 2>&1", out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("another quillmet-check --fix is working on"), std::string::npos) << out;
    EXPECT_EQ(ReadFileText(ini_), broken);
    EXPECT_NE(access((ini_ + ".bak").c_str(), F_OK), 0);
}

// The dry run reads its words as the launcher reads its tail, and says so.
TEST_F(QuillmetCheck, DryRunReadsWordsAsTheLauncherDoes) {
    WriteFile(ini_, "[ALARM_SMART]\nPROCESS=/bin/true\n[WARNING_POWER]\nPROCESS=/bin/true\n");
    const struct {
        std::string words;
        std::string read;
        int status;
    } cases[] = {
        {"1,2", "alarm 0x1 warning 0x0, read from \"1,2\"", 1},
        {"0x10", "alarm 0x10 warning 0x0, read from \"0x10\"", 1},
        {"1 10 extra", "alarm 0x1 warning 0x10, read from \"1 10 extra\"", 0},
        {"-1 0", "alarm 0xFFFFFFFF warning 0x0", 0},
        {"zz 10", "alarm 0x0 warning 0x0, read from \"zz 10\"", 1},
    };
    for (const auto &c : cases) {
        Output out = Check("--config " + ini_ + " " + c.words);
        EXPECT_NE(out.text.find("status words:  " + c.read), std::string::npos) << out.text;
        EXPECT_EQ(out.status, c.status) << out.text;
        EXPECT_EQ(out.text.find("hexadecimal word") != std::string::npos, c.status == 1) << out.text;
    }
}

// --nut and --smartd show what the adapter would start for a type, by the
// file's entry or the built-in map; --fire tells the action its event as
// the launcher does.
TEST_F(QuillmetCheck, NotificationDryRunAndFireTellTheEvent) {
    WriteFile(ini_,
              "[WARNING_POWER]\nPROCESS=/bin/sh\nARGS=-c \"echo told $QUILLMET_EVENT $QUILLMET_ALARM $QUILLMET_WARNING\"\n"
              "[nut-notify]\nCOMMBAD=0 10\n");
    const struct {
        std::string options;
        std::string mappedBy;
        std::string read;
    } cases[] = {
        {"--nut ONBATT", "NOTIFYTYPE=ONBATT, which nut-notify maps by its built-in map", "alarm 0x0 warning 0x10"},
        {"--nut commbad", "NOTIFYTYPE=commbad, which nut-notify maps by its entry in [nut-notify]", "alarm 0x0 warning 0x10"},
        {"--nut ONLINE", "NOTIFYTYPE=ONLINE, which nut-notify maps by its built-in map", "alarm 0x0 warning 0x0"},
        {"--smartd Temperature", "SMARTD_FAILTYPE=Temperature, which smartd-notify maps by its built-in map", "alarm 0x4 warning 0x0"},
        {"--smartd EmailTest", "SMARTD_FAILTYPE=EmailTest, which smartd-notify maps by its built-in map", "alarm 0x1 warning 0x0"},
    };
    for (const auto &c : cases) {
        Output out = Check("--config " + ini_ + " " + c.options);
        EXPECT_NE(out.text.find("notification:  " + c.mappedBy + "\nstatus words:  " + c.read), std::string::npos) << out.text;
    }
    EXPECT_NE(Check("--config " + ini_ + " --nut ONBATT").text.find("WARNING_POWER   would start"), std::string::npos);
    EXPECT_NE(Check("--config " + ini_ + " --nut ONLINE").text.find("nothing would start"), std::string::npos);
    EXPECT_EQ(Check("--config " + ini_ + " --nut ONBATT --smartd Temperature").status, 2);
    EXPECT_EQ(Check("--config " + ini_ + " --nut ONBATT 20 0").status, 2);
    Output fired = Check("--config " + ini_ + " --fire WARNING_POWER --wait 10");
    EXPECT_NE(fired.text.find("told WARNING_POWER 0x00000000 0x00000010"), std::string::npos) << fired.text;
}

// --monitor: a bare name and a relative folder judged with the PATH and the
// working folder of the running monitor, not the administrator's.
TEST_F(QuillmetCheck, MonitorsViewDecidesBareNamesAndRelativeFolders) {
    const std::string bin = dir_.path() + "/monitor-bin", cwd = dir_.path() + "/monitor-cwd";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((cwd + "/spool").c_str(), 0755), 0);
    CopyExecutable(RECORDER_BINARY, bin + "/only-the-monitor-has-it");
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=only-the-monitor-has-it\nWORKFOLDER=spool\n");
    std::string pid;
    ASSERT_EQ(CommandOutput("cd '" + cwd + "' && env -i PATH='" + bin + "' /bin/sleep 30 >/dev/null 2>&1 & echo $!", pid), 0);
    pid.erase(pid.find_last_not_of("\n") + 1);
    // Its environment is the monitor's once it runs sleep, not before.
    for (int tries = 0; tries < 3000 && ReadFileText("/proc/" + pid + "/cmdline").rfind("/bin/sleep", 0) != 0; ++tries) usleep(10000);
    Output mine = Check("--config " + ini_);
    EXPECT_NE(mine.text.find("would not start: " + std::string(kReasonNoProgram)), std::string::npos) << mine.text;
    Output theirs = Check("--config " + ini_ + " --monitor " + pid);
    EXPECT_NE(theirs.text.find("would start " + bin + "/only-the-monitor-has-it"), std::string::npos) << theirs.text;
    EXPECT_NE(theirs.text.find("names only-the-monitor-has-it without its folder"), std::string::npos) << theirs.text;
    EXPECT_NE(theirs.text.find("judged as:     the monitor (process " + pid + "), account "), std::string::npos) << theirs.text;
    // A name the monitor's PATH does not find: the fix points at the
    // standard folders' file, not at this shell's.
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=logger\nARGS=-t test\n");
    Output missing = Check("--config " + ini_ + " --monitor " + pid);
    EXPECT_NE(missing.text.find(
                  "names logger without its folder: the PATH the launcher is started with does not find it, so nothing would start"),
              std::string::npos)
        << missing.text;
    EXPECT_NE(missing.text.find("    PROCESS=/usr/bin/logger\n"), std::string::npos) << missing.text;
    EXPECT_EQ(Check("--config " + ini_ + " --monitor 999999999").status, 2);
    std::string ignored;
    CommandOutput("kill " + pid, ignored);
}

// A configuration beside a launcher is that launcher's: a bare name is
// looked for beside it, not beside the checker, where once-per lies.
TEST_F(QuillmetCheck, BareNamesAreLookedForBesideTheLauncherThatReadsTheFile) {
    const std::string other = dir_.path() + "/other-launcher",
                      build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    CopyExecutable(build + "/quillmet", other + "/quillmet");
    WriteFile(other + "/Quillmet.INI", "[ALARM_BAT]\nPROCESS=once-per\nARGS=15 " + other + "/stamp /bin/true\n");
    Output away = Check("--config " + other + "/Quillmet.INI 20 0");
    EXPECT_NE(away.text.find("would not start: " + std::string(kReasonNoProgram)), std::string::npos) << away.text;
    CopyExecutable(build + "/once-per", other + "/once-per");
    Output beside = Check("--config " + other + "/Quillmet.INI 20 0");
    EXPECT_NE(beside.text.find("would start " + other + "/once-per"), std::string::npos) << beside.text;
}

// A monitor that runs as an account of its own (uid 12345, no name) with a
// small PATH: the checker judges with that account's access, names what
// keeps it out, and the printed command lets it in.
TEST_F(QuillmetCheck, JudgesWithTheMonitorsAccount) {
    const std::string d = dir_.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    for (const char *folder : {"/closed", "/closed-work", "/logs"}) ASSERT_EQ(mkdir((d + folder).c_str(), 0700), 0);
    CopyExecutable("/bin/true", d + "/closed/action");
    std::string pid;
    ASSERT_EQ(
        CommandOutput(
            "setpriv --reuid=12345 --regid=12345 --clear-groups env -i PATH=/usr/sbin:/sbin /bin/sleep 60 >/dev/null 2>&1 & echo $!", pid),
        0);
    pid.erase(pid.find_last_not_of("\n") + 1);
    for (int tries = 0; tries < 3000 && ReadFileText("/proc/" + pid + "/cmdline").rfind("/bin/sleep", 0) != 0; ++tries) usleep(10000);
    const struct {
        const char *name;
        std::string ini;
        mode_t mode;
        std::string expected;  // the warning and its command
    } cases[] = {
        {"a configuration it may not read", "[ALARM_BAT]\nPROCESS=/bin/true\n", 0600,
         "may not read the configuration: the launcher it runs reads nothing and starts nothing\n  run:    chmod go+r " + ini_},
        {"a program in a folder it may not enter", "[ALARM_BAT]\nPROCESS=" + d + "/closed/action\n", 0644,
         "the account uid 12345 may not run " + d + "/closed/action: it may not enter " + d + "/closed\n  run:    chmod o+x " + d +
             "/closed"},
        {"a WORKFOLDER it may not enter", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=" + d + "/closed-work\n", 0644,
         "WORKFOLDER " + d + "/closed-work is not accessible to the account uid 12345\n  run:    chmod go+x " + d + "/closed-work"},
        {"a LOG folder it may not write", "[Quillmet]\nLOG=" + d + "/logs/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n", 0644,
         "the account uid 12345 may not make a file in its folder " + d + "/logs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ini_, c.ini);
        ASSERT_EQ(chmod(ini_.c_str(), c.mode), 0);
        Output out = Check("--config " + ini_ + " --monitor " + pid);
        EXPECT_EQ(out.status, 1) << out.text;
        EXPECT_NE(out.text.find(c.expected), std::string::npos) << out.text;
        EXPECT_NE(out.text.find("judged as:     the monitor (process " + pid + "), account (uid 12345, gid 12345), PATH /usr/sbin:/sbin"),
                  std::string::npos)
            << out.text;
        // The printed command, run, lets the account in.
        const size_t run = out.text.find("  run:    ", out.text.find(c.expected));
        if (run == std::string::npos || c.expected.find("run:") == std::string::npos) continue;
        std::string done;
        ASSERT_EQ(CommandOutput(out.text.substr(run + 10, out.text.find('\n', run) - run - 10), done), 0) << done;
        Output after = Check("--config " + ini_ + " --monitor " + pid);
        EXPECT_NE(after.text.find("ALARM_BAT       would start"), std::string::npos) << after.text;
    }
    std::string ignored;
    CommandOutput("kill " + pid, ignored);
    // A monitor that is not running: its account by name.
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\n");
    ASSERT_EQ(chmod(ini_.c_str(), 0600), 0);
    Output nobody = Check("--config " + ini_ + " --user nobody");
    EXPECT_NE(nobody.text.find("may not read the configuration"), std::string::npos) << nobody.text;
    EXPECT_NE(nobody.text.find("judged as:     the account nobody (uid "), std::string::npos) << nobody.text;
    EXPECT_EQ(Check("--config " + ini_ + " --user no-such-account-here").status, 2);
}

// A monitor stand-in: command ends in "exec ... /bin/sleep 60"; its pid once
// it runs sleep, when its credentials and mounts are the monitor's.
std::string StartMonitor(const std::string &command) {
    std::string pid;
    if (CommandOutput(command + " >/dev/null 2>&1 & echo $!", pid) != 0) return "";
    pid.erase(pid.find_last_not_of("\n") + 1);
    for (int tries = 0; tries < 3000 && ReadFileText("/proc/" + pid + "/cmdline").rfind("/bin/sleep", 0) != 0; ++tries) usleep(10000);
    return pid;
}

// The outcome of ALARM_BAT in the launcher's record, once its writer has
// written it (ten seconds at most).
std::string RecordedOutcome(const std::string &log) {
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string text = ReadFileText(log);
        const size_t at = text.find("event=ALARM_BAT outcome=");
        if (at != std::string::npos) return text.substr(at + 24, text.find_first_of(" \n", at + 24) - at - 24);
        usleep(10000);
    }
    return "(no record)";
}

// The checker's verdict as a monitor equals what the launcher does when run
// as that monitor, credentials and mounts alike, where modes alone mislead:
// capabilities taken or given, or held only in a user namespace of the
// monitor's own, a noexec mount or a program that exists only in the
// monitor's own mount namespace, an access control list.
TEST_F(QuillmetCheck, VerdictAsTheMonitorIsWhatTheLauncherDoes) {
    const std::string d = dir_.path(), action = d + "/bin/action", own = d + "/private/action";
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    for (const char *folder : {"/bin", "/private", "/log"}) ASSERT_EQ(mkdir((d + folder).c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, d + "/quillmet");
    const std::string account = "setpriv --reuid=12345 --regid=12345 --clear-groups";
    const std::string tmpfs = "mount -t tmpfs -o mode=0755,";
    const struct {
        const char *name;
        std::string program, owner, mode, acl;
        std::string mounts;  // run in the monitor's own mount namespace first
        std::string account;
        const char *verdict;
        std::string config = "";  // the configuration checked, when not the one in d
    } cases[] = {
        {"its own 0700 program", action, "12345", "0700", "", "", account, "start"},
        {"root without CAP_DAC_OVERRIDE, another's 0700 program", action, "4242", "0700", "", "",
         "setpriv --bounding-set=-dac_override,-dac_read_search", "no-start"},
        {"an account given CAP_DAC_OVERRIDE, another's 0700 program", action, "4242", "0700", "", "",
         account + " --inh-caps=+dac_override --ambient-caps=+dac_override", "start"},
        {"an access control list that lets it run another's 0700 program", action, "4242", "0700", "u:12345:rx", "", account, "start"},
        {"an account's user namespace with CAP_DAC_OVERRIDE there, root's 0700 program", action, "0", "0700", "", "",
         account + " unshare -Urm setpriv --inh-caps=+dac_override --ambient-caps=+dac_override", "no-start"},
        {"a noexec mount in its namespace over an executable program", action, "0", "0755", "",
         tmpfs + "noexec tmpfs " + d + "/bin && cp /bin/true " + action, account, "no-start"},
        {"a program that exists only in its namespace", own, "0", "0755", "", tmpfs + "exec tmpfs " + d + "/private && cp /bin/true " + own,
         account, "start"},
        // Only the kernel's start tells: the checker never reads the file as
        // root, where a FIFO at its path would hold it.
        {"an exec-only script in its namespace, a FIFO at that path in root's", own, "0", "0711", "",
         "mkfifo " + own + " && " + tmpfs + "exec tmpfs " + d + "/private && echo \"#!/bin/sh\" >" + own + " && chmod 0711 " + own, account,
         "start"},
        // A user and mount namespace of its own, as an unprivileged container
        // makes: its tmpfs holds the configuration and the program, which
        // only it sees.
        {"its own user and mount namespace, the configuration and program in its tmpfs", own, "0", "0755", "", "",
         account + " unshare -Urm sh -c '" + tmpfs + "exec tmpfs " + d + "/private && cp /bin/touch " + own +
             " && printf \"[ALARM_BAT]\\nPROCESS=" + own + "\\nARGS=" + d + "/private/started\\n\" >" + d +
             "/private/Quillmet.INI && exec \"$0\" \"$@\"'",
         "start", d + "/private/Quillmet.INI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = d + "/log/record.log";
        unlink(log.c_str());
        unlink(c.program.c_str());
        WriteFile(log, "");
        ASSERT_EQ(chown(log.c_str(), c.account == account || c.account.rfind(account, 0) == 0 ? 12345 : 0, 0), 0);
        WriteFile(d + "/Quillmet.INI", "[Quillmet]\nLOG=" + log + "\n[ALARM_BAT]\nPROCESS=" + c.program + "\n");
        ASSERT_EQ(chmod((d + "/Quillmet.INI").c_str(), 0644), 0);
        if (c.program == action) {
            CopyExecutable("/bin/true", action);
            std::string out;
            ASSERT_EQ(CommandOutput("chown " + c.owner + " " + action + " && chmod " + c.mode + " " + action +
                                        (c.acl.empty() ? "" : " && setfacl -m " + c.acl + " " + action) + " 2>&1",
                                    out),
                      0)
                << out;
        }
        const std::string setup = c.mounts.empty() ? "" : "unshare -m --propagation private sh -c '" + c.mounts + " && exec ";
        const std::string pid = StartMonitor(setup + c.account + " /bin/sleep 60" + (c.mounts.empty() ? "" : "'"));
        ASSERT_FALSE(pid.empty());
        const std::string config = c.config.empty() ? d + "/Quillmet.INI" : c.config;
        const nlohmann::json report = nlohmann::json::parse(Check("--json --config " + config + " --monitor " + pid).text);
        EXPECT_EQ(report.at("monitor").at("access"), "kernel");
        const nlohmann::json &event = report.at("events").at(3);
        ASSERT_EQ(event.at("event"), "ALARM_BAT");
        EXPECT_EQ(event.at("verdict"), c.verdict) << event.at("problem");
        // The launcher itself, as that monitor, in its mount namespace. In a
        // user namespace of its own, where / belongs to no one it knows, it
        // writes no record: there the start is the kernel's answer to an exec
        // with the same credentials.
        std::string out;
        if (!c.config.empty()) {
            // The launcher in the monitor's own namespaces, beside the
            // configuration there, reads it and starts the program or not.
            const int status = CommandOutput("nsenter -t " + pid + " -U -m sh -c 'cp " + d + "/quillmet " + d + "/private/quillmet && " +
                                                 d + "/private/quillmet 20 0 && sleep 1 && ls " + d + "/private' 2>&1",
                                             out);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("started"), std::string::npos) << "the launcher there started nothing: " << out;
            CommandOutput("kill " + pid, out);
            continue;
        }
        if (c.account.find(" unshare -U") != std::string::npos) {
            const int status = CommandOutput("nsenter -t " + pid + " -m " + c.account + " /bin/sh -c 'exec " + c.program + "' 2>&1", out);
            EXPECT_EQ(status == 0 ? "start" : "no-start", std::string(c.verdict)) << out;
            CommandOutput("kill " + pid, out);
            continue;
        }
        EXPECT_EQ(CommandOutput("nsenter -t " + pid + " -m " + c.account + " " + d + "/quillmet 20 0 2>&1", out), 0) << out;
        EXPECT_EQ(RecordedOutcome(log), std::string(c.verdict) == "start" ? "started" : "\"not") << ReadFileText(log);
        CommandOutput("kill " + pid, out);
    }
}

// Where this process may not take the monitor's credentials, access is
// worked out from modes, and the report says so.
TEST_F(QuillmetCheck, WithoutRootTheModelJudgesAndSaysSo) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\n");
    const std::string pid = StartMonitor("setpriv --reuid=12345 --regid=12345 --clear-groups /bin/sleep 60");
    Output out;
    out.status = CommandOutput("setpriv --reuid=12345 --regid=12345 --clear-groups " + std::string(QUILLMET_CHECK_BINARY) + " --config " +
                                   ini_ + " --monitor " + pid + " 2>&1",
                               out.text);
    EXPECT_NE(out.text.find(
                  "access:        judged from modes and access control lists (cannot take the account's ids and groups): run as root for "
                  "the kernel's answer"),
              std::string::npos)
        << out.text;
    EXPECT_NE(out.text.find("ALARM_BAT       would start       /bin/true"), std::string::npos) << out.text;
    EXPECT_NE(Check("--config " + ini_ + " --monitor " + pid)
                  .text.find("access:        judged by the kernel as uid 12345, its groups and capabilities\n"),
              std::string::npos);
    std::string ignored;
    CommandOutput("kill " + pid, ignored);
}

// The monitor chooses its PATH: as the report shows it, in the account's
// line and in where a program was looked for, it drives no terminal.
TEST_F(QuillmetCheck, WhatTheMonitorChoseIsWrittenOut) {
    const std::string hostile =
        "/x\xC2\x9B"
        "31m\xE2\x80\xAE\x9B\x1B";
    const std::string pid = StartMonitor("env -i 'PATH=/usr/bin:" + hostile + "' /bin/sleep 60");
    ASSERT_FALSE(pid.empty());
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=no-such-program\n");
    for (const std::string &args : {std::string(""), std::string("--json")}) {
        const Output out = Check("--config " + ini_ + " --monitor " + pid + " " + args);
        EXPECT_EQ(out.status, 1) << out.text;
        for (const char *raw : {"\x1B", "\x9B", "\xE2\x80\xAE"})
            EXPECT_EQ(out.text.find(raw), std::string::npos) << args << "\n" << out.text;
        if (!args.empty()) continue;
        EXPECT_NE(out.text.find("PATH /usr/bin:/x\\u009B31m\\u202E\\x9B\\x1B, in "), std::string::npos) << out.text;
        EXPECT_NE(out.text.find("absolute folders of PATH (/usr/bin:/x\\u009B31m\\u202E\\x9B\\x1B)"), std::string::npos) << out.text;
    }
    std::string ignored;
    CommandOutput("kill " + pid, ignored);
}

// Owners, judged as a monitor of uid 12345: whatever the action depends on
// that uid 4242 owns, it can change; a stamp folder the monitor may not
// write loses the interval, one where anyone makes names lets others plant
// the stamp; a LOG where anyone makes names or others may
// open the writers' lock. Each printed command, run, clears its warning; a
// log the monitor owns is no problem.
TEST_F(QuillmetCheck, OwnersOfWhatTheActionDependsOn) {
    const std::string d = dir_.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const std::string pid = StartMonitor("setpriv --reuid=12345 --regid=12345 --clear-groups /bin/sleep 60");
    const struct {
        const char *name;
        std::string ini;       // in the row's folder R
        std::string setup;     // shell, in R
        std::string expected;  // R stands for the row's folder
        const char *code;
    } cases[] = {
        {"a program of another account, in its folder", "[ALARM_BAT]\nPROCESS=R/theirs/action\n",
         "mkdir -m 755 theirs && cp /bin/true theirs/action && chown 4242 theirs theirs/action",
         "line 2: PROCESS of [ALARM_BAT]: R/theirs/action belongs to uid 4242 and R/theirs belongs to uid 4242, an account other than root and the "
         "monitor's: it can change what runs as the monitor's user\n  run:    chown -h root R/theirs && test ! -L R/theirs && chown -h root "
         "R/theirs/action",
         "Q315"},
        {"a configuration of another account", "[ALARM_BAT]\nPROCESS=/bin/true\n", "chown 4242 Quillmet.INI",
         "the configuration: R/Quillmet.INI belongs to uid 4242", "Q315"},
        {"a script whose interpreter another account owns", "[ALARM_BAT]\nPROCESS=R/script\n",
         "mkdir -m 755 theirs && cp /bin/sh theirs/shell && chown 4242 theirs/shell && printf '#!R/theirs/shell\\n' > script && chmod 755 script",
         "line 2: PROCESS of [ALARM_BAT]: R/theirs/shell belongs to uid 4242", "Q315"},
        {"a WORKFOLDER of another account", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=R/theirs\n",
         "mkdir -m 755 theirs && chown 4242 theirs", "line 3: WORKFOLDER of [ALARM_BAT]: R/theirs belongs to uid 4242", "Q315"},
        {"a LOG in a folder of another account", "[Quillmet]\nLOG=R/theirs/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n",
         "mkdir -m 777 theirs && chown 4242 theirs", "line 2: LOG of [Quillmet]: R/theirs belongs to uid 4242", "Q315"},
        {"a LOG where anyone makes names", "[Quillmet]\nLOG=R/sticky/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n",
         "mkdir sticky && chmod 1777 sticky",
         "LOG of [Quillmet]: anyone may make names in R/sticky: another user can make R/sticky/q.log first", "Q317"},
        {"a writers' lock others may open", "[Quillmet]\nLOG=R/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n",
         "touch q.log q.log.lock && chown 12345 q.log && chmod 644 q.log.lock", "others may open R/q.log.lock", "Q318"},
        // once-per copied into the row: the build folder may be one the monitor cannot enter.
        {"a stamp folder the monitor may not write", "[ALARM_BAT]\nPROCESS=R/once-per\nARGS=15 R/stamps/bat /bin/true\n",
         "mkdir -m 755 stamps && cp '" + std::string(ONCE_PER_BINARY) + "' once-per",
         "may not write once-per's stamp folder R/stamps, so the interval is lost", "Q316"},
        // The sticky bit keeps once-per's files, not their names: another
        // user can make the stamp first.
        {"a stamp folder where anyone makes names", "[ALARM_BAT]\nPROCESS=R/once-per\nARGS=15 R/sticky/bat /bin/true\n",
         "mkdir sticky && chmod 1777 sticky && cp '" + std::string(ONCE_PER_BINARY) + "' once-per",
         "anyone may make names in R/sticky (sticky, but writable by all), where once-per keeps its stamp and lock", "Q310"},
        {"a log the monitor owns", "[Quillmet]\nLOG=R/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n",
         "touch q.log && chown 12345 q.log && chmod 600 q.log", "", nullptr},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string r = d + "/row" + std::to_string(row++), ini = r + "/Quillmet.INI";
        const auto here = [&r](const std::string &text) { return InFolder(r, text); };
        ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
        WriteFile(ini, here(c.ini));
        ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
        std::string out;
        ASSERT_EQ(CommandOutput("cd " + r + " && " + here(c.setup) + " 2>&1", out), 0) << out;
        const Output report = Check("--config " + ini + " --monitor " + pid);
        if (c.code == nullptr) {
            EXPECT_EQ(report.status, 0) << report.text;
            continue;
        }
        EXPECT_NE(report.text.find("warning " + std::string(c.code) + ": "), std::string::npos) << report.text;
        EXPECT_NE(report.text.find(here(c.expected)), std::string::npos) << report.text;
        const size_t run = report.text.find("  run:    ", report.text.find(std::string("warning ") + c.code));
        if (run == std::string::npos) continue;
        ASSERT_EQ(CommandOutput(report.text.substr(run + 10, report.text.find('\n', run) - run - 10) + " 2>&1", out), 0) << out;
        const Output after = Check("--config " + ini + " --monitor " + pid);
        EXPECT_EQ(after.text.find(std::string("warning ") + c.code), std::string::npos) << after.text;
    }
    // Between the report and its command, uid 4242 swaps what is in its
    // folders for links to the files of uid 4243: the command gives none
    // of them to root.
    for (const std::string swap : {"ln -sfn R/victim/action theirs/sub/action", "mv theirs/sub theirs/old && ln -s R/victim theirs/sub"}) {
        SCOPED_TRACE(swap);
        const std::string r = d + "/row" + std::to_string(row++), ini = r + "/Quillmet.INI";
        const auto here = [&r](const std::string &text) { return InFolder(r, text); };
        std::string out;
        ASSERT_EQ(CommandOutput("mkdir -m 755 " + r + " && cd " + r +
                                    " && mkdir -p -m 755 theirs/sub victim && cp /bin/true theirs/sub/action && " +
                                    "cp /bin/true victim/action && chown -R 4242 theirs && chown -R 4243 victim 2>&1",
                                out),
                  0)
            << out;
        WriteFile(ini, here("[ALARM_BAT]\nPROCESS=R/theirs/sub/action\n"));
        const Output report = Check("--config " + ini + " --monitor " + pid);
        const size_t run = report.text.find("  run:    ", report.text.find("warning Q315"));
        ASSERT_NE(run, std::string::npos) << report.text;
        ASSERT_EQ(CommandOutput("cd " + r + " && setpriv --reuid=4242 --regid=4242 --clear-groups sh -c '" + here(swap) + "' 2>&1", out), 0)
            << out;
        CommandOutput(report.text.substr(run + 10, report.text.find('\n', run) - run - 10) + " 2>&1", out);
        for (const std::string victim : {"/victim", "/victim/action"}) {
            struct stat info;
            ASSERT_EQ(stat((r + victim).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 4243u) << victim << " given away by: " << report.text.substr(run);
        }
    }
    std::string ignored;
    CommandOutput("kill " + pid, ignored);
}

// upsmon's layout: a root parent whose child runs as another account. The
// parent given, the child is judged, and the report says so.
TEST_F(QuillmetCheck, ARootMonitorIsJudgedAsItsChildOfAnotherAccount) {
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/true\n");
    const std::string parent =
        StartMonitor("sh -c 'setpriv --reuid=12345 --regid=12345 --clear-groups /bin/sleep 60 & exec /bin/sleep 60'");
    std::string child;
    for (int tries = 0; tries < 3000 && child.empty(); ++tries) {
        CommandOutput("pgrep -P " + parent + " -u 12345 -x sleep", child);
        if (child.empty()) usleep(10000);
    }
    child.erase(child.find_last_not_of("\n") + 1);
    ASSERT_FALSE(child.empty());
    const std::string text = Check("--config " + ini_ + " --monitor " + parent).text;
    EXPECT_NE(text.find("monitor:       process " + parent + " runs as root and its child process " + child +
                        " as another account, which starts quillmet (as upsmon's child runs NOTIFYCMD): judged as that child\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("judged as:     the monitor (process " + child + "), account (uid 12345"), std::string::npos) << text;
    EXPECT_EQ(Check("--config " + ini_ + " --monitor " + child).text.find("monitor:"), std::string::npos);
    std::string ignored;
    CommandOutput("kill " + parent + " " + child, ignored);
}

// Two monitors of two accounts share one configuration and a log folder
// they write as its group: each is judged, and the chmod go-w that would
// stop one of them is not offered, while for one monitor alone it is.
TEST_F(QuillmetCheck, EveryMonitorThatSharesTheFileIsJudged) {
    const std::string d = dir_.path(), shared = d + "/shared";
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, 777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
    WriteFile(ini_, "[Quillmet]\nLOG=" + shared + "/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n");
    const std::string nut = StartMonitor("setpriv --reuid=12345 --regid=12345 --groups=777 /bin/sleep 60");
    const std::string monit = StartMonitor("setpriv --reuid=23456 --regid=23456 --groups=777 /bin/sleep 60");
    const Output both = Check("--config " + ini_ + " --monitor " + nut + " --monitor " + monit);
    EXPECT_EQ(both.status, 1) << both.text;
    for (const char *uid : {"12345", "23456"}) {
        EXPECT_NE(both.text.find("account (uid " + std::string(uid) + ", gid " + uid + ", groups 777)"), std::string::npos) << both.text;
    }
    EXPECT_NE(both.text.find("advice: do not take the write away: the monitor (process " + nut + ") writes " + shared), std::string::npos)
        << both.text;
    EXPECT_EQ(both.text.find("run:    chmod go-w"), std::string::npos) << both.text;
    const nlohmann::json reports =
        nlohmann::json::parse(Check("--json --config " + ini_ + " --monitor " + nut + " --monitor " + monit).text);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].at("monitor").at("pid"), monit);
    EXPECT_NE(Check("--config " + ini_ + " --monitor " + nut).text.find("run:    chmod go-w " + shared), std::string::npos);
    // An account named after a monitor is no process of that monitor's.
    const std::string named = Check("--config " + ini_ + " --monitor " + nut + " --user root").text;
    EXPECT_NE(named.find("judged as:     the account root (uid 0"), std::string::npos) << named;
    std::string ignored;
    CommandOutput("kill " + nut + " " + monit, ignored);
}

// The warning codes of a report, and whether each configured event would
// start: what "holds" for one account alone.
std::pair<std::set<std::string>, std::map<std::string, std::string>> WhatHolds(const std::string &json) {
    std::set<std::string> codes;
    std::map<std::string, std::string> verdicts;
    const nlohmann::json report = nlohmann::json::parse(json);
    for (const nlohmann::json &w : report.at("warnings")) codes.insert(w.at("code").get<std::string>());
    for (const nlohmann::json &e : report.at("events")) verdicts[e.at("event")] = e.at("verdict");
    return {codes, verdicts};
}

// upsmon (a root parent whose child runs as 12345, which owns the LOG
// folder and the 0700 stamp folder, as the README's one-monitor recipe
// makes them) and a second monitor of uid 23456 share the file. Every
// command the checker offers for both is applied; then each account
// alone: nothing that held for it may break. The commands that would have
// (chown of the LOG and stamp folders, which alone for 23456 are offered)
// are advice that says what serves both.
TEST_F(QuillmetCheck, CommandsOfferedForTwoAccountsBreakNeither) {
    const std::string d = dir_.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    CopyExecutable(ONCE_PER_BINARY, d + "/once-per");
    std::string out;
    ASSERT_EQ(
        CommandOutput("cd " + d + " && mkdir -m 755 log && mkdir -m 700 stamps && touch log/q.log && chown 12345 log log/q.log stamps 2>&1",
                      out),
        0)
        << out;
    WriteFile(ini_, "[Quillmet]\nLOG=" + d + "/log/q.log\n[ALARM_BAT]\nPROCESS=" + d + "/once-per\nARGS=15 " + d +
                        "/stamps/bat /bin/true\n[WARNING_POWER]\nPROCESS=/bin/true\n");
    const std::string upsmon =
        StartMonitor("sh -c 'setpriv --reuid=12345 --regid=12345 --clear-groups /bin/sleep 60 & exec /bin/sleep 60'");
    const std::string monit = StartMonitor("setpriv --reuid=23456 --regid=23456 --clear-groups /bin/sleep 60");
    ASSERT_FALSE(upsmon.empty());
    ASSERT_FALSE(monit.empty());
    const std::string config = "--config " + ini_ + " --monitor ";
    auto holds = [&](const std::string &pid) { return WhatHolds(Check("--json " + config + pid).text); };
    const auto upsmonBefore = holds(upsmon), monitBefore = holds(monit);
    EXPECT_EQ(upsmonBefore.first, std::set<std::string>{}) << "the upsmon child alone is healthy";
    EXPECT_EQ(upsmonBefore.second.at("ALARM_BAT"), "start");
    // Alone, the second monitor is offered the chown that locks the child out.
    EXPECT_NE(Check(config + monit).text.find("run:    chown -h 23456 " + d + "/log"), std::string::npos);
    const Output both = Check(config + upsmon + " --monitor " + monit);
    EXPECT_NE(both.text.find("advice: do not take the ownership away: the monitor (process "), std::string::npos) << both.text;
    EXPECT_NE(both.text.find("set LOG=syslog, which every account may write"), std::string::npos) << both.text;
    EXPECT_NE(both.text.find("give each account a stamp folder of its own"), std::string::npos) << both.text;
    // Neither is a monitor whose files tell its events: both can set ALARM_BAT.
    EXPECT_NE(
        both.text.find("across the accounts:\nwarning Q125: " + ini_ + ": ALARM_BAT runs through once-per, and monitors of 2 accounts"),
        std::string::npos)
        << both.text;
    for (size_t at = both.text.find("  run:    "); at != std::string::npos; at = both.text.find("  run:    ", at + 1)) {
        const std::string command = both.text.substr(at + 10, both.text.find('\n', at) - at - 10);
        EXPECT_EQ(CommandOutput(command + " 2>&1", out), 0) << command << ": " << out;
    }
    for (const auto &[pid, before] : {std::make_pair(upsmon, upsmonBefore), std::make_pair(monit, monitBefore)}) {
        SCOPED_TRACE("process " + pid);
        const auto after = holds(pid);
        for (const std::string &code : after.first) EXPECT_TRUE(before.first.count(code)) << "new warning " << code;
        for (const auto &[event, verdict] : before.second) {
            if (verdict == "start") {
                EXPECT_EQ(after.second.at(event), "start") << event;
            }
        }
    }
    CommandOutput("pkill -P " + upsmon + "; kill " + upsmon + " " + monit, out);
}

// A machine as the several-monitors recipe wires it, in folder R: the
// programs in R/lib with one Quillmet.INI (no LOG, which would depend on
// this machine's system log), upsmon as daemon with a 0700 stamp folder of
// its own, smartd as root, monit as the rc file's owner (nobody).
const char kMachineSetup[] =
    "mkdir -m 755 lib state etc && mkdir -m 700 state/daemon && chown daemon state/daemon && "
    "for p in quillmet nut-notify smartd-notify once-per; do cp \"$BUILD/$p\" lib/; done && "
    "printf '[ALARM_BAT]\\nPROCESS=R/lib/once-per\\nARGS=15 R/state/daemon/bat /bin/true\\n[WARNING_POWER]\\nPROCESS=/bin/true\\n"
    "[ALARM_TEMP]\\nPROCESS=/bin/true\\n[WARNING_TEMP]\\nPROCESS=/bin/true\\n[smartd-notify]\\nTemperature=0 4\\n' > lib/Quillmet.INI && "
    "printf 'RUN_AS_USER daemon\\nNOTIFYCMD R/lib/nut-notify\\nNOTIFYFLAG ONBATT SYSLOG+WALL+EXEC\\nNOTIFYFLAG LOWBATT SYSLOG+EXEC\\n"
    "NOTIFYFLAG ONLINE SYSLOG\\n' > etc/upsmon.conf && "
    "printf 'DEVICESCAN -a -m <nomailer> -M exec R/lib/smartd-notify\\n' > etc/smartd.conf && "
    "printf 'check system here\\n  if cpu usage > 95%% then exec \"R/lib/quillmet 4 0\"\\n' > etc/monitrc && chown nobody etc/monitrc";

// --monitors finds every monitor wired to Quillmet in its files and judges
// each as its account, for the events it can set: the recipe is healthy;
// what the monitor never runs, a program its account cannot run and a
// once-per event that two accounts set are said; upssched's timers are
// the names its CMDSCRIPT gets.
TEST_F(QuillmetCheck, MonitorsOfTheMachineAreFoundAndJudgedAsTheirAccounts) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const struct {
        const char *name;
        std::string change;  // shell, in R, after the recipe
        int status;
        std::vector<std::string> expected;
        bool givesOwnersBack = false;  // a chown of what another account owns is the fix
    } cases[] = {
        {"the recipe",
         "true",
         0,
         {"monitor:       upsmon (",
          "R/etc/upsmon.conf line 2: R/lib/nut-notify, as daemon\npasses:        LOWBATT ONBATT\n"
          "sets:          ALARM_BAT WARNING_POWER\n",
          "judged as:     the account daemon (uid 1,", "monitor:       smartd (", "as root\nsets:          ALARM_SMART WARNING_TEMP\n",
          "R/etc/monitrc line 2: R/lib/quillmet 4 0, as nobody\nsets:          ALARM_TEMP\n"}},
        {"a DEVICESCAN line before ours",
         "printf 'DEVICESCAN -M exec /usr/share/smartmontools/smartd-runner\\n' | cat - etc/smartd.conf > s && mv s etc/smartd.conf",
         1,
         {"warning Q123: R/etc/smartd.conf line 2: smartd uses its first DEVICESCAN line, line 1 (DEVICESCAN -M exec "
          "/usr/share/smartmontools/smartd-runner), and reads nothing after it, so it never runs this"}},
        {"an adapter upsmon's account may not run",
         "chmod 700 lib/nut-notify",
         1,
         {"warning Q124: R/etc/upsmon.conf line 2: upsmon would run R/lib/nut-notify, which would not start: the account daemon (uid 1) may "
          "not run R/lib/nut-notify, so nothing starts\n  run:    chmod go+x R/lib/nut-notify",
          "ALARM_BAT       would not start",
          // and each event's own verdict says why
          "verdict:      would not start: the account daemon (uid 1) may not run R/lib/nut-notify\n"}},
        // A warning about the configuration itself is the same for every
        // account: the first report says it, the others say where it is.
        {"a key of the configuration that names no type",
         "printf '[nut-notify]\\nNOSUCHTYPE=20 0\\n' >> lib/Quillmet.INI",
         1,
         {"warning Q119: line 13: ", "wiring:        said once for every account: Q119 line 13 (in upsmon's report above)\n"}},
        {"a once-per event that two accounts set",
         "sed -i 's/quillmet 4 0/quillmet 20 0/' etc/monitrc",
         1,
         {"across the monitors:\nwarning Q125: R/lib/Quillmet.INI: ALARM_BAT runs through once-per, and monitors of 2 accounts can set it "
          "(daemon nobody)",
          "may not write once-per's stamp folder R/state/daemon"}},
        {"upssched's timers",
         "sed -i 's|^NOTIFYCMD.*|NOTIFYCMD /usr/sbin/upssched|' etc/upsmon.conf && "
         "printf 'CMDSCRIPT R/lib/nut-notify\\nAT LOWBATT * START-TIMER LOWBATT 30\\nAT ONLINE * CANCEL-TIMER LOWBATT\\n' > etc/upssched.conf",
         0,
         {"monitor:       upssched (",
          "R/etc/upssched.conf line 1: R/lib/nut-notify, as daemon\ntimers:        LOWBATT\nsets:          ALARM_BAT\n"}},
        // upsmon runs upssched only for a type whose NOTIFYFLAG has EXEC:
        // an AT line for another never fires, and its name is no timer.
        {"an AT line for a type upsmon does not pass on",
         "sed -i 's|^NOTIFYCMD.*|NOTIFYCMD /usr/sbin/upssched|' etc/upsmon.conf && "
         "printf 'CMDSCRIPT R/lib/nut-notify\\nAT LOWBATT * START-TIMER lowbatt 30\\nAT ONLINE * EXECUTE online\\n' > etc/upssched.conf",
         1,
         {"warning Q123: R/etc/upssched.conf line 3: AT ONLINE passes online, but R/etc/upsmon.conf: NOTIFYFLAG ONLINE is SYSLOG, "
          "without EXEC: upsmon never runs upssched for ONLINE, so online never reaches R/lib/nut-notify and nothing starts for it\n"
          "  advice: NOTIFYFLAG ONLINE SYSLOG+EXEC\n",
          "timers:        lowbatt\nsets:          ALARM_BAT\n"}},
        // Debian enables an rc file by a link; monit runs its exec as
        // itself, whoever owns the file, and that owner can change what it runs.
        {"monit's rc file enabled by a link, of another account",
         "mkdir etc/conf-available etc/conf-enabled && printf 'check system there\\n  if loadavg > 9 then exec \"R/lib/quillmet 0 4\"\\n' "
         "> etc/conf-available/q && chown daemon etc/conf-available/q && ln -s ../conf-available/q etc/conf-enabled/q && "
         "printf 'include R/etc/conf-enabled/*\\n' >> etc/monitrc",
         1,
         {"R/etc/conf-enabled/q line 2: R/lib/quillmet 0 4, as nobody\nsets:          WARNING_TEMP\n",
          "warning Q315: R/etc/conf-enabled/q decides what monit runs as nobody: R/etc/conf-available/q belongs to daemon (uid 1)"},
         true},
        // monit reads what its include lines name, in any folder and any
        // case, and their includes in turn; an account by its number, which
        // only a monit of root's may switch to.
        {"an include of another folder, and its include",
         "chown root etc/monitrc && mkdir etc/monit.d && printf 'INCLUDE \"R/etc/monit.d/*.cfg\"\\n' >> etc/monitrc && "
         "printf 'check system there\\n  IF loadavg > 9 THEN EXEC \"R/lib/quillmet 0 4\" AS UID 65534\\ninclude R/etc/monit.d/more\\n' "
         "> etc/monit.d/a.cfg && printf 'check system more\\n  if loadavg > 8 then exec\\n    \"R/lib/quillmet 0 4\"\\n' > etc/monit.d/more",
         1,
         {"R/etc/monit.d/a.cfg line 2: R/lib/quillmet 0 4, as 65534:0\nsets:          WARNING_TEMP\nconfiguration: R/lib/Quillmet.INI\n"
          "record:        none (LOG of [Quillmet] is not set)\njudged as:     the account nobody (uid 65534, gid 0, groups 0)",
          "warning Q123: R/etc/monit.d/more line 2: monit takes \"R/lib/quillmet 0 4\", on the line after exec, with its quotes as the name "
          "of the program to run, which does not exist, so it runs nothing\n  advice: exec \"R/lib/quillmet 0 4\", the string in double "
          "quotes on exec's own line\n"}},
        // What decides what runs as a monitor's account before the
        // configuration does: the program it runs, the launcher beside an
        // adapter, its own files; smartd and a root monit run as root.
        {"a launcher others may write, behind the adapters",
         "chmod 777 lib/quillmet",
         1,
         {"warning Q313: R/etc/smartd.conf line 1: R/lib/smartd-notify starts R/lib/quillmet: other users may write R/lib/quillmet, so "
          "they can change what runs as the monitor's user\n  run:    chmod go-w R/lib/quillmet\n",
          "warning Q313: R/etc/upsmon.conf line 2: R/lib/nut-notify starts R/lib/quillmet: other users may write R/lib/quillmet"}},
        {"an adapter of another account, run by smartd as root",
         "chown daemon lib/smartd-notify",
         1,
         {"warning Q315: R/etc/smartd.conf line 1: smartd runs R/lib/smartd-notify: R/lib/smartd-notify belongs to daemon (uid 1), an account "
          "other than root and the monitor's: it can change what runs as the monitor's user\n  run:    chown -h root R/lib/smartd-notify\n"},
         true},
        {"upsmon.conf others may write",
         "chmod 666 etc/upsmon.conf",
         1,
         {"warning Q320: R/etc/upsmon.conf decides what upsmon runs as daemon: other users may write R/etc/upsmon.conf, so they can "
          "change what runs as the monitor's user\n  run:    chmod go-w R/etc/upsmon.conf\n"}},
        {"an included rc file of another account, of a monit that runs as root",
         "chown root etc/monitrc && chmod 600 etc/monitrc && mkdir etc/conf.d && printf 'include R/etc/conf.d/*\\n' >> etc/monitrc && "
         "printf 'check system there\\n  if loadavg > 9 then exec \"R/lib/quillmet 0 4\"\\n' > etc/conf.d/x && chown daemon etc/conf.d/x",
         1,
         {"warning Q315: R/etc/conf.d/x decides what monit runs as root: R/etc/conf.d/x belongs to daemon (uid 1), an account other than root and "
          "the monitor's"},
         true},
        // monit of an account other than root takes no "as uid".
        {"as uid in the rc file of a monit that is not root",
         "sed -i 's/quillmet 4 0\"/quillmet 4 0\" as uid nobody/' etc/monitrc",
         1,
         {"warning Q123: R/etc/monitrc line 2: monit runs as nobody, not root, and refuses every file with \"as uid\" or \"as gid\"",
          "R/etc/monitrc line 2: R/lib/quillmet 4 0, as nobody\n"}},
        // Each call is judged in turn: a repeated one once, and no more than
        // the bound in all.
        {"thousands of exec lines",
         "for i in $(seq 100); do printf '  if cpu usage > 1%% then exec \"R/lib/quillmet 4 %d\"\\n"
         "  if cpu usage > 2%% then exec \"R/lib/quillmet 4 0\"\\n' $i; done >> etc/monitrc",
         1,
         {"not judged:    39 more calls of Quillmet's programs in the monitors' files were not judged: at most 64 are"}},
        // and reads no more than 8 MiB of monit's rc files, a large file or many
        {"more rc files than the bound",
         "mkdir etc/conf.d && for i in 1 2 3 4 5 6 7 8 9; do head -c 1048576 /dev/zero | tr '\\0' '#' > etc/conf.d/$i; done && "
         "printf 'include R/etc/conf.d/*\\n' >> etc/monitrc",
         1,
         {"not read:      1 of monit's rc files were not read: at most 8 MiB of them are"}},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string r = d + "/row" + std::to_string(row++);
        const auto here = [&r](const std::string &text) { return InFolder(r, text); };
        ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
        std::string out;
        ASSERT_EQ(CommandOutput("cd " + r + " && BUILD='" + build + "' && " + here(kMachineSetup) + " && " + here(c.change) + " 2>&1", out),
                  0)
            << out;
        const Output report = Check("--monitors --upsmon-conf " + r + "/etc/upsmon.conf --upssched-conf " + r +
                                    "/etc/upssched.conf --smartd-conf " + r + "/etc/smartd.conf --monit-conf " + r + "/etc/monitrc");
        EXPECT_EQ(report.status, c.status) << report.text;
        for (const std::string &expected : c.expected)
            EXPECT_NE(report.text.find(here(expected)), std::string::npos) << here(expected) << "\n" << report.text;
        if (c.status == 0) {
            EXPECT_EQ(report.text.find("warning Q"), std::string::npos) << report.text;
        }
        // No command offered for one monitor takes what another needs.
        if (!c.givesOwnersBack) {
            EXPECT_EQ(report.text.find("run:    chown"), std::string::npos) << report.text;
        }
    }
    // A FIFO among monit's rc files is never opened: a writer waiting for a
    // reader still waits after the checker ran.
    const std::string r = d + "/row0", fifo = r + "/etc/conf.d/f";
    ASSERT_EQ(mkdir((r + "/etc/conf.d").c_str(), 0755), 0);
    WriteFile(r + "/etc/monitrc", ReadFileText(r + "/etc/monitrc") + "include " + r + "/etc/conf.d/*\n");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const pid_t writer = fork();
    if (writer == 0) _exit(open(fifo.c_str(), O_WRONLY) >= 0 ? 0 : 1);
    std::string wchan;  // where the kernel holds it: waiting in its open
    for (int tries = 0; tries < 500 && wchan != "wait_for_partner"; ++tries, usleep(10000)) {
        std::ifstream in("/proc/" + std::to_string(writer) + "/wchan");
        std::getline(in, wchan);
    }
    if (wchan != "wait_for_partner") kill(writer, SIGKILL);
    ASSERT_EQ(wchan, "wait_for_partner");
    Check("--monitors --monit-conf " + r + "/etc/monitrc");
    int status = 0;
    pid_t done = 0;
    for (int tenths = 0; tenths < 20 && (done = waitpid(writer, &status, WNOHANG)) == 0; ++tenths) usleep(100000);
    EXPECT_EQ(done, 0) << "the checker opened the FIFO";
    if (done == 0) kill(writer, SIGKILL), waitpid(writer, &status, 0);
    unlink(fifo.c_str());
    // The same as JSON: one report per wiring, each with its monitor's account.
    const nlohmann::json machine = nlohmann::json::parse(Check("--json --monitors --upsmon-conf " + r + "/etc/upsmon.conf --smartd-conf " +
                                                               r + "/etc/smartd.conf --monit-conf " + r + "/etc/monitrc")
                                                             .text);
    ASSERT_EQ(machine.at("monitors").size(), 3u);
    EXPECT_EQ(machine.at("monitors")[0].at("wiring").at("account"), "daemon");
    EXPECT_EQ(machine.at("monitors")[0].at("monitor").at("user"), "daemon");
    EXPECT_EQ(machine.at("monitors")[2].at("wiring").at("sets"), nlohmann::json({"ALARM_TEMP"}));
    EXPECT_TRUE(machine.at("across").empty());
}

// Accounts named with --user take the events their wirings set, also where
// a root monit's exec names its account with "as uid" (judged as
// nobody:0): Q125 only for an event both set, with the advice for events
// known.
// Judged as an account no monitor runs the launcher as, every event is
// judged, and a wired account's own stamp folder is no fault of its: only a
// place on the way that is no account's own is warned about.
TEST_F(QuillmetCheck, AWiredAccountsOwnStampFolderIsNoFault) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const struct {
        const char *change;
        bool q315;
    } cases[] = {{"true", false}, {"chown daemon state", true}};
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        const std::string r = d + "/row" + std::to_string(row++);
        const auto here = [&r](const std::string &text) { return InFolder(r, text); };
        ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
        std::string out;
        // smartd is not wired: no monitor runs the launcher as root.
        ASSERT_EQ(CommandOutput("cd " + r + " && BUILD='" + build + "' && " + here(kMachineSetup) + " && : > etc/smartd.conf && " +
                                    c.change + " 2>&1",
                                out),
                  0)
            << out;
        const Output report = Check("--config " + r + "/lib/Quillmet.INI --upsmon-conf " + r + "/etc/upsmon.conf --smartd-conf " + r +
                                    "/etc/smartd.conf --monit-conf " + r + "/etc/monitrc");
        EXPECT_NE(report.text.find("judged as root (uid 0), which no monitor wired to this configuration runs it as"), std::string::npos)
            << report.text;
        EXPECT_EQ(report.text.find("warning Q315: ") != std::string::npos, c.q315) << report.text;
    }
}

TEST_F(QuillmetCheck, AccountsNamedTakeTheirEventsFromWiringsAsUid) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const struct {
        const char *words;  // what monit's exec passes
        bool q125;          // ALARM_BAT, which daemon's upsmon sets too
    } cases[] = {{"4 0", false}, {"20 0", true}};
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        const std::string r = d + "/row" + std::to_string(row++);
        const auto here = [&r](const std::string &text) { return InFolder(r, text); };
        ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
        std::string out;
        ASSERT_EQ(CommandOutput("cd " + r + " && BUILD='" + build + "' && " + here(kMachineSetup) +
                                    " && chown root etc/monitrc && sed -i 's/quillmet 4 0\"/quillmet " + c.words +
                                    "\" as uid nobody/' etc/monitrc 2>&1",
                                out),
                  0)
            << out;
        const Output report = Check("--user daemon --user nobody --config " + r + "/lib/Quillmet.INI --upsmon-conf " + r +
                                    "/etc/upsmon.conf --smartd-conf " + r + "/etc/smartd.conf --monit-conf " + r + "/etc/monitrc");
        EXPECT_EQ(report.text.find("warning Q125: ") != std::string::npos, c.q125) << report.text;
        if (c.q125) {
            EXPECT_NE(report.text.find("advice: let one account alone set ALARM_BAT"), std::string::npos) << report.text;
        }
    }
}

// --json is one JSON document on standard output in every mode, also where
// the text says more than a report: a wiring whose account does not
// exist, no wiring at all, a dry run, several accounts.
TEST_F(QuillmetCheck, EveryModesJsonIsOneDocument) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    const auto here = [&d](const std::string &text) { return InFolder(d, text); };
    std::string out;
    ASSERT_EQ(CommandOutput("cd " + d + " && BUILD='" + build + "' && " + here(kMachineSetup) +
                                " && sed -i 's/^RUN_AS_USER.*/RUN_AS_USER no-such-account-here/' etc/upsmon.conf 2>&1",
                            out),
              0)
        << out;
    const std::string machine =
        here("--upsmon-conf R/etc/upsmon.conf --upssched-conf R/etc/upssched.conf --smartd-conf R/etc/smartd.conf ");
    const struct {
        std::string options, key;  // a key the document holds
    } cases[] = {
        {"--monitors " + machine + "--monit-conf " + d + "/etc/monitrc", "no_account"},
        {"--monitors --upsmon-conf /nonexistent --smartd-conf /nonexistent --monit-conf /nonexistent", "none_found"},
        {"--config " + d + "/lib/Quillmet.INI", "events"},
        {"--config " + d + "/lib/Quillmet.INI 20 0", "events"},
        {"--config " + d + "/lib/Quillmet.INI --nut LOWBATT " + machine, "events"},
        {"--config " + d + "/lib/Quillmet.INI --user nobody", "events"},
        {"--config " + d + "/lib/Quillmet.INI --user nobody --user daemon", ""},
        {"--config " + d + "/lib/Quillmet.INI --user no-such-account-here", "error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        CommandOutput("timeout -k 5 60 " + std::string(QUILLMET_CHECK_BINARY) + " --json " + c.options + " 2>/dev/null", out);
        nlohmann::json document;
        ASSERT_NO_THROW(document = nlohmann::json::parse(out)) << out;
        if (!c.key.empty()) {
            EXPECT_TRUE(document.contains(c.key)) << out;
        }
    }
}

// The dry run of a notification says what the monitor's own file and the
// adapter decide: a type it never sends, a type upsmon never passes to
// NOTIFYCMD, another NOTIFYCMD, an adapter the account may not run, and
// once-per's decision by its stamp.
TEST_F(QuillmetCheck, NotificationDryRunsTellTheTruth) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    std::string out;
    // Copies: the build folder may be one the account cannot enter.
    ASSERT_EQ(CommandOutput("cd " + d + " && mkdir -m 755 lib closed && cp '" + build + "/nut-notify' '" + ONCE_PER_BINARY +
                                "' lib/ && cp lib/nut-notify closed/ && chmod 700 closed/nut-notify && "
                                "mkdir -m 700 stamps && touch stamps/bat stamps/linked stamps/roots && ln stamps/linked stamps/second && "
                                "chown nobody stamps stamps/bat stamps/linked 2>&1",
                            out),
              0)
        << out;
    WriteFile(ini_, "[WARNING_POWER]\nPROCESS=/bin/true\n[ALARM_BAT]\nPROCESS=" + d + "/lib/once-per\nARGS=15 " + d +
                        "/stamps/bat /bin/true\n" + "[WARNING_BAT]\nPROCESS=" + d + "/lib/once-per\nARGS=15 " + d +
                        "/stamps/linked /bin/true\n" + "[ALARM_VOLT]\nPROCESS=" + d + "/lib/once-per\nARGS=15 " + d +
                        "/stamps/roots /bin/true\n[nut-notify]\nCOMMBAD=8 0\n");
    const std::string upsmon = d + "/upsmon.conf", other = d + "/other.conf", closed = d + "/closed.conf";
    WriteFile(upsmon, "NOTIFYCMD \"" + d +
                          "/lib/nut-notify\"\nNOTIFYFLAG ONBATT SYSLOG+WALL+EXEC\nNOTIFYFLAG LOWBATT EXEC\n"
                          "NOTIFYFLAG REPLBATT EXEC\nNOTIFYFLAG COMMBAD EXEC\n");
    WriteFile(other, "NOTIFYCMD /usr/local/bin/notify-everyone\nNOTIFYFLAG ONBATT EXEC\n");
    WriteFile(closed, "NOTIFYCMD " + d + "/closed/nut-notify\nNOTIFYFLAG ONBATT EXEC\n");
    const struct {
        std::string options;
        int status;
        std::string expected;
    } cases[] = {
        {"--nut ONBATT --upsmon-conf " + upsmon + " --user nobody", 0, "WARNING_POWER   would start       /bin/true\n"},
        {"--nut ONBAT --upsmon-conf /nonexistent", 1,
         "warning Q122: NOTIFYTYPE=ONBAT is no type the monitor sends (did you mean ONBATT?), nor a key of [nut-notify]"},
        {"--smartd Bogus --smartd-conf /nonexistent", 1, "warning Q122: SMARTD_FAILTYPE=Bogus is no type the monitor sends"},
        {"--nut SHUTDOWN --upsmon-conf " + upsmon, 1,
         "warning Q123: " + upsmon +
             " has no NOTIFYFLAG SHUTDOWN line (upsmon's default is SYSLOG+WALL), without EXEC: upsmon never runs "
             "NOTIFYCMD for SHUTDOWN, so nothing starts"},
        {"--nut ONBATT --upsmon-conf " + other, 1,
         "warning Q123: " + other + " line 1: NOTIFYCMD runs /usr/local/bin/notify-everyone, not nut-notify"},
        {"--nut ONBATT --upsmon-conf " + closed + " --user nobody", 1, "WARNING_POWER   would not start"},
        {"--nut ONBATT --upsmon-conf " + closed + " --user nobody", 1,
         "warning Q124: the monitor's nut-notify would not start: the account nobody (uid 65534) may not run " + d + "/closed/nut-notify"},
        {"--nut LOWBATT --upsmon-conf " + upsmon + " --user nobody", 0,
         "ALARM_BAT       would start       " + d + "/lib/once-per (once-per would skip it: see below)"},
        {"--nut LOWBATT --upsmon-conf " + upsmon + " --user nobody", 0, "which would skip /bin/true until "},
        // root counts no stamp of another account's (and is warned that nobody owns the folder).
        {"--nut LOWBATT --upsmon-conf " + upsmon, 1, "which would run /bin/true (no stamp of the account's yet)"},
        // once-per counts only its account's own file with one link: not a
        // second name of it, nor root's.
        {"--nut REPLBATT --upsmon-conf " + upsmon + " --user nobody", 0, "which would run /bin/true (no stamp of the account's yet)"},
        {"--nut COMMBAD --upsmon-conf " + upsmon + " --user nobody", 0, "which would run /bin/true (no stamp of the account's yet)"},
        // Nor, for root, its own fresh stamp in another account's folder,
        // which once-per never acts in.
        {"--nut COMMBAD --upsmon-conf " + upsmon, 1, "which would run /bin/true (no stamp of the account's yet)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Output report = Check("--config " + ini_ + " " + c.options);
        EXPECT_EQ(report.status, c.status) << report.text;
        EXPECT_NE(report.text.find(c.expected), std::string::npos) << report.text;
    }
}

// Behind upssched, nut-notify gets the names of upssched's AT lines, not
// the types: the README's wiring, with a timer mapped by its key in
// [nut-notify], is judged without a false warning, a type is judged as the
// name its AT line passes, and a name upsmon never lets upssched see, or no
// AT line passes, starts nothing.
TEST_F(QuillmetCheck, NotificationDryRunsFollowUpssched) {
    const std::string d = dir_.path(), build = std::string(QUILLMET_CHECK_BINARY).substr(0, std::string(QUILLMET_CHECK_BINARY).rfind('/'));
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    std::string out;
    ASSERT_EQ(CommandOutput("cd " + d + " && mkdir -m 755 lib && cp '" + build + "/nut-notify' lib/ 2>&1", out), 0) << out;
    WriteFile(ini_,
              "[WARNING_POWER]\nPROCESS=/bin/true\n[WARNING_BAT]\nPROCESS=/bin/true\n[ALARM_BAT]\nPROCESS=/bin/true\n"
              "[nut-notify]\npowerback=0 20\n");
    const std::string upsmon = d + "/upsmon.conf", upssched = d + "/upssched.conf", other = d + "/other.conf";
    WriteFile(upsmon,
              "NOTIFYCMD /sbin/upssched\nNOTIFYFLAG ONBATT SYSLOG+EXEC\nNOTIFYFLAG ONLINE SYSLOG+EXEC\nNOTIFYFLAG LOWBATT SYSLOG+EXEC\n");
    WriteFile(upssched, "CMDSCRIPT " + d +
                            "/lib/nut-notify\nPIPEFN /run/nut/upssched.pipe\nAT ONBATT * START-TIMER onbatt 30\n"
                            "AT ONLINE * CANCEL-TIMER onbatt\nAT LOWBATT * EXECUTE lowbatt\nAT ONLINE * EXECUTE powerback\n"
                            "AT REPLBATT * EXECUTE replbatt\n");
    WriteFile(other, "CMDSCRIPT /usr/local/bin/page-someone\nAT ONBATT * EXECUTE onbatt\n");
    const std::string files = " --upsmon-conf " + upsmon + " --user nobody --upssched-conf ";
    const struct {
        std::string options;
        int status;
        std::string expected;
    } cases[] = {
        {"--nut onbatt" + files + upssched, 0, "WARNING_POWER   would start       /bin/true\n"},
        {"--nut ONBATT" + files + upssched, 0, "WARNING_POWER   would start       /bin/true\n"},
        {"--nut powerback" + files + upssched, 0, "WARNING_BAT     would start       /bin/true\n"},
        // A type no AT line names is followed to the name its AT line passes.
        {"--nut ONLINE" + files + upssched, 0,
         "wiring:        " + upssched + " line 6: AT ONLINE passes powerback, the name " + d +
             "/lib/nut-notify gets for ONLINE: judged as --nut powerback\n"},
        {"--nut replbatt" + files + upssched, 1,
         "warning Q123: " + upssched + " line 7: AT REPLBATT passes replbatt, but " + upsmon +
             " has no NOTIFYFLAG REPLBATT line (upsmon's default is SYSLOG+WALL), without EXEC: upsmon never runs upssched for REPLBATT"},
        {"--nut COMMBAD" + files + upssched, 1,
         "warning Q123: " + upssched + ": no AT line passes COMMBAD to CMDSCRIPT, and upssched runs " + d +
             "/lib/nut-notify only with the names its AT lines pass (onbatt lowbatt powerback replbatt), so nothing starts for COMMBAD\n"
             "  advice: AT COMMBAD * EXECUTE COMMBAD"},
        {"--nut onbatt" + files + other, 1,
         "warning Q123: " + other + " line 1: CMDSCRIPT runs /usr/local/bin/page-someone, not nut-notify"},
        {"--nut onbatt" + files + d + "/none.conf", 1,
         "warning Q123: " + upsmon + " line 1: NOTIFYCMD runs /sbin/upssched, and " + d + "/none.conf sets no CMDSCRIPT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Output report = Check("--config " + ini_ + " " + c.options);
        EXPECT_EQ(report.status, c.status) << report.text;
        EXPECT_NE(report.text.find(c.expected), std::string::npos) << report.text;
        if (c.status == 0) {
            EXPECT_EQ(report.text.find("warning Q"), std::string::npos) << report.text;
        }
    }
}

// Every warning says where and what mends it: a WORKFOLDER problem at the
// WORKFOLDER line, a LOG the launcher cannot write with advice; --log
// without a log file is a problem (exit 1), not a quiet success.
TEST_F(QuillmetCheck, WarningsCiteTheirLineAndHaveAFix) {
    const std::string d = dir_.path();
    const struct {
        std::string ini, expected;
    } cases[] = {
        {"[ALARM_BAT]\nPROCESS=/bin/true\nARGS=x\nWORKFOLDER=" + d + "/nowhere\n",
         "warning Q311: line 4: WORKFOLDER of [ALARM_BAT]: WORKFOLDER " + d + "/nowhere does not exist\n  advice: create the folder"},
        {"[Quillmet]\nLOG=" + d + "/no/such/q.log\n[ALARM_BAT]\nPROCESS=/bin/true\n",
         "and the launcher never makes it: the launcher skips the record and sends the system log a \"record lost\" note instead\n  advice: create the folder, or set LOG to a file in one that exists"},
    };
    for (const auto &c : cases) {
        WriteFile(ini_, c.ini);
        const Output out = Check("--config " + ini_);
        EXPECT_NE(out.text.find(c.expected), std::string::npos) << out.text;
    }
    WriteFile(ini_, "[Quillmet]\nLOG=" + d + "/q.log\n");
    const Output none = Check("--config " + ini_ + " --log");
    EXPECT_EQ(none.status, 1) << none.text;
    EXPECT_NE(none.text.find("no record in " + d + "/q.log yet"), std::string::npos) << none.text;
    WriteFile(d + "/q.log", "");
    EXPECT_EQ(Check("--config " + ini_ + " --log").status, 0);
}

// The file's lines with lines first..last replaced, as a person pastes them.
std::string Replaced(const std::string &text, int first, int last, const std::vector<std::string> &lines) {
    std::vector<std::string> all;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        all.push_back(text.substr(at, end - at));
    }
    all.erase(all.begin() + first - 1, all.begin() + last);
    all.insert(all.begin() + first - 1, lines.begin(), lines.end());
    std::string out;
    for (const std::string &line : all) out += line + "\n";
    return out;
}

// A message without its numbers, which an edit above it may shift.
std::string WithoutNumbers(const std::string &message) {
    std::string out;
    for (char c : message) {
        if (c < '0' || c > '9')
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    }
    return out;
}

std::multiset<std::string> Messages(const nlohmann::json &report) {
    std::multiset<std::string> messages;
    for (const auto &w : report.at("warnings")) messages.insert(WithoutNumbers(w.at("message")));
    return messages;
}

// The edits of the text report, as "first last" and the lines under them.
std::vector<std::pair<std::pair<int, int>, std::vector<std::string>>> PrintedEdits(const std::string &report) {
    std::vector<std::pair<std::pair<int, int>, std::vector<std::string>>> edits;
    const std::string head = "  write in place of line";
    for (size_t at = report.find(head); at != std::string::npos; at = report.find(head, at + 1)) {
        int first = 0, last = 0;
        const std::string rest = report.substr(at + head.size());
        if (sscanf(rest.c_str(), "s %d to %d:", &first, &last) != 2 && sscanf(rest.c_str(), " %d:", &first) == 1) last = first;
        std::vector<std::string> lines;
        for (size_t line = report.find('\n', at) + 1; report.compare(line, 4, "    ") == 0; line = report.find('\n', line) + 1) {
            lines.push_back(report.substr(line + 4, report.find('\n', line) - line - 4));
        }
        edits.push_back({{first, last}, lines});
    }
    return edits;
}

// Random broken files made of the mistakes administrators make, several on
// one line too: every edit printed, applied, clears its warning and adds
// none, and the text report's lines pasted give the file the edit gives.
TEST_F(QuillmetCheck, EveryPrintedEditHelpsAndPastesAsItIsApplied) {
    const std::vector<std::string> headers = {"[ALARM_BAT]", "[ALARM_BATT]", "[WARNING_TEMP", "[WARNING_POWER]", "[alarm_smart]"};
    const std::vector<std::string> lines = {"PROCESS=/bin/echo",
                                            "PROCESS=\"/opt/power tools/x\"",
                                            "PROCESS=/usr/bin/logger -t quillmet",
                                            "PROCESS=echo",
                                            "PROCESS=\"\"/bin/echo\"\" ; the echo",
                                            "PROGRAM=/bin/true",
                                            "ARGS=--title 'Power warning'",
                                            "ARGS=-v ; loud",
                                            "ARGS=$HOME # home",
                                            "ARGS=\"Power\" \"on battery\"",
                                            "ARGS=plain",
                                            "ARGS='a b' >> /tmp/x",
                                            "WORKDIR=/tmp",
                                            "WORKFOLDER=/tmp",
                                            "# a comment",
                                            "ARGS",
                                            "PROCESS=LANG=C /bin/echo"};
    unsigned seed = 20261216;
    auto next = [&seed](size_t n) { return static_cast<size_t>((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    int edits = 0;
    for (int file = 0; file < 30; ++file) {
        std::string text;
        for (int section = 0; section < 3; ++section) {
            text += headers[next(headers.size())] + "\n";
            for (size_t count = 1 + next(3); count > 0; --count) text += lines[next(lines.size())] + "\n";
        }
        SCOPED_TRACE(text);
        WriteFile(ini_, text);
        const nlohmann::json report = nlohmann::json::parse(Check("--json --config " + ini_).text);
        const std::multiset<std::string> before = Messages(report);
        // A verdict's problem (a program this machine does not have, an
        // empty PROCESS) is the event's own and may show once an edit lets
        // the event be read or found: only the other warnings count.
        auto lineWarnings = [](const nlohmann::json &r) {
            std::multiset<std::string> messages = Messages(r);
            for (const auto &e : r.at("events")) {
                const std::string problem = e.at("problem");
                if (!problem.empty()) messages.erase(WithoutNumbers("PROCESS of [" + e.at("event").get<std::string>() + "]: " + problem));
            }
            return messages;
        };
        const std::multiset<std::string> lineBefore = lineWarnings(report);
        const auto printed = PrintedEdits(Check("--config " + ini_).text);
        size_t shown = 0;
        std::set<std::string> tried;
        for (const auto &w : report.at("warnings")) {
            if (w.at("edit").is_null()) continue;
            const auto &e = w.at("edit");
            const std::string fixed = Replaced(text, e.at("first_line"), e.at("last_line"), e.at("lines"));
            ASSERT_LT(shown, printed.size());
            const auto &p = printed[shown++];
            EXPECT_EQ(Replaced(text, p.first.first, p.first.second, p.second), fixed) << "pasted as printed";
            if (!tried.insert(fixed).second) continue;
            ++edits;
            WriteFile(ini_, fixed);
            const nlohmann::json afterReport = nlohmann::json::parse(Check("--json --config " + ini_).text);
            std::multiset<std::string> after = Messages(afterReport);
            const std::string message = WithoutNumbers(w.at("message"));
            EXPECT_LT(after.count(message), before.count(message)) << fixed << "\n" << message;
            const std::multiset<std::string> lineAfter = lineWarnings(afterReport);
            for (const std::string &m : lineAfter) EXPECT_LE(lineAfter.count(m), lineBefore.count(m)) << fixed << "\nnew: " << m;
            WriteFile(ini_, text);
        }
        EXPECT_EQ(shown, printed.size());
        // All of them together, as --fix applies them: every warning an
        // applied edit was meant to clear is gone, and none is new.
        Output fixed = Check("--config " + ini_ + " --unsafe-fixes --fix");
        if (fixed.text.find("edit applied") == std::string::npos && fixed.text.find("edits applied") == std::string::npos) continue;
        const nlohmann::json after = nlohmann::json::parse(Check("--json --config " + ini_).text);
        const std::multiset<std::string> lineAfter = lineWarnings(after);
        for (const std::string &m : lineAfter) EXPECT_LE(lineAfter.count(m), lineBefore.count(m)) << ReadFileText(ini_) << "\nnew: " << m;
        EXPECT_LT(lineAfter.size(), lineBefore.size()) << ReadFileText(ini_);
    }
    EXPECT_GT(edits, 30) << "the files gave too few edits to show anything";
}
}  // namespace
