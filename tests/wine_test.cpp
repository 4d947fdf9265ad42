// The Windows launcher under Wine, and one configuration meaning the same to
// the Linux launcher and to the Windows one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "event_list.h"
#include "helpers/hex.h"
#include "platform.h"
#include "reader_fixtures.h"
#include "launcher_types.h"
#include "event_log.h"
#include "test_support.h"
#include "wine_support.h"

namespace {

const std::vector<std::string> kSections = EventSections();
const std::vector<std::string> kAllWords = AllEventWords();

// What one started program saw, comparable across the platforms: its
// arguments after its own name and its working folder as a Unix path.
using Start = std::pair<std::string, std::vector<std::string>>;

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

class UnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!WineReady(reason)) GTEST_SKIP() << reason;
        token_ = dir_.path().substr(dir_.path().rfind('/') + 1);
        for (const char *sub : {"/win", "/linux", "/records", "/cwd", "/work folder"}) {
            ASSERT_EQ(mkdir((dir_.path() + sub).c_str(), 0755), 0);
        }
        CopyExecutable(Win64Dir() + "/quillmet.exe", dir_.path() + "/win/quillmet.exe");
        CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/recorder.exe");
        CopyExecutable(QUILLMET_BINARY, dir_.path() + "/linux/quillmet");
        // The recorders' command lines then hold the folder's unique name,
        // which tells when all of them have ended.
        CopyExecutable(RECORDER_BINARY, dir_.path() + "/linux/recorder");
    }

    // Fills {P} (the recorder) and {W} (a folder with a blank in its name)
    // with the paths of one platform.
    std::string Fill(const std::string &ini, bool windows) {
        std::string recorder = dir_.path() + (windows ? "/win/recorder.exe" : "/linux/recorder");
        if (windows) recorder = ToWindowsPath(recorder);
        std::string work = dir_.path() + "/work folder";
        return Replace(Replace(ini, "{P}", recorder), "{W}", windows ? ToWindowsPath(work) : work);
    }

    // Waits for at least the expected records and for every recorder to end:
    // the launcher does not wait for them, and Wine starts them apart from it.
    std::vector<Record> TakeRecords(size_t expected) {
        const std::string missing = WaitForRecords(dir_.path() + "/records", expected, token_);
        EXPECT_EQ(missing, "");
        WaitForProcessesNamed(token_);
        std::vector<Record> records = ReadRecords(dir_.path() + "/records");
        std::string clear = "rm -f '" + dir_.path() + "/records/'*";
        EXPECT_EQ(system(clear.c_str()), 0);
        return records;
    }

    std::vector<Record> RunWindows(const std::string &ini, const std::vector<std::string> &tail, size_t expected) {
        WriteFile(dir_.path() + "/win/Quillmet.INI", Fill(ini, true));
        setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
        EXPECT_EQ(RunUnderWine(dir_.path() + "/win/quillmet.exe", tail, dir_.path() + "/cwd"), 0);
        return TakeRecords(expected);
    }

    std::vector<Record> RunLinux(const std::string &ini, const std::vector<std::string> &tail, size_t expected) {
        WriteFile(dir_.path() + "/linux/Quillmet.INI", Fill(ini, false));
        setenv("QUILLMET_RECORD_DIR", (dir_.path() + "/records").c_str(), 1);
        LaunchOptions options;
        options.cwd = dir_.path() + "/cwd";
        EXPECT_EQ(RunProgram(dir_.path() + "/linux/quillmet", tail, options), 0);
        return TakeRecords(expected);
    }

    static std::vector<Start> Starts(const std::vector<Record> &records, bool windows) {
        std::vector<Start> starts;
        for (const Record &r : records) {
            std::vector<std::string> args(r.args.begin() + (r.args.empty() ? 0 : 1), r.args.end());
            starts.emplace_back(windows ? FromWindowsPath(r.cwd) : r.cwd, args);
        }
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    static std::set<std::string> FirstArgs(const std::vector<Record> &records) {
        std::set<std::string> first;
        for (const Record &r : records) first.insert(r.args.size() > 1 ? r.args[1] : "");
        return first;
    }

    // Out of /tmp, which Windows shows open to everyone, so that only what a
    // test opens is open.
    TempDir dir_{WineTestsFolder()};
    std::string token_;
};

std::string AllEvents() {
    std::string ini;
    for (const std::string &section : kSections) ini += "[" + section + "]\nPROCESS={P}\nARGS=" + section + "\n";
    return ini;
}

TEST_F(UnderWine, StartsTheSetEventsForEachTail) {
    for (const TailCase &c : TailCases()) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        // Wine quotes an empty argument, which the launcher would then read;
        // the blanks it stands for change nothing.
        std::vector<std::string> tail;
        for (const std::string &part : c.tail) {
            if (!part.empty()) tail.push_back(part);
        }
        const std::vector<Record> records = RunWindows(AllEvents(), tail, c.expected.size());
        EXPECT_EQ(FirstArgs(records), c.expected);
        // Each action is told its event, as on Linux.
        for (const Record &r : records) {
            if (r.args.size() > 1) {
                EXPECT_EQ(r.event, r.args[1]);
            }
            EXPECT_EQ(r.alarm.rfind("0x", 0), 0u) << r.alarm;
        }
    }
}

TEST_F(UnderWine, WorkFolderGivenAbsentOrMissingAndFailedStartsSkipped) {
    std::string ini =
        "[ALARM_SMART]\nPROCESS={P}\nARGS=given\nWORKFOLDER={W}\n"
        "[ALARM_TEMP]\nPROCESS={P}\nARGS=absent\n"
        "[ALARM_VOLT]\nPROCESS={P}\nARGS=missing\nWORKFOLDER={W}\\nowhere\n"
        "[ALARM_BAT]\nPROCESS=Z:\\no\\such\\program.exe\nARGS=no program\n"
        "[WARNING_TEMP]\nARGS={P} empty process\n"
        "[WARNING_POWER]\nPROCESS={P}\nARGS=after the failures\n";
    std::vector<Start> starts = Starts(RunWindows(ini, kAllWords, 3), true);
    std::vector<Start> expected = {{dir_.path() + "/cwd", {"absent"}},
                                   {dir_.path() + "/cwd", {"after", "the", "failures"}},
                                   {dir_.path() + "/work folder", {"given"}}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(starts, expected);
}

// The record under Windows: one CR LF line per event with the outcome in the
// checker's words; a log past its bound is moved aside first.
TEST_F(UnderWine, TheRecordSaysWhatBecameOfEachEvent) {
    const std::string log = dir_.path() + "/quillmet.log";
    const std::string filler(1024 * 1024 + 1, '#');
    WriteFile(log, filler);
    std::string ini = "[Quillmet]\nLOG=" + ToWindowsPath(log) +
                      "\n"
                      "[ALARM_SMART]\nPROCESS={P}\nARGS=given\nWORKFOLDER={W}\n"
                      "[ALARM_VOLT]\nPROCESS={P}\nARGS=missing\nWORKFOLDER={W}\\nowhere\n"
                      "[ALARM_BAT]\nPROCESS=Z:\\no\\such\\program.exe\n"
                      "[WARNING_TEMP]\nARGS={P} empty process\n"
                      "[WARNING_BAT]\nPROCESS={P}\nARGS=cut " +
                      std::string(300, 'c') + "\n";
    std::vector<Record> records = RunWindows(ini, {"2D", "24"}, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(ReadFileText(log + ".1"), filler);
    const std::string text = ReadFileText(log);
    std::map<std::string, RecordFields> byEvent;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        RecordFields fields;
        EXPECT_TRUE(ParseRecordLine(text.substr(at, end - at), fields)) << text;
        byEvent[fields["event"]] = fields;
    }
    ASSERT_EQ(byEvent.size(), 6u) << text;
    EXPECT_EQ(byEvent["ALARM_SMART"]["outcome"], "started");
    EXPECT_GT(std::stoul(byEvent["ALARM_SMART"]["pid"]), 0u);
    EXPECT_EQ(byEvent["ALARM_SMART"]["folder"], ToWindowsPath(dir_.path() + "/work folder"));
    EXPECT_EQ(byEvent["ALARM_VOLT"]["reason"], kReasonNoFolder);
    EXPECT_EQ(byEvent["ALARM_BAT"]["reason"], kReasonNoProgram);
    EXPECT_EQ(byEvent["WARNING_TEMP"]["reason"], kReasonEmptyProcess);
    EXPECT_EQ(byEvent["ALARM_TEMP"]["reason"], kReasonNotConfigured);
    EXPECT_EQ(byEvent["ALARM_SMART"]["time"].size(), 25u);
    // ARGS over 259 characters is cut there, and the record says so.
    EXPECT_EQ(byEvent["WARNING_BAT"]["outcome"], "started");
    EXPECT_EQ(byEvent["WARNING_BAT"]["cut"], "ARGS");
    EXPECT_EQ(byEvent["ALARM_SMART"].count("cut"), 0u);
    // The checker reads every line back, the file's first among them.
    std::string shown;
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", dir_.path() + "/win/quillmet-check.exe");
    CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "--log 10", shown);
    EXPECT_NE(shown.find("ALARM_SMART  started"), std::string::npos) << shown;
    EXPECT_NE(shown.find("    cut:          ARGS longer than 259 characters, cut there"), std::string::npos) << shown;
}

// Any account that may read the log may lock every byte of it, or open it
// sharing it with readers alone, and Windows then refuses every write: the
// launcher waits a bounded time, never for as long as the reader holds on,
// its actions have started, and the line it could not write is said in the
// system's debug messages.
TEST_F(UnderWine, AReaderThatHoldsTheLogHoldsNoLauncher) {
    for (const char *how : {"lock", "deny"}) {
        SCOPED_TRACE(how);
        const std::string log = dir_.path() + "/quillmet.log", release = dir_.path() + "/release", out = dir_.path() + "/hold.out";
        WriteFile(log, "");
        unlink(release.c_str());
        WriteFile(dir_.path() + "/hold.list", ToHex(ToWindowsPath(log)) + "\t" + ToHex(ToWindowsPath(release)) + "\t" + ToHex(how) + "\n");
        const std::string holder = "cd '" + dir_.path() + "' && /usr/lib/wine/wine64 '" + Win64Dir() + "/tests/win_probe.exe' hold '" +
                                   ToWindowsPath(dir_.path() + "/hold.list") + "' > '" + out + "' 2>&1 &";
        std::string said;
        ASSERT_EQ(CommandOutput(holder, said), 0);
        bool held = false;
        for (int waited = 0; waited < 600 && !held; ++waited) {
            held = ReadFileText(out).find(ToHex("held")) != std::string::npos;
            if (!held) usleep(100000);
        }
        WriteFile(dir_.path() + "/win/Quillmet.INI",
                  "[Quillmet]\nLOG=" + ToWindowsPath(log) + "\n" + Fill("[ALARM_BAT]\nPROCESS={P}\nARGS=held\n", true));
        setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
        setenv("WINEDEBUG", "-all,+debugstr,warn+eventlog", 1);
        const auto begun = std::chrono::steady_clock::now();
        const int status = CaptureUnderWine(dir_.path() + "/win/quillmet.exe", "20 0", said);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        setenv("WINEDEBUG", "-all", 1);
        WriteFile(release, "");
        WaitForProcessesNamed(token_);
        ASSERT_TRUE(held) << ReadFileText(out);
        EXPECT_EQ(status, 0) << said;
        // A hang guard: the holder holds on until it is told to let go.
        EXPECT_LT(seconds, 20) << said;
        EXPECT_EQ(FirstArgs(TakeRecords(1)), std::set<std::string>{"held"});
        // Wine shows the message with its backslashes doubled.
        EXPECT_NE(said.find("quillmet: 1 record line not written to Z:"), std::string::npos) << said;
        EXPECT_NE(said.find("quillmet.log"), std::string::npos) << said;
        // The event log's entry, a warning, says the same with the system's
        // reason (ERROR_LOCK_VIOLATION, ERROR_SHARING_VIOLATION) and the line
        // itself.
        const std::string why = how == std::string("lock") ? "error 33: " : "error 32: ";
        const size_t entry = said.find("warn:eventlog:ReportEventW L\"quillmet: 1 record line not written to Z:");
        ASSERT_NE(entry, std::string::npos) << said;
        const std::string line = said.substr(entry, said.find('\n', entry) - entry);
        EXPECT_NE(line.find("quillmet.log: " + why), std::string::npos) << line;
        EXPECT_NE(line.find("\\r\\ntime="), std::string::npos) << line;
        EXPECT_NE(line.find(" event=ALARM_BAT outcome=started pid="), std::string::npos) << line;
        EXPECT_EQ(ReadFileText(log), "");
    }
}

// LOG=eventlog: every record line goes to ReportEvent as the entry's one
// string, without its time (the entry has its own), as an error when the
// action did not start and as information otherwise; nothing else holds it.
// Wine's event log keeps nothing and prints what reaches it, by type: err,
// warn, trace.
TEST_F(UnderWine, TheEventLogGetsOneEntryPerRecordLine) {
    const std::string ini = "[Quillmet]\nLOG=eventlog\n[ALARM_SMART]\nPROCESS={P}\nARGS=logged\n[ALARM_BAT]\nPROCESS=Z:\\no\\such.exe\n";
    WriteFile(dir_.path() + "/win/Quillmet.INI", Fill(ini, true));
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    const struct {
        const char *words;
        std::vector<std::string> entries;  // "type: fields", in order
    } cases[] = {
        {"21 0",
         {"trace: alarm=0x00000021 warning=0x00000000 event=ALARM_SMART outcome=started pid=",
          "err: alarm=0x00000021 warning=0x00000000 event=ALARM_BAT outcome=\\\"not started\\\" reason=\\\"program not found\\\""}},
        {"4 0", {"err: alarm=0x00000004 warning=0x00000000 event=ALARM_TEMP outcome=\\\"not started\\\" reason=\\\"not configured\\\""}},
        {"0 0", {"trace: alarm=0x00000000 warning=0x00000000 event=none\""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        setenv("WINEDEBUG", "-all,trace+eventlog,warn+eventlog,err+eventlog", 1);
        std::string said;
        EXPECT_EQ(CaptureUnderWine(dir_.path() + "/win/quillmet.exe", c.words, said), 0);
        setenv("WINEDEBUG", "-all", 1);
        std::vector<std::string> entries;
        for (size_t at = 0; (at = said.find(":eventlog:ReportEventW L\"launcher=", at)) != std::string::npos; ++at) {
            const size_t start = said.rfind(':', at - 1) + 1, fields = said.find(' ', said.find("launcher=", at));
            entries.push_back(said.substr(start, at - start) + ":" + said.substr(fields, said.find('\n', at) - fields));
        }
        ASSERT_EQ(entries.size(), c.entries.size()) << said;
        for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].rfind(c.entries[i], 0), 0u) << entries[i];
        EXPECT_EQ(said.find("time="), std::string::npos) << said;
    }
    EXPECT_EQ(FirstArgs(TakeRecords(1)), std::set<std::string>{"logged"});
    // Wine's event log keeps nothing: the checker says that, not that no
    // record was written.
    std::string shown;
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", dir_.path() + "/win/quillmet-check.exe");
    EXPECT_EQ(CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "--log", shown), 1);
    EXPECT_NE(shown.find("gave no entry at all, of any source: it keeps none"), std::string::npos) << shown;
    EXPECT_NE(CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "", shown), -1);
    EXPECT_NE(shown.find("record:        the Application event log, source Quillmet (Event Viewer)\n"), std::string::npos) << shown;
    struct stat none;
    EXPECT_NE(stat((dir_.path() + "/win/eventlog").c_str(), &none), 0);
    EXPECT_NE(stat((dir_.path() + "/cwd/eventlog").c_str(), &none), 0);
}

// LOG=syslog records nothing on Windows: the checker's advice names the
// event log, and nothing of Linux's system log.
TEST_F(UnderWine, CheckToolPointsLogSyslogToTheEventLog) {
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", dir_.path() + "/win/quillmet-check.exe");
    WriteFile(dir_.path() + "/win/Quillmet.INI", Fill("[Quillmet]\nLOG=syslog\n[ALARM_BAT]\nPROCESS={P}\n", true));
    std::string report, log;
    EXPECT_EQ(CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "", report), 1);
    EXPECT_EQ(CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "--log", log), 1);
    EXPECT_NE(report.find("warning Q306: line 2: LOG of [Quillmet] is syslog"), std::string::npos) << report;
    EXPECT_NE(report.find("advice: set LOG=eventlog"), std::string::npos) << report;
    EXPECT_NE(log.find("set LOG=eventlog"), std::string::npos) << log;
    for (const char *elsewhere : {"journal", "/var/log", "rsyslog"}) {
        EXPECT_EQ(report.find(elsewhere), std::string::npos) << report;
        EXPECT_EQ(log.find(elsewhere), std::string::npos) << log;
    }
}

// %TEMP% in ARGS of a program whose path has blanks, with a program planted
// at the path's first word: --fix runs it through cmd.exe with the path
// quoted, and the launcher then starts the configured program, nothing else.
TEST_F(UnderWine, FixRunsThroughCmdWithoutThePlantedProgram) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    ASSERT_EQ(mkdir((dir_.path() + "/win/power tools").c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/power tools/rec.exe");
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/power.exe");
    const std::string spaced = ToWindowsPath(dir_.path()) + "\\win\\power tools\\rec.exe";
    WriteFile(dir_.path() + "/win/Quillmet.INI", "[ALARM_BAT]\r\nPROCESS=\"\"" + spaced + "\"\"\r\nARGS=ALARM_BAT --temp %TEMP%\r\n");
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "--unsafe-fixes --fix", out), 0) << out;
    EXPECT_NE(out.find("1 edit applied"), std::string::npos) << out;
    EXPECT_EQ(ReadFileText(dir_.path() + "/win/Quillmet.INI"),
              "[ALARM_BAT]\r\nPROCESS=C:\\Windows\\System32\\cmd.exe\r\nARGS=/c \"\"" + spaced + "\" ALARM_BAT --temp %TEMP%\"\r\n");
    EXPECT_EQ(RunUnderWine(dir_.path() + "/win/quillmet.exe", {"20", "0"}, dir_.path() + "/cwd"), 0);
    std::vector<Record> records = TakeRecords(1);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].args.size(), 4u) << ::testing::PrintToString(records[0].args);
    EXPECT_EQ(records[0].args[1], "ALARM_BAT");
    EXPECT_EQ(records[0].args[3].find('%'), std::string::npos) << "%TEMP% was not expanded: " << records[0].args[3];
    EXPECT_NE(records[0].args[0].find("rec"), std::string::npos) << records[0].args[0];
}

// A configuration with a second name (a hard link, such as one the launcher
// reads): a new file would take one name only, so --fix changes nothing.
TEST_F(UnderWine, FixRefusesAConfigurationWithASecondName) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe", ini = dir_.path() + "/win/Quillmet.INI";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    const std::string text = "# a note\r\n[ALARM_BAT]\r\nPROCESS=C:\\Windows\\System32\\cmd.exe\r\nARGS=/c exit\r\n";
    WriteFile(ini, text);
    ASSERT_EQ(link(ini.c_str(), (dir_.path() + "/other.INI").c_str()), 0);
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "--diff", out), 1) << out;
    EXPECT_NE(out.find("+; a note"), std::string::npos) << "the edit --fix would apply: " << out;
    EXPECT_NE(CaptureUnderWine(check, "--fix", out), 0) << out;
    EXPECT_NE(out.find("has 2 names (hard links"), std::string::npos) << out;
    EXPECT_EQ(ReadFileText(ini), text);
    EXPECT_EQ(ReadFileText(dir_.path() + "/other.INI"), text);
}

// once-per.exe: a call within the interval does nothing; once-per killed
// while it runs (as a machine that stops kills it) leaves no lock behind, so
// the next alarm runs the action.
TEST_F(UnderWine, OncePerLeavesNoLockBehindWhenItIsKilled) {
    CopyExecutable(Win64Dir() + "/once-per.exe", dir_.path() + "/win/once-per.exe");
    const std::string stamp = ToWindowsPath(dir_.path() + "/battery.stamp");
    const std::string recorder = ToWindowsPath(dir_.path() + "/win/recorder.exe");
    const std::string oncePer = dir_.path() + "/win/once-per.exe";
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    // The first call's action lingers; the call runs in the background.
    const std::string first = "cd '" + dir_.path() + "/cwd' && /usr/lib/wine/wine64 '" + oncePer + "' 0 '" + stamp + "' '" + recorder +
                              "' first --linger >/dev/null 2>&1 & echo $!";
    std::string out;
    ASSERT_EQ(CommandOutput(first, out), 0);
    ASSERT_EQ(WaitForRecords(dir_.path() + "/records", 1, token_), "");
    EXPECT_EQ(RunUnderWine(oncePer, {"10", stamp, recorder, "second"}, dir_.path() + "/cwd"), 0);
    // Killed as a stopping machine kills it; its action is released and ends.
    ASSERT_EQ(CommandOutput("pkill -KILL -f 'once-per[.]exe.* first --linger'", out), 0);
    WriteFile(dir_.path() + "/records/release", "");
    WaitForProcessesNamed(token_);
    EXPECT_EQ(FirstArgs(ReadRecords(dir_.path() + "/records")), std::set<std::string>{"first"}) << "a call ran while the action ran";
    ClearRecords(dir_.path() + "/records");
    EXPECT_EQ(RunUnderWine(oncePer, {"0", stamp, recorder, "third"}, dir_.path() + "/cwd"), 0);
    EXPECT_EQ(FirstArgs(TakeRecords(1)), std::set<std::string>{"third"}) << "the killed call's lock stayed behind";
}

// once-per.exe, started for an event, writes its line where the launcher's
// configuration says, the event log too: started, then skipped within the
// interval, both as information.
TEST_F(UnderWine, OncePerWritesItsLineToTheEventLog) {
    CopyExecutable(Win64Dir() + "/once-per.exe", dir_.path() + "/win/once-per.exe");
    WriteFile(dir_.path() + "/win/Quillmet.INI", "[Quillmet]\r\nLOG=eventlog\r\n");
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    setenv(kEventVariable, "ALARM_BAT", 1);
    setenv(kConfigVariable, ToWindowsPath(dir_.path() + "/win/Quillmet.INI").c_str(), 1);
    const std::string args = "10 " + ToWindowsPath(dir_.path() + "/battery.stamp") + " " + ToWindowsPath(dir_.path() + "/win/recorder.exe");
    std::vector<std::string> said(2);
    setenv("WINEDEBUG", "-all,trace+eventlog,warn+eventlog,err+eventlog", 1);
    for (size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(CaptureUnderWine(dir_.path() + "/win/once-per.exe", args + " call" + std::to_string(i), said[i]), 0);
        if (i == 0) WaitForRecords(dir_.path() + "/records", 1, token_);
    }
    setenv("WINEDEBUG", "-all", 1);
    unsetenv(kEventVariable);
    unsetenv(kConfigVariable);
    EXPECT_EQ(FirstArgs(TakeRecords(1)), std::set<std::string>{"call0"});
    EXPECT_NE(said[0].find("trace:eventlog:ReportEventW L\"launcher="), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(" event=ALARM_BAT outcome=started pid="), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("trace:eventlog:ReportEventW L\"launcher="), std::string::npos) << said[1];
    EXPECT_NE(said[1].find(" outcome=skipped last="), std::string::npos) << said[1];
}

// One configuration, the same starts on both platforms.
const std::map<std::string, std::string> &ParityFixtures() {
    static const std::string k300 = [] {
        std::string s;
        for (int i = 0; s.size() < 300; ++i) s += "w" + std::to_string(i) + " ";
        return s;
    }();
    static const std::map<std::string, std::string> fixtures = {
        {"case of names", "[alarm_smart]\nprocess={P}\nargs=lower\n[Alarm_Temp]\nProcess={P}\nArgs=Mixed\n"},
        {"blanks and tabs",
         " \t[ALARM_SMART] \t\n \tPROCESS \t= \t{P} \t\n\tARGS\t=\t a  b \t\n"
         "\tWORKFOLDER = {W}\t\n"},
        {"quotes of both kinds",
         "[ALARM_SMART]\nPROCESS=\"{P}\"\nARGS='\"quoted arg\" plain'\n"
         "[ALARM_TEMP]\nPROCESS='{P}'\nARGS=\"x\"\nWORKFOLDER=\"{W}\"\n"},
        {"duplicate sections and keys",
         "[ALARM_SMART]\nPROCESS={P}\nARGS=first\nargs=second\n"
         "[ALARM_SMART]\nARGS=third\n[ALARM_TEMP]\nARGS=none\n"
         "[ALARM_TEMP]\nPROCESS={P}\n"},
        {"byte-order mark and CRLF",
         "\xEF\xBB\xBF[ALARM_SMART]\r\nPROCESS={P}\r\nARGS=crlf line\r\n"
         "WORKFOLDER={W}\r\n"},
        {"CR alone", "[ALARM_SMART]\rPROCESS={P}\rARGS=cr\r"},
        {"values over 259", "[ALARM_SMART]\nPROCESS={P}\nARGS=" + k300 +
                                "\n"
                                "[ALARM_TEMP]\nPROCESS={P}\nARGS=x\nWORKFOLDER={W}" +
                                std::string(300, 'f') + "\n"},
        {"text after headers",
         "[ALARM_SMART] ; the first\nPROCESS={P}\nARGS=after\n"
         "[ALARM_TEMP]junk\nPROCESS={P}\nARGS=too\n"},
        {"arguments with quotes, backslashes and tabs",
         "[ALARM_SMART]\nPROCESS={P}\nARGS=a\\\"b \"c d\" e\\\\\"f g\" h\\i \"\" \"j\"\"k\"\tl\\\\\n"
         "[ALARM_TEMP]\nPROCESS={P}\nARGS=\"\\\\server\\share\\\" \"tail\\\\\" \\\\\\\"x\n"},
        {"no process",
         "[ALARM_SMART]\nARGS={P} x\n[ALARM_TEMP]\nPROCESS=\nARGS={P}\n"
         "[ALARM_VOLT]\nPROCESS={P}\nARGS=the only start\n"},
        {"comments and unknown keys",
         "; note\n[ALARM_SMART]\n;PROCESS=nothing\nWORKDIR={W}\nPROCESS={P}\n"
         "[ALARM_BATT]\nPROCESS={P}\n"},
        {"NUL bytes", std::string("[ALARM_SMART]\nPROCESS={P}\nARGS=ab\0cd\n[ALARM_TEMP\0]\nPROCESS={P}\n", 64)},
    };
    return fixtures;
}

TEST_F(UnderWine, OneConfigurationStartsTheSameOnBothPlatforms) {
    for (const auto &[name, ini] : ParityFixtures()) {
        SCOPED_TRACE(name);
        // Linux first: what it started is what the Windows run must reach.
        std::vector<Start> linux = Starts(RunLinux(ini, kAllWords, 1), false);
        std::vector<Start> windows = Starts(RunWindows(ini, kAllWords, linux.size()), true);
        EXPECT_EQ(linux, windows);
        EXPECT_FALSE(windows.empty()) << "a fixture that starts nothing shows little";
    }
}

TEST_F(UnderWine, OurReaderAgreesWithTheWindowsReader) {
    std::vector<ProfileRequest> requests;
    int file = 0;
    for (const ReaderCase &c : ReaderCases()) {
        std::string path = dir_.path() + "/fixture" + std::to_string(file++) + ".ini";
        WriteFile(path, c.text);
        requests.push_back({path, c.section, c.key});
    }
    for (const auto &[name, ini] : ParityFixtures()) {
        std::string path = dir_.path() + "/fixture" + std::to_string(file++) + ".ini";
        WriteFile(path, Fill(ini, true));
        for (const std::string &section : kSections) {
            for (const char *key : {"PROCESS", "ARGS", "WORKFOLDER"}) {
                requests.push_back({path, section, key});
            }
        }
    }
    std::vector<std::string> windows = WindowsProfileValues(requests, dir_.path());
    ASSERT_EQ(windows.size(), requests.size()) << "the probe answered too few; how it ended and what Wine said is above";
    for (size_t i = 0; i < requests.size(); ++i) {
        char ours[260];
        PlatformReadProfileString(requests[i].section.c_str(), requests[i].key.c_str(), ours, sizeof ours, requests[i].file.c_str());
        if (i >= ReaderCases().size()) {
            EXPECT_EQ(ours, windows[i]) << requests[i].file << " [" << requests[i].section << "] " << requests[i].key;
            continue;
        }
        // Where Wine's reader differs from Windows', the fixture says so.
        const ReaderCase &c = ReaderCases()[i];
        EXPECT_EQ(windows[i], WineExpected(c)) << c.name;
        EXPECT_EQ(ours, LinuxExpected(c)) << c.name;
    }
}

TEST_F(UnderWine, CheckToolExplainsDryRunsAndFires) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    WriteFile(dir_.path() + "/win/Quillmet.INI", Fill("[ALARM_SMART]\nPROCESS={P}\nARGS=first \"two words\"\n"
                                                      "[ALARM_TEMP]\nPROCESS=Z:\\no\\such\\program.exe\n"
                                                      "[ALARM_VOLT]\nPROCESS={P}\nWORKFOLDER={W}\\nowhere\n"
                                                      "[ALARM_BATT]\nPROCESS={P}\n",
                                                      true));
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "", out), 1);
    EXPECT_NE(out.find("command line: [" + ToWindowsPath(dir_.path()) +
                       "\\win\\recorder.exe first \"two words\"]\n"
                       "  arguments:\n    [" +
                       ToWindowsPath(dir_.path()) + "\\win\\recorder.exe]\n    [first]\n    [two words]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("verdict:      would start"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(kReasonNoProgram) + ": Z:\\no\\such\\program.exe"), std::string::npos) << out;
    EXPECT_NE(out.find("\\nowhere does not exist"), std::string::npos) << out;
    EXPECT_NE(out.find("section [ALARM_BATT] is no event, so the launcher never reads it (did you mean ALARM_BAT?)"), std::string::npos)
        << out;

    EXPECT_EQ(CaptureUnderWine(check, "1 0", out), 1);  // the warning about ALARM_BATT stays
    EXPECT_NE(out.find("ALARM_SMART  (alarm word"), std::string::npos) << out;
    EXPECT_EQ(out.find("ALARM_TEMP  (alarm word"), std::string::npos) << out;

    EXPECT_EQ(CaptureUnderWine(check, "--fire ALARM_SMART --wait 30", out), 0) << out;
    EXPECT_NE(out.find("ALARM_SMART: started, process id "), std::string::npos) << out;
    EXPECT_NE(out.find("ALARM_SMART: ended with exit status 0"), std::string::npos) << out;
    EXPECT_EQ(FirstArgs(TakeRecords(1)), std::set<std::string>{"first"});
    EXPECT_EQ(CaptureUnderWine(check, "--fire ALARM_TEMP", out), 1) << out;
    EXPECT_NE(out.find("ALARM_TEMP: could not start: " + std::string(kReasonNoProgram) + ": Z:\\no\\such\\program.exe"), std::string::npos)
        << out;
    EXPECT_EQ(CaptureUnderWine(check, "--bogus", out), 2) << out;
}

// Notepad's "Unicode" is UTF-16: the Windows reader reads it, and so does
// the checker, with the line numbers of the file.
TEST_F(UnderWine, CheckToolReadsAUtf16File) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    const std::string text = Fill("[ALARM_BAT]\r\nPROCESS={P}\r\nWORKDIR=C:\\\r\n", true);
    std::string wide = "\xFF\xFE";
    for (char c : text) wide += std::string(1, c) + '\0';
    WriteFile(dir_.path() + "/win/Quillmet.INI", wide);
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "20 0", out), 1);
    EXPECT_NE(out.find("ALARM_BAT       would start"), std::string::npos) << out;
    EXPECT_NE(out.find("line 3: key WORKDIR in [ALARM_BAT] is never read (did you mean WORKFOLDER?)"), std::string::npos) << out;
}

// A file saved as "UTF-8 with BOM": the Windows checker says what Windows
// does with it (the first section is lost, whatever Wine's reader does), and
// --fix --unsafe-fixes removes the mark and not one byte more.
TEST_F(UnderWine, CheckToolReadsAByteOrderMarkAsWindowsDoes) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    const std::string text = Fill("[ALARM_BAT]\r\nPROCESS={P}\r\nARGS=ALARM_BAT  \r\n\r\n[ALARM_TEMP]\r\nPROCESS={P}\r\n", true);
    WriteFile(dir_.path() + "/win/Quillmet.INI", "\xEF\xBB\xBF" + text);
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "24 0", out), 1);
    EXPECT_NE(out.find("ALARM_BAT       " + std::string(kReasonNotConfigured)), std::string::npos) << out;
    EXPECT_NE(out.find("ALARM_TEMP      would start"), std::string::npos) << out;
    EXPECT_NE(out.find("line 1: the file begins with a UTF-8 byte-order mark: Windows reads it as part of the first line, "
                       "so [ALARM_BAT] there is no header"),
              std::string::npos)
        << out;
    // Taking the mark away turns ALARM_BAT on: an unsafe edit, applied when asked.
    EXPECT_EQ(CaptureUnderWine(check, "--fix", out), 1) << out;
    EXPECT_NE(out.find("left: the edit of line 1 changes what runs; apply it with --unsafe-fixes"), std::string::npos) << out;
    EXPECT_EQ(CaptureUnderWine(check, "--unsafe-fixes --fix", out), 0) << out;
    EXPECT_NE(out.find("1 edit applied"), std::string::npos) << out;
    EXPECT_EQ(ReadFileText(dir_.path() + "/win/Quillmet.INI"), text);
}

// Explorer's Details tab shows what GetFileVersionInfoA reads: the
// project's version in both programs.
TEST_F(UnderWine, BothProgramsCarryTheProjectVersion) {
    for (const char *program : {"/quillmet.exe", "/quillmet-check.exe"}) {
        EXPECT_EQ(WindowsFileVersion(Win64Dir() + program, dir_.path()), QUILLMET_VERSION " " QUILLMET_VERSION " " QUILLMET_VERSION ".0")
            << program;
    }
}

// The Windows entry cuts its tail from the whole command line by the
// documented rule, whatever its own path holds.
TEST_F(UnderWine, TheTailIsCutByTheDocumentedRule) {
    const std::string folder = dir_.path() +
                               "/\xC3\x9C"
                               "berwachung";  // "Ü", 0xDC in the ANSI code page
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/quillmet.exe", folder + "/quillmet.exe");
    WriteFile(folder + "/Quillmet.INI", Fill(AllEvents(), true));
    const std::string exe = ToWindowsPath(dir_.path()) +
                            "\\\xDC"
                            "berwachung\\quillmet.exe";
    const struct {
        std::string line;
        std::set<std::string> expected;
    } cases[] = {
        {exe + " 20 0", {"ALARM_BAT"}},
        {"\"" + exe + "\"20 0", {"ALARM_BAT"}},
        {"\"" + exe +
             "\" \xA0"
             "1",
         {}},
        {"\"" + exe + "\"\t  \t1\t\t4", {"ALARM_SMART", "WARNING_TEMP"}},
    };
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(ToHex(c.line));
        EXPECT_EQ(WindowsStart(c.line, dir_.path()).substr(0, 2), "ok");
        EXPECT_EQ(FirstArgs(TakeRecords(c.expected.size())), c.expected);
    }
}

// The checker's dry run under Wine lists what the Windows launcher starts,
// also for a program path with blanks written without quotes, with and
// without a file planted at the first place Windows tries.
TEST_F(UnderWine, CheckerDryRunListsWhatTheWindowsLauncherStarts) {
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", dir_.path() + "/win/quillmet-check.exe");
    ASSERT_EQ(mkdir((dir_.path() + "/win/power tools").c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/power tools/rec.exe");
    const std::string spaced = ToWindowsPath(dir_.path()) + "\\win\\power tools\\rec.exe";
    const std::vector<std::string> actions = {
        "PROCESS={P}\nARGS={E} plain",
        "PROCESS=\"\"" + spaced + "\"\"\nARGS={E} \"two words\"",
        "PROCESS='\"" + spaced + "\"'\nARGS={E}",
        "PROCESS=\"" + spaced + "\"\nARGS={E}",
        "PROCESS=" + spaced + "\nARGS={E}",
        "PROCESS={P}\nARGS=\"{E}\" \"on battery\"",
        "PROCESS={P}\nARGS={E}\nWORKFOLDER={W}\\nowhere",
    };
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    for (bool planted : {false, true}) {
        // Windows tries "...\\win\\power.exe" first for the unquoted path.
        if (planted) CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/power.exe");
        for (const std::string &action : actions) {
            SCOPED_TRACE(action + (planted ? " (planted)" : ""));
            std::string ini;
            for (const std::string &event : kSections) {
                std::string body = action;
                for (size_t at; (at = body.find("{E}")) != std::string::npos;) body.replace(at, 3, event);
                ini += "[" + event + "]\n" + body + "\n";
            }
            WriteFile(dir_.path() + "/win/Quillmet.INI", Fill(ini, true));
            std::string json;
            CaptureUnderWine(dir_.path() + "/win/quillmet-check.exe", "--json " + kAllWords[0] + " " + kAllWords[1], json);
            std::multiset<std::string> expected;
            const nlohmann::json report = nlohmann::json::parse(json.substr(json.find('{')));
            for (const auto &event : report.at("events")) {
                if (event.at("verdict") == "start") expected.insert(event.at("event").get<std::string>());
            }
            EXPECT_EQ(RunUnderWine(dir_.path() + "/win/quillmet.exe", kAllWords, dir_.path() + "/cwd"), 0);
            std::multiset<std::string> started;
            for (const Record &r : TakeRecords(expected.size())) {
                // The event's name is among the arguments, wherever the split put it.
                for (const std::string &event : kSections) {
                    bool named = false;
                    for (size_t i = 1; i < r.args.size(); ++i) named = named || r.args[i].rfind(event, 0) == 0;
                    if (named) started.insert(event);
                }
            }
            EXPECT_EQ(started, expected) << json;
        }
    }
}

// Who may change a file or folder, read from its security descriptor as the
// checker reads it, and as AccessCheck answers for a token of anyone signed
// in. Wine keeps no descriptor set on a file, so these are built from SDDL.
TEST_F(UnderWine, TheDescriptorSaysWhoMayChangeWhatRuns) {
    const std::string installer = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const struct {
        const char *name;
        std::string sddl;
        bool folder;
        std::string changers;
    } cases[] = {
        // Made under C:\, it inherits Modify for Authenticated Users.
        {"a folder made under C:\\",
         "O:BAG:SYD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)", true,
         "S-1-5-11"},
        {"a file in it", "O:BAG:SYD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)", false, "S-1-5-11"},
        // C:\ itself lets them make folders, not replace what is in it.
        {"C:\\", "O:SYG:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)", true, ""},
        {"a Program Files folder",
         "O:" + installer + "G:" + installer + "D:PAI(A;;FA;;;" + installer + ")(A;CIIO;GA;;;" + installer +
             ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)",
         true, ""},
        {"a file Users may write", "O:BAG:SYD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1201bf;;;BU)", false, "S-1-5-32-545"},
        {"append alone, for INTERACTIVE", "O:BAG:SYD:(A;;FA;;;SY)(A;;0x100004;;;IU)", false, "S-1-5-4"},
        {"Everyone denied first", "O:BAG:SYD:(D;;FA;;;WD)(A;;FA;;;BU)(A;;FA;;;SY)", false, ""},
        {"a grant before the denial", "O:BAG:SYD:(A;;FA;;;BU)(D;;FA;;;WD)", false, "S-1-5-32-545"},
        {"only WRITE_DAC denied", "O:BAG:SYD:(D;;WD;;;BU)(A;;FA;;;AU)", false, "S-1-5-11"},
        {"an owner of Users", "O:BUG:SYD:(A;;FA;;;SY)", false, "S-1-5-32-545"},
        {"no DACL", "O:BAG:SY", false, "S-1-1-0"},
        {"a grant only for what is made inside", "O:BAG:SYD:(A;OICIIO;FA;;;AU)(A;;FA;;;SY)", true, ""},
        {"read and run for all", "O:BAG:SYD:(A;;0x1200a9;;;WD)(A;;FA;;;SY)", false, ""},
    };
    std::vector<std::pair<std::string, bool>> descriptors;
    for (const auto &c : cases) descriptors.emplace_back(c.sddl, c.folder);
    const std::vector<std::string> answers = WindowsChangers(descriptors, dir_.path());
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(answers[i], cases[i].changers + (cases[i].changers.empty() ? "|none" : "|change"));
    }
}

// The checker under Wine, whose descriptors are the files' Unix modes: a
// 0666 file or 0777 folder is open to Everyone. The warning names who,
// gives icacls for cmd.exe, and no comment in an open file silences it.
TEST_F(UnderWine, CheckerSaysWhoMayChangeWhatRunsAndHowToLockItDown) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    const std::string ini = dir_.path() + "/win/Quillmet.INI", win = ToWindowsPath(dir_.path() + "/win");
    const std::string lockFile = "icacls " + win + "\\Quillmet.INI /remove:g *S-1-1-0 && icacls " + win +
                                 "\\Quillmet.INI /inheritance:r /grant:r *S-1-5-32-544:F *S-1-5-18:F";
    const std::string lockFolder =
        "icacls " + win + " /remove:g *S-1-1-0 && icacls " + win + " /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F";
    const struct {
        const char *name;
        std::string opened;  // chmod'ed to be open to all
        std::string args, comment;
        std::set<std::string> codes;  // the warnings about who may change what runs
        std::string fix;              // the start of the first one's command
    } cases[] = {
        {"nothing open", "", "", "", {}, ""},
        {"the configuration", ini, "", "", {"Q305"}, lockFile},
        {"the configuration, judged as SYSTEM", ini, "--user S-1-5-18 ", "", {"Q305"}, lockFile},
        {"the configuration, silenced in vain", ini, "", "; quillmet-check: ignore Q305\n", {"Q305"}, lockFile},
        {"the program", dir_.path() + "/win/recorder.exe", "", "", {"Q313"}, "icacls " + win + "\\recorder.exe /remove:g *S-1-1-0"},
        {"the launcher", dir_.path() + "/win/quillmet.exe", "", "", {"Q313"}, "icacls " + win + "\\quillmet.exe /remove:g *S-1-1-0"},
        {"the working folder",
         dir_.path() + "/work folder",
         "",
         "",
         {"Q319"},
         "icacls \"" + ToWindowsPath(dir_.path() + "/work folder") + "\" /remove:g *S-1-1-0"},
        {"their folder", dir_.path() + "/win", "", "", {"Q305", "Q313"}, lockFolder},
        {"the record's folder", dir_.path() + "/logs", "", "", {"Q308"}, "icacls " + ToWindowsPath(dir_.path() + "/logs") + " /remove:g"},
        {"once-per's stamp folder",
         dir_.path() + "/stamps",
         "",
         "",
         {"Q310"},
         "icacls " + ToWindowsPath(dir_.path() + "/stamps") + " /remove:g"},
    };
    CopyExecutable(Win64Dir() + "/once-per.exe", dir_.path() + "/win/once-per.exe");
    for (const char *folder : {"/logs", "/stamps"}) ASSERT_EQ(mkdir((dir_.path() + folder).c_str(), 0755), 0);
    const std::string actions = "[Quillmet]\nLOG=" + ToWindowsPath(dir_.path() + "/logs/quillmet.log") +
                                "\n[ALARM_BAT]\nPROCESS={P}\nWORKFOLDER={W}\n[ALARM_TEMP]\nPROCESS=" + win + "\\once-per.exe\nARGS=15 " +
                                ToWindowsPath(dir_.path() + "/stamps/battery.stamp") + " {P}\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ini, c.comment + Fill(actions, true));
        ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
        ASSERT_EQ(chmod((dir_.path() + "/win").c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir_.path() + "/win/recorder.exe").c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir_.path() + "/win/quillmet.exe").c_str(), 0755), 0);
        for (const char *place : {"/work folder", "/logs", "/stamps"}) ASSERT_EQ(chmod((dir_.path() + place).c_str(), 0755), 0);
        if (!c.opened.empty()) {
            ASSERT_EQ(chmod(c.opened.c_str(), c.opened.find('.') == std::string::npos ? 0777 : 0666), 0);
        }
        std::string json;
        EXPECT_EQ(CaptureUnderWine(check, c.args + "--json", json), c.codes.empty() ? 0 : 1) << json;
        const nlohmann::json report = nlohmann::json::parse(json.substr(json.find('{')));
        std::set<std::string> codes;
        std::string fix;
        for (const auto &w : report.at("warnings")) {
            codes.insert(w.at("code").get<std::string>());
            if (fix.empty()) fix = w.at("fix").get<std::string>();
            EXPECT_NE(w.at("message").get<std::string>().find("(Everyone may change it)"), std::string::npos) << w.dump();
        }
        EXPECT_EQ(codes, c.codes) << json;
        EXPECT_EQ(fix.substr(0, c.fix.size()), c.fix) << json;
        if (!c.args.empty()) {
            EXPECT_EQ(report.at("monitor").at("sid"), "S-1-5-18") << json;
        }
    }
    // The accounts a service runs as, by name or SID, and a named account.
    const passwd *self = getpwuid(getuid());
    ASSERT_NE(self, nullptr);
    for (const auto &[name, sid] : std::vector<std::pair<std::string, std::string>>{{"SYSTEM", "S-1-5-18"},
                                                                                    {"LocalService", "S-1-5-19"},
                                                                                    {"NetworkService", "S-1-5-20"},
                                                                                    {"S-1-5-19", "S-1-5-19"},
                                                                                    {self->pw_name, "S-1-5-21-"}}) {
        std::string json;
        CaptureUnderWine(check, "--json --user " + name, json);
        const nlohmann::json report = nlohmann::json::parse(json.substr(json.find('{')));
        EXPECT_EQ(report.at("monitor").at("sid").get<std::string>().substr(0, sid.size()), sid) << name << json;
    }
    std::string out;
    EXPECT_EQ(CaptureUnderWine(check, "--user no-such-account", out), 2);
    EXPECT_NE(out.find("no account no-such-account is known to Windows"), std::string::npos) << out;
    // A launcher installed under Program Files runs as a service's SYSTEM.
    const std::string installed = std::string(QUILLMET_WINE_PREFIX) + "/drive_c/Program Files/" + token_;
    ASSERT_EQ(mkdir(installed.c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/quillmet.exe", installed + "/quillmet.exe");
    WriteFile(installed + "/Quillmet.INI", "[ALARM_BAT]\r\n");
    std::string json;
    CaptureUnderWine(check, "--json --config Quillmet.INI", json, installed);
    EXPECT_EQ(system(("rm -rf '" + installed + "'").c_str()), 0);
    const nlohmann::json report = nlohmann::json::parse(json.substr(json.find('{')));
    EXPECT_EQ(report.at("monitor").at("sid"), "S-1-5-18") << json;
    EXPECT_EQ(report.at("configuration"), "C:\\Program Files\\" + token_ + "\\Quillmet.INI") << json;
}

// Every string of a JSON document, decoded, one a line.
std::string Strings(const nlohmann::json &value) {
    if (value.is_string()) return value.get<std::string>() + "\n";
    std::string all;
    if (value.is_structured()) {
        for (const auto &item : value) all += Strings(item);
    }
    return all;
}

// Where Windows starts otherwise than the Linux reading says: the launcher's
// record and the checker's verdict and warning for the same file.
TEST_F(UnderWine, TheCheckerSaysWhatTheWindowsLauncherDoes) {
    const std::string check = dir_.path() + "/win/quillmet-check.exe";
    CopyExecutable(Win64Dir() + "/quillmet-check.exe", check);
    CopyExecutable(Win64Dir() + "/once-per.exe", dir_.path() + "/win/once-per.exe");
    const std::string win = ToWindowsPath(dir_.path() + "/win");
    WriteFile(dir_.path() + "/win/alert.ps1", "Write-Output alarm\r\n");
    WriteFile(dir_.path() + "/win/alert.cmd", "@exit /b 0\r\n");
    WriteFile(dir_.path() + "/win/fresh.stamp", "");  // once-per started its program just now
    const std::string folder = dir_.path() +
                               "/\xC3\x9C"
                               "berwachung";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", folder + "/recorder.exe");
    const struct {
        const char *name;
        std::string action;
        std::string outcome;  // the record's outcome, and its reason
        std::string verdict;
        std::string code;   // the warning the checker gives, or none
        std::string shown;  // a part of the report, or of a string of the JSON report, as UTF-8
        size_t records;     // the recorders it starts
    } cases[] = {
        {"a PowerShell script", "PROCESS=" + win + "\\alert.ps1", std::string("not started ") + kReasonNotExecutable, "no-start", "Q311",
         "powershell.exe and ARGS=-NoProfile -NonInteractive -File " + win + "\\alert.ps1", 0},
        // cmd.exe runs the batch file and then what follows the &.
        {"a batch file given &", "PROCESS=" + win + "\\alert.cmd\nARGS=x & echo ran> " + win + "\\second.txt", "started", "start", "Q218",
         "", 0},
        {"once-per within its interval", "PROCESS=" + win + "\\once-per.exe\nARGS=60 " + win + "\\fresh.stamp {P} {E}", "skipped", "start",
         "", ", which would skip " + ToWindowsPath(dir_.path()) + "\\win\\recorder.exe until ", 0},
        {"%VAR% in WORKFOLDER", "PROCESS={P}\nWORKFOLDER=%TEMP%", std::string("not started ") + kReasonNoFolder, "no-start", "Q220", "", 0},
        // Saved as UTF-8, "\xC3\x9C" reads as two letters of the ANSI code page.
        {"a UTF-8 path", "PROCESS=" + ToWindowsPath(folder) + "\\recorder.exe", std::string("not started ") + kReasonNoProgram, "no-start",
         "Q127", "", 0},
        {"an ANSI path",
         "PROCESS=" + win.substr(0, win.size() - 4) +
             "\\\xDC"
             "berwachung\\recorder.exe",
         "started", "start", "",
         "\xC3\x9C"
         "berwachung\\recorder.exe",
         1},
    };
    const std::string log = dir_.path() + "/quillmet.log";
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(dir_.path() + "/records").c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.action;
        for (size_t at; (at = body.find("{E}")) != std::string::npos;) body.replace(at, 3, "ALARM_BAT");
        WriteFile(dir_.path() + "/win/Quillmet.INI", Fill("[Quillmet]\nLOG=" + ToWindowsPath(log) + "\n[ALARM_BAT]\n" + body + "\n", true));
        std::string json;
        CaptureUnderWine(check, "--json 20 0", json);
        const nlohmann::json report = nlohmann::json::parse(json.substr(json.find('{')));
        std::string verdict, codes;
        for (const auto &event : report.at("events")) {
            if (event.at("event") == "ALARM_BAT") verdict = event.at("verdict").get<std::string>();
        }
        for (const auto &w : report.at("warnings")) codes += w.at("code").get<std::string>() + " ";
        EXPECT_EQ(verdict, c.verdict) << json;
        EXPECT_EQ(codes, c.code.empty() ? "" : c.code + " ") << json;
        std::string plain;
        CaptureUnderWine(check, "20 0", plain);
        EXPECT_NE((plain + Strings(report)).find(c.shown), std::string::npos) << plain << json;

        unlink(log.c_str());
        EXPECT_EQ(RunUnderWine(dir_.path() + "/win/quillmet.exe", {"20", "0"}, dir_.path() + "/cwd"), 0);
        EXPECT_EQ(TakeRecords(c.records).size(), c.records);
        // once-per's line tells what its program did; it may come before the
        // launcher's, which is written as the launcher ends, or after it,
        // still on its way: it is waited for, a minute at most.
        std::string text;
        RecordFields last;
        for (int tries = 0; tries < 600; ++tries) {
            text = ReadFileText(log);
            last.clear();
            for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
                RecordFields line;
                EXPECT_TRUE(ParseRecordLine(text.substr(at, end - at), line)) << text;
                if (last["by"] != "once-per") last = line;
            }
            if (last["outcome"] + (last["reason"].empty() ? "" : " " + last["reason"]) == c.outcome) break;
            usleep(100 * 1000);
        }
        EXPECT_EQ(last["outcome"] + (last["reason"].empty() ? "" : " " + last["reason"]), c.outcome) << text;
        if (c.code == "Q218") {
            EXPECT_EQ(ReadFileText(dir_.path() + "/win/second.txt"), "ran\r\n") << "cmd.exe ran no command after the &";
        }
    }
}

}  // namespace
