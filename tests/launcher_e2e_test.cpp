// The built launcher in a folder of its own with a Quillmet.INI, starting a
// recorder program: what starts, with what, where and how.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config_lint.h"
#include "event_dispatch.h"
#include "event_list.h"
#include "event_log.h"
#include "fix_proof.h"
#include "launcher_types.h"
#include "test_support.h"

namespace {

using Sections = std::set<std::string>;

const std::vector<std::string> kSections = EventSections();
const std::vector<std::string> kAllWords = AllEventWords();
const Sections kAll(kSections.begin(), kSections.end());

class Launcher : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { BecomeSubreaper(); }

    void SetUp() override {
        home_ = dir_.path() + "/launcher";
        records_ = dir_.path() + "/records";
        cwd_ = dir_.path() + "/cwd";
        for (const std::string &d : {home_, records_, cwd_}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        CopyExecutable(QUILLMET_BINARY, home_ + "/quillmet");
        setenv("QUILLMET_RECORD_DIR", records_.c_str(), 1);
    }

    // Every event's action starts the recorder with the event's name first.
    std::string AllEvents(const std::string &extra = "") {
        std::string ini;
        for (const std::string &section : kSections) {
            ini += "[" + section + "]\nPROCESS=" + RECORDER_BINARY + "\nARGS=" + section + extra + "\n";
        }
        return ini;
    }

    std::vector<Record> Run(const std::string &ini, const std::vector<std::string> &tail, LaunchOptions options = {}) {
        WriteFile(home_ + "/Quillmet.INI", ini);
        return RunAsItStands(tail, options);
    }

    // Runs the launcher with whatever its folder holds; expects it to return
    // 0 (a launcher that hangs is killed after a minute and fails).
    std::vector<Record> RunAsItStands(const std::vector<std::string> &tail, LaunchOptions options = {}, const std::string &launcher = "",
                                      const std::string &limits = "") {
        if (options.cwd.empty()) options.cwd = cwd_;
        std::string program = launcher.empty() ? home_ + "/quillmet" : launcher;
        std::vector<std::string> args = tail;
        if (!limits.empty()) {
            options.onlyStandardFiles = true;
            args.insert(args.begin(), {"-c", "ulimit " + limits + " && exec \"$0\" \"$@\"", program});
            program = "/bin/sh";
        }
        EXPECT_EQ(RunProgram(program, args, options), 0);
        ReapDescendants();
        std::vector<Record> records = ReadRecords(records_);
        ClearRecords(records_);
        return records;
    }

    // The records of programs that may still run, once the first is there
    // (a minute at most).
    std::vector<Record> AwaitRecords() {
        std::vector<Record> records;
        for (int tries = 0; tries < 6000 && records.empty(); ++tries) {
            records = ReadRecords(records_);
            if (records.empty()) usleep(10000);
        }
        return records;
    }

    // The records of count programs that may still run (a minute at most).
    std::vector<Record> AwaitAll(size_t count) {
        std::vector<Record> records;
        for (int tries = 0; tries < 6000 && (records = ReadRecords(records_)).size() < count; ++tries) usleep(10000);
        return records;
    }

    static Sections Started(const std::vector<Record> &records) {
        Sections started;
        for (const Record &r : records) {
            EXPECT_GE(r.args.size(), 2u);
            if (r.args.size() >= 2) {
                EXPECT_TRUE(started.insert(r.args[1]).second) << r.args[1] << " twice";
            }
        }
        return started;
    }

    TempDir dir_;
    std::string home_;
    std::string records_;
    std::string cwd_;
};

// Each action is told its event, the words as read and the configuration
// they were read from, so that one script can serve several events and
// once-per records where its launcher does. A caller that has some of the
// variables already (an action that calls the launcher again), one of them
// twice, has them replaced, never joined by another entry of the same name.
TEST_F(Launcher, StartsTheSetEventsForEachTailAndTellsEachItsEvent) {
    unsetenv("QUILLMET_WARNING");
    std::vector<char *> callers;
    for (char **entry = environ; *entry != nullptr; ++entry) callers.push_back(*entry);
    static char event[] = "QUILLMET_EVENT=the caller's", again[] = "QUILLMET_EVENT=the caller's too", oldAlarm[] = "QUILLMET_ALARM=0x1",
                config[] = "QUILLMET_CONFIG=/etc/the caller's/Quillmet.INI";
    callers.insert(callers.end(), {event, oldAlarm, config, again, nullptr});
    char **own = environ;
    environ = callers.data();
    for (const TailCase &c : TailCases()) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        const std::vector<Record> records = Run(AllEvents(), c.tail);
        EXPECT_EQ(Started(records), c.expected);
        std::vector<const char *> parts;
        for (const std::string &word : c.tail) parts.push_back(word.c_str());
        const StatusWords words = DecodeStatusWordsFromParts(parts.data(), static_cast<int>(parts.size()));
        char alarm[16], warning[16];
        snprintf(alarm, sizeof alarm, "0x%08X", words.alarm);
        snprintf(warning, sizeof warning, "0x%08X", words.warning);
        for (const Record &r : records) {
            EXPECT_EQ(r.event, r.args.size() > 1 ? r.args[1] : "");
            EXPECT_EQ(r.alarm, alarm);
            EXPECT_EQ(r.warning, warning);
            EXPECT_EQ(r.config, home_ + "/Quillmet.INI");
        }
    }
    environ = own;
}

// Headers as Windows reads them: the name ends at the first "]", a "[" line
// without one opens a section all the same; a byte-order mark is skipped.
TEST_F(Launcher, ReadsHeadersAsWindowsDoes) {
    const std::string r = RECORDER_BINARY;
    const std::string ini = "\xEF\xBB\xBF[ALARM_VOLT]\nPROCESS=" + r +
                            "\nARGS=ALARM_VOLT\n"
                            "[ALARM_TEMP]\nPROCESS=" +
                            r +
                            "\nARGS=ALARM_TEMP\n"
                            "[ALARM_BAT\nPROCESS=" +
                            r +
                            "\nARGS=ALARM_BAT\n"
                            "[ALARM_SMART] ; on battery [UPS 1]\nPROCESS=" +
                            r + "\nARGS=ALARM_SMART\n";
    EXPECT_EQ(Started(Run(ini, {"4", "0"})), Sections{"ALARM_TEMP"});
    EXPECT_EQ(Started(Run(ini, {"20", "0"})), Sections{"ALARM_BAT"});
    EXPECT_EQ(Started(Run(ini, {"1", "0"})), Sections{"ALARM_SMART"});
    EXPECT_EQ(Started(Run(ini, {"8", "0"})), Sections{"ALARM_VOLT"});
}

// The checker's shell fix, applied, runs through the launcher: the shell
// expands what the warning named ($USER, ~) and passes every other word,
// backslash and blank as written.
TEST_F(Launcher, TheShellFixKeepsEveryWordButTheExpansions) {
    const std::string ini =
        "[ALARM_BAT]\nPROCESS=" + std::string(RECORDER_BINARY) + "\nARGS=$USER ~/battery.txt %TEMP%\\x.txt \"two words\"\n";
    LintReport report = LintConfiguration(ini, Target::kPosix);
    ProveEdits(ini, Target::kPosix, false, {}, report.warnings);
    std::vector<Warning> left;
    const std::string fixed = ApplyEdits(ini, EditsToApply(ini, Target::kPosix, false, {}, report.warnings, left));
    ASSERT_NE(fixed, ini) << "no fix was offered: the test shows nothing";
    setenv("USER", "monitor", 1);
    setenv("HOME", "/home/monitor", 1);
    std::vector<Record> records = Run(fixed, {"20", "0"});
    ASSERT_EQ(records.size(), 1u) << fixed;
    EXPECT_EQ(std::vector<std::string>(records[0].args.begin() + 1, records[0].args.end()),
              (std::vector<std::string>{"monitor", "/home/monitor/battery.txt", "%TEMP%\\x.txt", "two words"}))
        << fixed;
}

TEST_F(Launcher, PassesTheArgumentsAndFolderAsConfigured) {
    const std::string work = dir_.path() + "/work folder";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string ini = std::string("[ALARM_SMART]\nPROCESS=\"") + RECORDER_BINARY + "\"\n" +
                      "ARGS=ALARM_SMART \"two words\" back\\\\\\\"slash\ttab  'single' \"\"\n" + "WORKFOLDER=" + work + "\n" +
                      "[WARNING_BAT]\nprocess = " + RECORDER_BINARY + "\n";
    std::vector<Record> records = Run(ini, {"1", "20"});
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.args.size() > b.args.size(); });
    EXPECT_EQ(records[0].args,
              (std::vector<std::string>{RECORDER_BINARY, "ALARM_SMART", "two words", "back\\\"slash", "tab", "'single'", ""}));
    EXPECT_EQ(records[0].cwd, work);
    // No ARGS and no WORKFOLDER: nothing but the program, in the launcher's folder.
    EXPECT_EQ(records[1].args, (std::vector<std::string>{RECORDER_BINARY}));
    EXPECT_EQ(records[1].cwd, cwd_);
}

TEST_F(Launcher, EachProgramLeadsANewGroupWithAFreshProcessSetUp) {
    LaunchOptions options;
    options.blockSignalsAndLeakFd = true;
    std::vector<Record> records = Run(AllEvents(), kAllWords, options);
    ASSERT_EQ(records.size(), kSections.size());
    for (const Record &r : records) {
        EXPECT_EQ(r.pgid, r.pid) << r.args[1];
        EXPECT_EQ(r.fds, "0,1,2") << r.args[1];
        EXPECT_EQ(r.stdio, "/dev/null,/dev/null,/dev/null") << r.args[1];
        EXPECT_EQ(r.blocked, 0) << r.args[1];
        EXPECT_EQ(r.sigterm, "default") << r.args[1];
    }
}

TEST_F(Launcher, FailedStartsAreSkippedAndTheOthersStillStart) {
    const std::string file = dir_.path() + "/plain-file";
    WriteFile(file, "");
    std::string ini = AllEvents();
    ini = "[ALARM_SMART]\nPROCESS=" + dir_.path() + "/missing\nARGS=ALARM_SMART\n" +
          // An empty PROCESS must not run the arguments as a program.
          "[ALARM_TEMP]\nARGS=" + RECORDER_BINARY + " ALARM_TEMP\n" + "[ALARM_VOLT]\nPROCESS=" + RECORDER_BINARY +
          "\nARGS=ALARM_VOLT\nWORKFOLDER=" + dir_.path() + "/nowhere\n" + "[ALARM_BAT]\nPROCESS=" + dir_.path() + "\nARGS=ALARM_BAT\n" +
          "[WARNING_TEMP]\nPROCESS=" + file + "\nARGS=WARNING_TEMP\n" + "[WARNING_POWER]\nPROCESS=" + RECORDER_BINARY +
          "\nARGS=WARNING_POWER\n" + "[WARNING_BAT]\nPROCESS=no-such-program-anywhere\nARGS=WARNING_BAT\n";
    EXPECT_EQ(Started(Run(ini, kAllWords)), Sections{"WARNING_POWER"});
}

// Bare names beside the launcher first, then on PATH, never in the working
// folder; relative paths from the folder the launcher was started in.
TEST_F(Launcher, ProgramSearchBesideTheLauncherThenPathNeverTheWorkingFolder) {
    const std::string bin = dir_.path() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    CopyExecutable(RECORDER_BINARY, bin + "/qm-recorder");
    CopyExecutable(RECORDER_BINARY, home_ + "/beside-recorder");
    CopyExecutable(RECORDER_BINARY, cwd_ + "/cwd-recorder");
    CopyExecutable(RECORDER_BINARY, cwd_ + "/local-recorder");
    const std::string work = dir_.path() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    std::string ini =
        "[ALARM_SMART]\nPROCESS=qm-recorder\nARGS=ALARM_SMART\n"
        "[ALARM_TEMP]\nPROCESS=./local-recorder\nARGS=ALARM_TEMP\nWORKFOLDER=" +
        work +
        "\n"
        "[ALARM_VOLT]\nPROCESS=beside-recorder\nARGS=ALARM_VOLT\n"
        "[ALARM_BAT]\nPROCESS=cwd-recorder\nARGS=ALARM_BAT\n";
    setenv("PATH", (bin + "::.:" + oldPath).c_str(), 1);  // empty and relative entries are not searched
    std::vector<Record> records = Run(ini, {"2D", "0"});
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Started(records), (Sections{"ALARM_SMART", "ALARM_TEMP", "ALARM_VOLT"}));
    for (const Record &r : records) {
        if (r.args[1] == "ALARM_TEMP") {
            EXPECT_EQ(r.cwd, work);
        }
    }
}

TEST_F(Launcher, ReturnsWhileAStartedProgramStillRuns) {
    WriteFile(home_ + "/Quillmet.INI", AllEvents(" --linger"));
    ASSERT_EQ(RunProgram(home_ + "/quillmet", {"20", "0"}, LaunchOptions{cwd_, false, false, ""}), 0);
    // The launcher has ended; the recorder waits for the release file that
    // only this test writes, so it cannot have finished yet.
    std::vector<Record> records = AwaitRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].finished);
    WriteFile(records_ + "/release", "");
    ReapDescendants();
    EXPECT_TRUE(ReadRecords(records_)[0].finished);
}

// Whatever the configuration, the folder and the tail hold: the launcher
// returns 0, starts only the valid configured actions, and a bad event never
// keeps the others from starting.
TEST_F(Launcher, HostileConfigurationsAndStarts) {
    const std::string ini = home_ + "/Quillmet.INI";
    const std::string valid = AllEvents();
    const Sections all = kAll;
    auto section = [](const std::string &name, const std::string &body) { return "[" + name + "]\n" + body + "\n"; };
    auto recorder = [](const std::string &args) { return std::string("PROCESS=") + RECORDER_BINARY + "\nARGS=" + args; };

    // Program files that cannot start, for the rows that need them.
    const std::string folder = dir_.path() + "/a-folder", plain = dir_.path() + "/not-executable";
    const std::string script = dir_.path() + "/no-interpreter-line", file = dir_.path() + "/a-file";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteFile(plain, "#!/bin/sh\nexit 0\n");
    CopyExecutable(plain, script);
    WriteFile(script, "echo started\n");
    WriteFile(file, "");

    std::string junk;
    unsigned seed = 12345;
    for (int i = 0; i < 65536; ++i) junk += static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    std::string filler;
    for (int i = 0; filler.size() < 100u * 1024 * 1024; ++i) {
        filler += "[FILLER_" + std::to_string(i) + "]\nPROCESS=" + std::string(1000, 'p') + "\nARGS=" + std::string(1000, 'a') +
                  "\nWORKFOLDER=" + std::string(1000, 'w') + "\n";
    }
    std::string withNuls = std::string("\0\0; junk\0\n", 10);
    for (const std::string &name : kSections) {
        withNuls += "[" + name + "]\n" + std::string("JUNK=\0\0\1\n", 9) + "PROCESS=" + RECORDER_BINARY + std::string("\0ignored", 8) +
                    "\nARGS=" + name + "\n";
    }
    std::string longHome = dir_.path();
    while (longHome.size() < 280) {
        longHome += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0755), 0);
    }
    CopyExecutable(QUILLMET_BINARY, longHome + "/quillmet");
    WriteFile(longHome + "/Quillmet.INI", valid);
    const std::string longName = dir_.path() + "/n";
    ASSERT_EQ(mkdir(longName.c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, longName + "/" + std::string(250, 'q'));

    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::vector<std::string> tail;
        Sections expected;
        bool closeStandardFiles;
        std::string launcher;
        std::string limits;  // ulimit options the launcher runs under
    };
    const std::vector<std::string> allSet = kAllWords;
    const Case cases[] = {
        {"missing", [&] { unlink(ini.c_str()); }, allSet, {}, false, "", ""},
        {"empty", [&] { WriteFile(ini, ""); }, allSet, {}, false, "", ""},
        {"a folder",
         [&] {
             unlink(ini.c_str());
             mkdir(ini.c_str(), 0755);
         },
         allSet,
         {},
         false,
         "",
         ""},
        {"a FIFO",
         [&] {
             rmdir(ini.c_str());
             mkfifo(ini.c_str(), 0644);
         },
         allSet,
         {},
         false,
         "",
         ""},
        {"binary junk",
         [&] {
             unlink(ini.c_str());
             WriteFile(ini, junk);
         },
         allSet,
         {},
         false,
         "",
         ""},
        {"junk around the sections", [&] { WriteFile(ini, junk + "\n" + valid + junk); }, allSet, all, false, "", ""},
        {"100 MB", [&] { WriteFile(ini, filler + valid); }, allSet, all, false, "", ""},
        {"a 10 MB line first", [&] { WriteFile(ini, std::string(10 << 20, 'x') + "\n" + valid); }, allSet, all, false, "", ""},
        {"no newline at the end", [&] { WriteFile(ini, valid.substr(0, valid.size() - 1)); }, allSet, all, false, "", ""},
        {"NUL bytes", [&] { WriteFile(ini, withNuls); }, allSet, all, false, "", ""},
        {"launcher folder over 259 characters", [] {}, allSet, {}, false, longHome + "/quillmet", ""},
        {"tail of 100,000 characters",
         [&] { WriteFile(ini, valid); },
         {"20", "4", std::string(100000, 'x')},
         {"ALARM_BAT", "WARNING_TEMP"},
         false,
         "",
         ""},
        {"word of 100,000 digits",
         [&] { WriteFile(ini, valid); },
         {std::string(99992, 'f') + "00000001", "0"},
         {"ALARM_SMART"},
         false,
         "",
         ""},
        {"programs that cannot start",
         [&] {
             WriteFile(ini, section("ALARM_SMART", "PROCESS=" + folder + "\nARGS=ALARM_SMART") +
                                section("ALARM_TEMP", "PROCESS=" + plain + "\nARGS=ALARM_TEMP") +
                                section("ALARM_VOLT", "PROCESS=" + script + "\nARGS=ALARM_VOLT") +
                                section("ALARM_BAT", recorder("ALARM_BAT") + "\nWORKFOLDER=" + file) +
                                section("WARNING_TEMP", recorder("WARNING_TEMP")) + section("WARNING_POWER", recorder("WARNING_POWER")) +
                                section("WARNING_BAT", recorder("WARNING_BAT")));
         },
         allSet,
         {"WARNING_TEMP", "WARNING_POWER", "WARNING_BAT"},
         false,
         "",
         ""},
        {"all but one fail",
         [&] {
             WriteFile(ini, section("ALARM_SMART", "PROCESS=" + dir_.path() + "/missing\nARGS=ALARM_SMART") +
                                section("ALARM_TEMP", std::string("ARGS=") + RECORDER_BINARY + " ALARM_TEMP") +
                                section("ALARM_VOLT", "PROCESS=no-such-program-on-path\nARGS=ALARM_VOLT") +
                                section("ALARM_BAT", recorder("ALARM_BAT") + "\nWORKFOLDER=" + dir_.path() + "/none") +
                                section("WARNING_TEMP", "PROCESS=\"" + std::string(RECORDER_BINARY) + " WARNING_TEMP") +
                                section("WARNING_POWER", "PROCESS=./" + std::string(300, 'r')) +
                                section("WARNING_BAT", recorder("WARNING_BAT")));
         },
         allSet,
         {"WARNING_BAT"},
         false,
         "",
         ""},
        {"standard files closed", [&] { WriteFile(ini, valid); }, allSet, all, true, "", ""},
        {"a 32 KiB stack", [&] { WriteFile(ini, valid); }, allSet, all, false, "", "-s 32"},
        // One descriptor beyond the standard files: the configuration's is
        // closed before the first start, and the start's set-up needs none.
        {"four descriptors at most", [&] { WriteFile(ini, valid); }, allSet, all, false, "", "-S -n 4"},

        {"a launcher's name of 250 characters", [&] { WriteFile(longName + "/Quillmet.INI", valid); }, allSet, all, false,
         longName + "/" + std::string(250, 'q'), ""},
    };
    std::vector<Case> rows(std::begin(cases), std::end(cases));
    // Only a static launcher starts with three descriptors (a dynamic one
    // cannot open its libraries). None is left to read the configuration
    // with; what counts is that the launcher starts and ends well.
    if (QUILLMET_STATIC_LAUNCHER) {
        rows.push_back({"three descriptors at most", [&] { WriteFile(ini, valid); }, allSet, {}, false, "", "-n 3"});
        // Standard files closed: the configuration is read as descriptor 0,
        // and no descriptor beyond 2 is open to be closed for the start. The
        // recorder, linked static, needs no file to start.
        rows.push_back({"standard files closed and three descriptors at most",
                        [&] {
                            std::string ini3;
                            for (const std::string &name : kSections) {
                                ini3 += section(name, "PROCESS=" + std::string(RECORDER_STATIC_BINARY) + "\nARGS=" + name);
                            }
                            WriteFile(ini, ini3);
                        },
                        allSet, all, true, "", "-S -n 3"});
    }
    for (const Case &c : rows) {
        SCOPED_TRACE(c.name);
        c.prepare();
        LaunchOptions options;
        options.closeStandardFiles = c.closeStandardFiles;
        std::vector<Record> records = RunAsItStands(c.tail, options, c.launcher, c.limits);
        EXPECT_EQ(Started(records), c.expected);
        for (const Record &r : records) EXPECT_EQ(r.fds, "0,1,2");
    }
}

// A caller that reads the launcher's output through a pipe gets its answer
// when the launcher ends, not when the program it started does.
TEST_F(Launcher, ACallerThatCapturesTheOutputDoesNotWait) {
    WriteFile(home_ + "/Quillmet.INI", AllEvents(" --linger"));
    std::string output;
    auto start = std::chrono::steady_clock::now();
    int status = CommandOutput("'" + home_ + "/quillmet' 20 0", output);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 30.0) << "the caller waited for the started program";
    std::vector<Record> records = AwaitRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].finished);
    EXPECT_EQ(records[0].stdio, "/dev/null,/dev/null,/dev/null");
    WriteFile(records_ + "/release", "");
    ReapDescendants();
}

// The record of what ran, read back as quillmet-check reads it.
class EventLog : public Launcher {
  protected:
    void SetUp() override {
        Launcher::SetUp();
        log_ = dir_.path() + "/logs/quillmet.log";
        ASSERT_EQ(mkdir((dir_.path() + "/logs").c_str(), 0755), 0);
    }

    std::string WithLog(const std::string &log, const std::string &events) { return "[Quillmet]\nLOG=" + log + "\n" + events; }

    // Every line of the log (and of its older file first), each one a whole
    // record.
    std::vector<RecordFields> Lines(const std::string &log) {
        std::vector<RecordFields> records;
        for (const std::string &path : {log + ".1", log}) {
            std::string text = ReadFileText(path);
            EXPECT_TRUE(text.empty() || text.back() == '\n') << "a torn last line in " << path;
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
                RecordFields fields;
                EXPECT_TRUE(ParseRecordLine(text.substr(at, end - at), fields)) << text.substr(at, end - at);
                records.push_back(fields);
            }
        }
        return records;
    }

    // Runs count launchers at once with every event set.
    void Storm(int count, const std::string &launcher) {
        std::string output;
        ASSERT_EQ(CommandOutput("for i in $(seq " + std::to_string(count) + "); do '" + launcher + "' " + kAllWords[0] + " " +
                                    kAllWords[1] + " & done; wait",
                                output),
                  0);
    }

    std::string log_;
};

TEST_F(EventLog, EveryHandledEventLeavesOneLineThatSaysWhatHappened) {
    const std::string ini = WithLog(log_, "[ALARM_SMART]\nPROCESS=" + std::string(RECORDER_BINARY) + "\nARGS=ALARM_SMART \"two words\"\n" +
                                              "[ALARM_TEMP]\nPROCESS=" + dir_.path() + "/missing\n" +
                                              "[WARNING_TEMP]\nPROCESS=/bin/true\nWORKFOLDER=" + dir_.path() + "/nowhere\n");
    std::vector<Record> started = Run(ini, {"5", "4"});
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].fds, "0,1,2") << "the log's descriptor reached the started program";
    std::vector<RecordFields> lines = Lines(log_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["event"], "ALARM_SMART");
    EXPECT_EQ(lines[0]["outcome"], "started");
    EXPECT_EQ(lines[0]["pid"], std::to_string(started[0].pid));
    EXPECT_EQ(lines[0]["command"], std::string(RECORDER_BINARY) + " ALARM_SMART \"two words\"");
    EXPECT_EQ(lines[0]["alarm"], "0x00000005");
    EXPECT_EQ(lines[0]["warning"], "0x00000004");
    EXPECT_EQ(lines[1]["reason"], kReasonNoProgram);
    EXPECT_EQ(lines[2]["event"], "WARNING_TEMP");
    EXPECT_EQ(lines[2]["reason"], kReasonNoFolder);
    for (const RecordFields &line : lines) {
        EXPECT_EQ(line.at("launcher"), lines[0].at("launcher"));
        EXPECT_EQ(line.at("time").size(), 25u) << line.at("time");
    }
    struct stat info;
    ASSERT_EQ(stat(log_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The next run appends, and an unconfigured event says so; a call that
    // sets no event, or gives no word, leaves its words and event=none.
    Run(ini, {"0", "10"});
    Run(ini, {"12", "CB"});
    Run(ini, {"power", "back"});
    lines = Lines(log_);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3]["reason"], kReasonNotConfigured);
    for (size_t i : {4, 5}) {
        EXPECT_EQ(lines[i]["event"], "none");
        EXPECT_EQ(lines[i].count("outcome"), 0u);
    }
    EXPECT_EQ(lines[4]["alarm"], "0x00000012");
    EXPECT_EQ(lines[4]["warning"], "0x000000CB");
    EXPECT_EQ(lines[5]["alarm"], "0x00000000");
    // A notification that would drive the terminal of whoever reads the
    // file (C1 controls as characters and as a byte, an override, the line
    // and paragraph separators) reaches it escaped, and reads back whole.
    const std::string terminal =
        "nut:\xC2\x9B"
        "2J\x9B"
        "2J\xC2\x85\xE2\x80\xAE\xE2\x80\xA8\xE2\x80\xA9";
    setenv(kNotificationVariable, terminal.c_str(), 1);
    Run(ini, {"0", "0"});
    unsetenv(kNotificationVariable);
    lines = Lines(log_);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6]["notification"], terminal);
    const std::string text = ReadFileText(log_);
    for (const char *raw : {"\x9B", "\x85", "\xE2\x80\xAE", "\xE2\x80\xA8", "\xE2\x80\xA9"}) EXPECT_EQ(text.find(raw), std::string::npos);
}

// A value over 259 characters is cut there and its action still starts
// with what is left; the record names each value so cut, and only those.
TEST_F(EventLog, TheRecordNamesEachValueCutAt259) {
    const std::string recorder = RECORDER_BINARY, word = "ALARM_BAT ";
    const std::string fits(kValueSize - 1 - word.size(), 'a');
    const struct {
        const char *name;
        std::string values;
        std::string cut;  // empty: no cut= field
        std::string lastArgument;
    } cases[] = {
        {"ARGS of 259", "PROCESS=" + recorder + "\nARGS=" + word + fits + "\n", "", fits},
        {"ARGS of 260", "PROCESS=" + recorder + "\nARGS=" + word + fits + "b\n", "ARGS", fits},
        {"ARGS far over", "PROCESS=" + recorder + "\nARGS=" + word + fits + std::string(400, 'c') + "\n", "ARGS", fits},
        {"PROCESS and WORKFOLDER over", "PROCESS=/" + std::string(300, 'p') + "\nWORKFOLDER=/" + std::string(260, 'w') + "\n",
         "PROCESS+WORKFOLDER", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Record> started = Run(WithLog(log_, "[ALARM_BAT]\n" + c.values), {"20", "0"});
        const std::vector<RecordFields> lines = Lines(log_);
        ASSERT_FALSE(lines.empty());
        const RecordFields &last = lines.back();
        EXPECT_EQ(last.count("cut") ? last.at("cut") : "", c.cut);
        ASSERT_EQ(started.size(), c.lastArgument.empty() ? 0u : 1u);
        if (!started.empty()) {
            EXPECT_EQ(started[0].args.back(), c.lastArgument);
        }
    }
}

// Without LOG the launcher opens nothing for writing and connects to nothing.
TEST_F(EventLog, WithoutLogNothingIsWrittenAnywhere) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    WriteFile(home_ + "/Quillmet.INI", AllEvents());
    const std::string trace = dir_.path() + "/trace";
    // A sanitizer build's leak check cannot run under ptrace; its other
    // opens only read.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const int status = RunProgram(
        "/usr/bin/strace",
        {"-qq", "-o", trace, "-e", "trace=open,openat,creat,socket,connect", home_ + "/quillmet", AllEventWords()[0], AllEventWords()[1]},
        LaunchOptions{cwd_, false, false, ""});
    unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(status, 0);
    ReapDescendants();
    ClearRecords(records_);
    const std::string calls = ReadFileText(trace);
    EXPECT_NE(calls.find("Quillmet.INI"), std::string::npos) << "the trace shows nothing: " << calls;
    for (const char *sign : {"O_WRONLY", "O_RDWR", "O_CREAT", "creat(", "socket(", "connect("}) {
        EXPECT_EQ(calls.find(sign), std::string::npos) << sign << " in\n" << calls;
    }
}

TEST_F(EventLog, AStormOfLaunchersLosesNoLineAndTearsNone) {
    std::string events;
    for (const std::string &section : kSections) events += "[" + section + "]\nPROCESS=/bin/true\nARGS=" + std::string(150, 'x') + "\n";
    WriteFile(home_ + "/Quillmet.INI", WithLog(log_, events));
    Storm(60, home_ + "/quillmet");
    ReapDescendants();
    std::map<std::string, int> perLauncher;
    for (const RecordFields &line : Lines(log_)) {
        EXPECT_EQ(line.at("outcome"), "started");
        ++perLauncher[line.at("launcher")];
    }
    EXPECT_EQ(perLauncher.size(), 60u);
    for (const auto &[launcher, count] : perLauncher) EXPECT_EQ(static_cast<size_t>(count), kSections.size()) << launcher;
}

// A launcher built with a 64 KiB bound: a storm that crosses it moves the
// file aside once, and every line is in the one file or the other.
TEST_F(EventLog, TheMoveAtTheSizeBoundLosesNoLine) {
    std::string events;
    for (const std::string &section : kSections) events += "[" + section + "]\nPROCESS=/bin/true\nARGS=" + std::string(20, 'x') + "\n";
    CopyExecutable(QUILLMET_SMALL_LOG_BINARY, home_ + "/quillmet");
    WriteFile(home_ + "/Quillmet.INI", WithLog(log_, events));
    std::string filler;
    for (int i = 0; filler.size() < 60 * 1024; ++i)
        filler += "time=2000-01-01T00:00:00+00:00 event=FILLER outcome=started pid=" + std::to_string(i) + "\n";
    WriteFile(log_, filler);
    Storm(30, home_ + "/quillmet");
    ReapDescendants();
    // About 36 KiB of records: the bound is crossed once.
    ASSERT_EQ(access((log_ + ".1").c_str(), F_OK), 0) << "the storm did not cross the bound: the test shows nothing";
    std::map<std::string, int> perLauncher;
    int fillers = 0;
    for (const RecordFields &line : Lines(log_)) {
        if (line.at("event") == "FILLER")
            ++fillers;
        else
            ++perLauncher[line.at("launcher")];
    }
    EXPECT_EQ(fillers, static_cast<int>(std::count(filler.begin(), filler.end(), '\n')));
    EXPECT_EQ(perLauncher.size(), 30u);
    for (const auto &[launcher, count] : perLauncher) EXPECT_EQ(static_cast<size_t>(count), kSections.size()) << launcher;
}

// The system log's socket, bound by the test where none exists, so that
// what the launcher says there can be read; ok is false where it cannot be.
// It is read as a system log reads it, as the messages come: the socket
// queues only net.unix.max_dgram_qlen of them (10 by default), fewer than
// two runs' lines. Hold stops the reading, as a system log that lags.
// The tests that bind /dev/log take turns on a lock of their own, across
// ctest's processes: one that found it bound by another would skip.
struct SystemLogCapture {
    int turn = -1, fd = -1;
    std::atomic<bool> held{false}, done{false};
    std::mutex mutex;
    std::vector<std::string> received;
    std::thread reader;
    SystemLogCapture() {
        turn = open("/tmp/quillmet-tests-dev-log.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (turn >= 0) flock(turn, LOCK_EX);
        struct stat info;
        if (lstat("/dev/log", &info) == 0) return;
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address = SocketAddress();
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0) reader = std::thread([this] { Read(); });
    }
    ~SystemLogCapture() {
        if (fd >= 0) {
            done = true;
            reader.join();
            close(fd);
            unlink("/dev/log");
        }
        if (turn >= 0) close(turn);
    }
    static sockaddr_un SocketAddress() {
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, "/dev/log");
        return address;
    }
    bool ok() const { return fd >= 0; }
    void Read() {
        while (!done) {
            struct pollfd in = {fd, POLLIN, 0};
            if (held || poll(&in, 1, 20) <= 0) {
                usleep(5000);
                continue;
            }
            Drain(true);
        }
    }
    // Once it returns, the reader takes nothing until Release.
    void Hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void Release() { held = false; }
    // What the socket holds, into received; the reader takes nothing while
    // held.
    void Drain(bool byReader = false) {
        std::lock_guard<std::mutex> lock(mutex);
        if (byReader && held) return;
        char buffer[8192];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) received.emplace_back(buffer, got);
    }
    // The messages received so far that hold token; the others are dropped.
    std::vector<std::string> Take(const std::string &token) {
        if (fd < 0) return {};
        Drain();
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> messages;
        for (const std::string &m : received) {
            if (m.find(token) != std::string::npos) messages.push_back(m);
        }
        received.clear();
        return messages;
    }
};

// A log that cannot be written is skipped: every action still starts, the
// launcher is done at once, what the path names is left as it was, and the
// system log says how many lines were lost and why.
TEST_F(EventLog, ALogThatCannotBeWrittenHarmsNoAction) {
    const std::string d = dir_.path(), target = d + "/target";
    WriteFile(target, "untouched\n");
    ASSERT_EQ(symlink(target.c_str(), (d + "/link.log").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo.log").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((d + "/folder.log").c_str(), 0755), 0);
    // A folder on the way that another user made a link to one of root's.
    ASSERT_EQ(mkdir((d + "/rootdir").c_str(), 0755), 0);
    ASSERT_EQ(symlink((d + "/rootdir").c_str(), (d + "/qlogs").c_str()), 0);
    // Another user's file: they could forge or erase the record.
    WriteFile(d + "/theirs.log", "theirs\n");
    ASSERT_EQ(chown((d + "/theirs.log").c_str(), 12345, 12345), 0);
    // Another account's folder on the way: it could move the log away and
    // put a forged one in its place.
    ASSERT_EQ(mkdir((d + "/their-folder").c_str(), 0755), 0);
    ASSERT_EQ(chown((d + "/their-folder").c_str(), 12345, 12345), 0);
    const struct {
        const char *name;
        std::string log;
    } cases[] = {
        {"missing folder", d + "/no/such/folder/quillmet.log"},
        {"a FIFO without a reader", d + "/fifo.log"},
        {"a folder", d + "/folder.log"},
        {"a device", "/dev/full"},
        {"a link", d + "/link.log"},
        {"a link in the folder's path", d + "/qlogs/q.log"},
        {"another user's file", d + "/theirs.log"},
        {"another account's folder on the way", d + "/their-folder/q.log"},
    };
    SystemLogCapture systemLog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Started(Run(WithLog(c.log, AllEvents()), kAllWords)), kAll);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
        if (!systemLog.ok()) continue;
        const std::vector<std::string> notes = systemLog.Take(c.log);
        ASSERT_EQ(notes.size(), 1u) << "no note of the lost lines in the system log";
        EXPECT_NE(notes[0].find("record lost: " + std::to_string(kSections.size()) + " lines not written to " + c.log + ": "),
                  std::string::npos)
            << notes[0];
    }
    if (!systemLog.ok()) std::cout << "[ SKIPPED  ] the notes: /dev/log exists or cannot be bound here\n";
    EXPECT_NE(access((d + "/their-folder/q.log").c_str(), F_OK), 0) << "the log was made in another account's folder";
    EXPECT_EQ(ReadFileText(target), "untouched\n");
    EXPECT_EQ(ReadFileText(d + "/theirs.log"), "theirs\n");
    EXPECT_NE(access((d + "/no").c_str(), F_OK), 0) << "the log's folder was made";
    EXPECT_NE(access((d + "/rootdir/q.log").c_str(), F_OK), 0) << "the log was made through the link";
}

// What befalls the caller or the log's readers loses no line of the
// record: a kill of the caller's process group right after the launcher
// returned (a service stopped, a timeout wrapper), a reader of another
// account holding a shared lock on the log, and an account at its process
// limit, where no writer process can be made.
TEST_F(EventLog, NoKillNorReaderNorProcessLimitLosesALine) {
    const std::string d = dir_.path(), launcher = home_ + "/quillmet";
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(chmod((d + "/logs").c_str(), 0777), 0);
    ASSERT_EQ(chmod(records_.c_str(), 0777), 0);
    const std::string words = kAllWords[0] + " " + kAllWords[1];
    std::string holder;  // the reader's process group, ended after each row
    const int runs = 10;
    struct Case {
        const char *name;
        std::function<void()> before;
        std::string runs;  // a shell command that runs the launcher
        size_t total;      // the lines they leave in all
    };
    std::vector<Case> cases = {
        {"the caller's group killed once the launcher returned", [] {},
         "for i in $(seq " + std::to_string(runs) + "); do setsid -w sh -c \"'" + launcher + "' " + words +
             "; kill -9 -\\$\\$\"; done; true",
         kSections.size() * runs},
        {"a reader of another account holds flock -s on the log",
         [&] {
             WriteFile(log_, "");
             ASSERT_EQ(chmod(log_.c_str(), 0644), 0);
             const std::string ready = d + "/logs/ready";
             std::string out;
             ASSERT_EQ(CommandOutput("setsid setpriv --reuid=12345 --regid=12345 --clear-groups flock -s '" + log_ + "' sh -c 'touch " +
                                         ready + "; sleep 600' >/dev/null 2>&1 & echo $!",
                                     out),
                       0);
             holder = out.substr(0, out.find('\n'));
             for (int tries = 0; tries < 3000 && access(ready.c_str(), F_OK) != 0; ++tries) usleep(10000);
             ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the reader could not take its lock: the test shows nothing";
             unlink(ready.c_str());
         },
         "for i in $(seq " + std::to_string(runs) + "); do '" + launcher + "' " + words + "; done", kSections.size() * runs},
        // The writer waits for the record's lock, held past the time bound
        // below by another writer of the account's: the caller, reading a
        // pipe the launcher holds as descriptor 3, is not held with it.
        {"a caller reading a pipe on descriptor 3 while the record's lock is held",
         [&] {
             const std::string lock = log_ + ".lock";
             WriteFile(lock, "");
             ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
             std::string out;
             ASSERT_EQ(CommandOutput("setsid flock '" + lock + "' sleep 35 >/dev/null 2>&1 & echo $!", out), 0);
             holder = out.substr(0, out.find('\n'));
             int tries = 0;
             while (tries++ < 3000 && CommandOutput("flock -n '" + lock + "' true", out) == 0) usleep(10000);
             ASSERT_LT(tries, 3000) << "the lock was not taken: the test shows nothing";
         },
         "'" + launcher + "' " + words + " 3>&1 >/dev/null 2>&1 | cat", kSections.size()},
        // Two processes of the account's: the launcher and the action it
        // started, which lingers; no third can be made. The action comes
        // first: the writer made before it gives up its place.
        {"the account at its process limit",
         [&] {
             std::string out;
             ASSERT_NE(CommandOutput(
                           "prlimit --nproc=1 setpriv --reuid=30129 --regid=30129 --clear-groups sh -c '/bin/true; /bin/true' 2>&1", out),
                       0)
                 << "the process limit does not hold here: the test shows nothing";
             // The account runs its action from a folder it may enter, wherever the build lies.
             CopyExecutable(RECORDER_BINARY, home_ + "/recorder");
             WriteFile(home_ + "/Quillmet.INI", WithLog(log_, "[ALARM_BAT]\nPROCESS=" + home_ + "/recorder\nARGS=ALARM_BAT --linger\n"));
         },
         // A sanitizer build's leak check needs a process of its own at the
         // end, which the limit forbids.
         "ASAN_OPTIONS=detect_leaks=0 prlimit --nproc=2 setpriv --reuid=30129 --regid=30129 --clear-groups '" + launcher + "' 20 0", 1},
    };
    // The standard files closed and no descriptor beyond them: the writer
    // has those three to write with, the configuration's long closed. Only
    // a static launcher and action start with none open.
    if (QUILLMET_STATIC_LAUNCHER) {
        cases.push_back({"three descriptors, the standard files closed",
                         [&] {
                             std::string events;
                             for (const std::string &name : kSections)
                                 events += "[" + name + "]\nPROCESS=" + RECORDER_STATIC_BINARY + "\nARGS=" + name + "\n";
                             WriteFile(home_ + "/Quillmet.INI", WithLog(log_, events));
                         },
                         "for i in $(seq " + std::to_string(runs) + "); do (exec <&- >&- 2>&-; ulimit -S -n 3 && exec '" + launcher + "' " +
                             words + "); done",
                         kSections.size() * runs});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(CommandOutput("rm -f '" + log_ + "' '" + log_ + ".lock'", out), 0);
        WriteFile(home_ + "/Quillmet.INI", WithLog(log_, AllEvents()));
        c.before();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(CommandOutput("cd '" + cwd_ + "' && " + c.runs + " 2>&1", out), 0) << out;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0) << "the launcher waited";
        // Every line lands while the reader still holds its lock, within a
        // bound far above the work (a minute).
        const size_t expected = c.total;
        std::string text;
        for (int tries = 0; tries < 6000; ++tries) {
            text = ReadFileText(log_);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= expected) break;
            usleep(10000);
        }
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), expected) << text;
        if (!holder.empty()) {
            ASSERT_EQ(kill(-std::stoi(holder), SIGKILL), 0);
        }
        holder.clear();
        WriteFile(records_ + "/release", "");
        ReapDescendants();
        ClearRecords(records_);
        unlink((records_ + "/release").c_str());
        const std::vector<RecordFields> lines = Lines(log_);
        EXPECT_EQ(lines.size(), expected);
        for (const RecordFields &line : lines) EXPECT_EQ(line.at("outcome"), "started") << line.at("event");
    }
}

// The smallest stack limit /bin/true runs with (in steps of 4 KiB, twenty
// runs each: where the stack begins varies from run to run): the launcher
// starts every event there and records them, run after run.
TEST_F(EventLog, RunsOnTheSmallestStackThatTrueRunsOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's run-time needs a stack of its own beyond the launcher's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a sanitizer's run-time needs a stack of its own beyond the launcher's";
#endif
#endif
    int kib = 8;
    for (;; kib += 4) {
        ASSERT_LE(kib, 64) << "/bin/true does not run on 64 KiB";
        int ran = 0;
        std::string out;
        for (int i = 0; i < 20; ++i) ran += CommandOutput("ulimit -s " + std::to_string(kib) + " && exec /bin/true 2>&1", out) == 0;
        if (ran == 20) break;
    }
    // /bin/true as every action: the recorder itself needs more stack.
    std::string events;
    for (const std::string &section : kSections) events += "[" + section + "]\nPROCESS=/bin/true\n";
    WriteFile(home_ + "/Quillmet.INI", WithLog(log_, events));
    const int runs = 10;
    for (int run = 0; run < runs; ++run) RunAsItStands(kAllWords, {}, "", "-s " + std::to_string(kib));
    const std::vector<RecordFields> lines = Lines(log_);
    EXPECT_EQ(lines.size(), kSections.size() * runs) << "at " << kib << " KiB";
    for (const RecordFields &line : lines) EXPECT_EQ(line.at("outcome"), "started") << line.at("event");
}

// Launchers killed with their process group at random moments, from their
// beginning to the end of a whole run as it goes here (25 ms at least),
// during a start included: every action that started has its line, whole
// and once, in a file and in the system log (bound by the test where there
// is none).
TEST_F(EventLog, EveryActionThatStartedHasItsLineWhateverKillsTheLauncher) {
    const std::string launcher = home_ + "/quillmet", token = dir_.path().substr(dir_.path().rfind('/') + 1);
    SystemLogCapture systemLog;
    for (const std::string &log : {log_, std::string("syslog")}) {
        SCOPED_TRACE(log);
        if (log == "syslog" && !systemLog.ok()) {
            std::cout << "[ SKIPPED  ] the system log: /dev/log exists or cannot be bound here\n";
            continue;
        }
        WriteFile(home_ + "/Quillmet.INI", WithLog(log, AllEvents(" " + token)));
        std::vector<RecordFields> lines;
        auto start = [&] {
            const pid_t pid = fork();
            if (pid == 0) {
                setpgid(0, 0);
                if (chdir(cwd_.c_str()) == 0)
                    execl(launcher.c_str(), launcher.c_str(), kAllWords[0].c_str(), kAllWords[1].c_str(), nullptr);
                _exit(127);
            }
            if (pid > 0) setpgid(pid, pid);
            return pid;
        };
        // A sanitizer's build or a loaded machine takes far longer than
        // 25 ms to its first start: the moments span the median of five
        // whole runs, whose lines and actions are then put away.
        std::vector<long long> runs;
        for (int i = 0; i < 5; ++i) {
            const auto begun = std::chrono::steady_clock::now();
            const pid_t pid = start();
            ASSERT_GE(pid, 0);
            waitpid(pid, nullptr, 0);
            runs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count());
        }
        std::sort(runs.begin(), runs.end());
        const long long runMicroseconds = std::max<long long>(25000, runs[runs.size() / 2]);
        ReapDescendants();
        ClearRecords(records_);
        unlink(log_.c_str());
        systemLog.Take(token);
        std::mt19937 random(34);
        std::uniform_int_distribution<long long> moment(0, runMicroseconds);
        const int launchers = 150;
        for (int i = 0; i < launchers; ++i) {
            const pid_t pid = start();
            ASSERT_GE(pid, 0);
            usleep(static_cast<useconds_t>(moment(random)));
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Every writer has ended here: what it sent is in the capture.
        ReapDescendants();
        for (const std::string &m : systemLog.Take(token)) {
            RecordFields fields;
            EXPECT_TRUE(ParseRecordLine(m.substr(m.find("]: ") + 3), fields)) << m;
            lines.push_back(fields);
        }
        if (log != "syslog") lines = Lines(log_);  // each line whole, or it fails
        std::map<std::string, int> pids;           // of the started lines
        for (const RecordFields &line : lines) {
            if (line.count("pid")) ++pids[line.at("pid")];
        }
        const std::vector<Record> started = ReadRecords(records_);
        ClearRecords(records_);
        ASSERT_GT(started.size(), 0u);
        ASSERT_LT(started.size(), kSections.size() * launchers)
            << "no launcher was killed while it started actions: the test shows nothing";
        for (const Record &r : started) {
            EXPECT_EQ(pids[std::to_string(r.pid)], 1) << "the line of process " << r.pid << " (" << r.args[1] << ")";
        }
        EXPECT_EQ(pids.size(), started.size());
        std::cout << "[          ] " << started.size() << " of " << kSections.size() * launchers << " actions started, kills within "
                  << runMicroseconds / 1000 << " ms\n";
    }
}

// A system log that lags, its socket's queue full when the launcher ends:
// the launcher returns at once all the same, and so does a caller that
// reads a pipe the launcher holds as descriptor 3 (a monitor's shell, a
// test harness), to its end; the writer waits for room rather than lose a
// line.
TEST_F(EventLog, ASystemLogThatLagsLosesNoLine) {
    const std::string token = dir_.path().substr(dir_.path().rfind('/') + 1);
    SystemLogCapture systemLog;
    if (!systemLog.ok()) GTEST_SKIP() << "/dev/log exists or cannot be bound here";
    systemLog.Hold();
    const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const struct sockaddr_un address = SystemLogCapture::SocketAddress();
    ASSERT_EQ(connect(filler, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    int queued = 0;
    while (send(filler, "filler", 6, 0) == 6) ++queued;
    close(filler);
    ASSERT_GT(queued, 0) << "the socket took no message: the test shows nothing";
    WriteFile(home_ + "/Quillmet.INI", "[Quillmet]\nLOG=syslog\n" + AllEvents(" " + token));
    const auto start = std::chrono::steady_clock::now();
    std::string output;
    EXPECT_EQ(CommandOutput("cd '" + cwd_ + "' && '" + home_ + "/quillmet' " + kAllWords[0] + " " + kAllWords[1] +
                                " 3>&1 >/dev/null 2>&1; echo ended",
                            output),
              0);
    EXPECT_EQ(output, "ended\n");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0)
        << "the caller waited for the record's writer";
    // A writer that gave up has ended within the second; one that waits
    // for room has not.
    for (int tries = 0; tries < 100 && waitpid(-1, nullptr, WNOHANG) >= 0; ++tries) usleep(10000);
    systemLog.Release();
    ReapDescendants();
    std::map<std::string, int> pids;
    for (const std::string &m : systemLog.Take(token)) {
        RecordFields fields;
        EXPECT_TRUE(ParseRecordLine(m.substr(m.find("]: ") + 3), fields)) << m;
        ++pids[fields["pid"]];
    }
    const std::vector<Record> started = ReadRecords(records_);
    ClearRecords(records_);
    ASSERT_EQ(started.size(), kSections.size());
    for (const Record &r : started)
        EXPECT_EQ(pids[std::to_string(r.pid)], 1) << "the line of process " << r.pid << " (" << r.args[1] << ")";
    EXPECT_EQ(pids.size(), started.size());
}

// quillmet-check reads as the launcher's record only a file the launcher
// would write: any other may be a forgery, and it says why.
TEST_F(EventLog, OnlyAFileTheLauncherWouldWriteIsReadAsItsRecord) {
    const std::string d = dir_.path(), line = "time=2026-12-17T08:00:00+00:00 launcher=1 event=ALARM_BAT outcome=started pid=2\n";
    ASSERT_EQ(mkdir((d + "/theirs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "/theirs/mine").c_str(), 0755), 0);
    ASSERT_EQ(chown((d + "/theirs").c_str(), 12345, 12345), 0);
    ASSERT_EQ(chown((d + "/theirs/mine").c_str(), 23456, 23456), 0);
    ASSERT_EQ(symlink((d + "/logs").c_str(), (d + "/linked").c_str()), 0);
    const struct {
        const char *name;
        std::string log;
        unsigned owner;   // of the file
        std::string why;  // a part of the reason, or empty when it is read
    } cases[] = {
        {"root's folders, root's file", d + "/logs/a.log", 0, ""},
        {"root's folders, the monitor's file", d + "/logs/b.log", 12345, ""},
        {"the monitor's folder, its file", d + "/theirs/c.log", 12345, ""},
        // No one account but root's owns them all: one of the two could
        // have forged it.
        {"folders of two accounts on the way", d + "/theirs/mine/d.log", 0, "folder " + d + "/theirs/mine belongs to uid 23456"},
        {"a file of one account in another's folder", d + "/theirs/e.log", 23456, "no regular file of root's or of the account"},
        {"a link on the way", d + "/linked/f.log", 0, "is a link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.log, line);
        ASSERT_EQ(lchown(c.log.c_str(), c.owner, c.owner), 0);
        const std::string why = WhyNotTheLaunchersLog(c.log);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(why.empty(), c.why.empty()) << why;
        EXPECT_EQ(LastRecords(c.log, 5).size(), why.empty() ? 1u : 0u);
        EXPECT_EQ(LastOfEachEvent(c.log).size(), why.empty() ? 1u : 0u);
    }
}

// The record's reason names the cause, for a launcher run as the monitor's
// own account (uid 12345 here): a folder it may not enter, a script whose
// interpreter is missing or whose #! line ends in CR, a missing folder, a
// file that is no program.
TEST_F(EventLog, EachReasonNamesTheCause) {
    const std::string d = dir_.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    ASSERT_EQ(chmod((d + "/logs").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((d + "/closed").c_str(), 0700), 0);
    for (const auto &[name, text] : {std::pair<std::string, std::string>("no-interpreter.sh", "#!/no/such/shell\necho hi\n"),
                                     std::pair<std::string, std::string>("crlf.sh", "#!/bin/sh\r\necho hi\r\n"),
                                     std::pair<std::string, std::string>("not-a-program", "just text\n")}) {
        WriteFile(d + "/" + name, text);
        ASSERT_EQ(chmod((d + "/" + name).c_str(), name == "not-a-program" ? 0644 : 0755), 0);
    }
    const struct {
        const char *section;
        std::string action;
        const char *reason;
    } cases[] = {
        {"ALARM_SMART", "PROCESS=/bin/true\nWORKFOLDER=" + d + "/closed", kReasonClosedFolder},
        {"ALARM_TEMP", "PROCESS=" + d + "/no-interpreter.sh", kReasonNoInterpreter},
        {"ALARM_VOLT", "PROCESS=" + d + "/crlf.sh", kReasonNoInterpreter},
        {"ALARM_BAT", "PROCESS=/bin/true\nWORKFOLDER=" + d + "/nowhere", kReasonNoFolder},
        {"WARNING_TEMP", "PROCESS=" + d + "/not-a-program", kReasonNotExecutable},
        {"WARNING_POWER", "PROCESS=" + d + "/missing", kReasonNoProgram},
    };
    std::string ini;
    for (const auto &c : cases) ini += "[" + std::string(c.section) + "]\n" + c.action + "\n";
    WriteFile(home_ + "/Quillmet.INI", WithLog(log_, ini));
    EXPECT_EQ(RunProgram("/usr/bin/setpriv",
                         {"--reuid=12345", "--regid=12345", "--clear-groups", home_ + "/quillmet", kAllWords[0], kAllWords[1]},
                         LaunchOptions{cwd_, false, false, ""}),
              0);
    ReapDescendants();
    std::map<std::string, std::string> reasons;
    for (const RecordFields &line : Lines(log_)) reasons[line.at("event")] = line.count("reason") ? line.at("reason") : line.at("outcome");
    for (const auto &c : cases) EXPECT_EQ(reasons[c.section], c.reason) << c.section;
}

// A file-size limit on the monitor (a service's LimitFSIZE=) and a log past
// it: every action still starts, and the launcher ends with 0.
TEST_F(EventLog, AFileSizeLimitHarmsNoAction) {
    WriteFile(log_, std::string(16 * 1024, 'x') + "\n");
    WriteFile(home_ + "/Quillmet.INI", WithLog(log_, AllEvents()));
    EXPECT_EQ(Started(RunAsItStands(kAllWords, {}, "", "-f 8")), kAll);
    EXPECT_EQ(ReadFileText(log_).size(), 16u * 1024 + 1) << "a line was written past the limit";
}

// A log past its bound whose older file cannot be replaced (a folder stands
// there): nothing more is appended, so it cannot grow without end.
TEST_F(EventLog, ALogThatCannotBeMovedTakesNoMoreLines) {
    CopyExecutable(QUILLMET_SMALL_LOG_BINARY, home_ + "/quillmet");
    const std::string full = std::string(70 * 1024, 'x') + "\n";
    WriteFile(log_, full);
    ASSERT_EQ(mkdir((log_ + ".1").c_str(), 0755), 0);
    EXPECT_EQ(Started(Run(WithLog(log_, AllEvents()), kAllWords)), kAll);
    EXPECT_EQ(ReadFileText(log_), full);
}

// The log on a frozen file system (a snapshot or backup freezes it): every
// action starts and the launcher returns while the file system is frozen;
// the record lands after the thaw.
TEST_F(EventLog, AFrozenFileSystemHoldsUpNothing) {
    const std::string image = dir_.path() + "/fs.img", mount = dir_.path() + "/frozen";
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    std::string out;
    if (CommandOutput(
            "truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image + "' && mount -o loop '" + image + "' '" + mount + "' 2>&1", out) !=
        0) {
        GTEST_SKIP() << "no loop file system can be mounted here (root and loop devices are needed): " << out;
    }
    struct Unmount {
        std::string mount;
        ~Unmount() {
            std::string ignored;
            CommandOutput("fsfreeze -u '" + mount + "' 2>/dev/null; umount '" + mount + "'", ignored);
        }
    } unmount{mount};
    const std::string log = mount + "/quillmet.log";
    WriteFile(home_ + "/Quillmet.INI", WithLog(log, AllEvents()));
    ASSERT_EQ(CommandOutput("fsfreeze -f '" + mount + "' 2>&1", out), 0) << out;
    LaunchOptions options;
    options.cwd = cwd_;
    EXPECT_EQ(RunProgram(home_ + "/quillmet", kAllWords, options), 0) << "the launcher waited for the frozen file system";
    EXPECT_EQ(Started(AwaitAll(kSections.size())), kAll);
    ASSERT_EQ(CommandOutput("fsfreeze -u '" + mount + "' 2>&1", out), 0) << out;
    ReapDescendants();
    EXPECT_EQ(Lines(log).size(), kSections.size());
}

// A full disk cuts a run's lines short: the next run's lines still start on
// lines of their own, and the reader skips the torn one. The log lies on a
// small tmpfs in a mount namespace of its own.
TEST_F(EventLog, ALineTornByAFullDiskIsNotGluedToTheNext) {
    const std::string disk = dir_.path() + "/disk", out = dir_.path() + "/log-copy";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    const std::string log = disk + "/quillmet.log", launcher = home_ + "/quillmet";
    WriteFile(home_ + "/Quillmet.INI", WithLog(log, AllEvents()));
    // Waits for the launcher's record writer, a process of its own.
    const std::string settle = "while pgrep -f '^" + launcher + "' >/dev/null; do sleep 0.05; done";
    // 8 pages: 7 for a filler, 1 for the log, which the first run's lines
    // overflow; the second run comes once the filler is gone.
    const std::string run = "'" + launcher + "' " + kAllWords[0] + " " + kAllWords[1] + "; " + settle + "; ";
    const std::string script = "mount -t tmpfs -o size=32k tmpfs '" + disk + "' || exit 77; cd '" + cwd_ + "'; " +
                               "head -c 28672 /dev/zero > '" + disk + "/filler'; printf 'first\\n' > '" + log + "'; " +
                               "head -c 3490 /dev/zero | tr '\\\\0' y >> '" + log + "'; printf '\\n' >> '" + log + "'; " + run + "rm '" +
                               disk + "/filler'; " + run + "cp '" + log + "' '" + out + "'";
    std::string output;
    const int status = CommandOutput("unshare -m sh -c \"" + script + "\" 2>&1", output);
    if (status == 77 || (status != 0 && output.find("unshare") != std::string::npos)) GTEST_SKIP() << "no mount namespace here: " << output;
    ASSERT_EQ(status, 0) << output;
    ReapDescendants();
    const std::string text = ReadFileText(out);
    size_t lastEvents = 0;
    for (size_t at = 0; (at = text.find("event=" + kSections.back(), at)) != std::string::npos; ++at) ++lastEvents;
    ASSERT_EQ(lastEvents, 1u) << "the first run's lines were not cut short: the test shows nothing\n" << text;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
    ASSERT_GE(lines.size(), kSections.size() + 2) << text;
    // The second run's lines, whole, each on a line of its own.
    const size_t first = lines.size() - kSections.size();
    RecordFields head;
    ASSERT_TRUE(ParseRecordLine(lines[first], head)) << lines[first];
    for (size_t i = first; i < lines.size(); ++i) {
        RecordFields fields;
        EXPECT_TRUE(ParseRecordLine(lines[i], fields)) << lines[i];
        EXPECT_EQ(fields["event"], kSections[i - first]);
        EXPECT_EQ(fields["launcher"], head["launcher"]);
        EXPECT_EQ(lines[i].rfind("time=", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].find("time=", 1), std::string::npos) << "two records glued into one line: " << lines[i];
    }
}

// LOG=syslog: one datagram per event on the system log's socket, ident
// quillmet, facility daemon. The test binds the socket where none exists.
TEST_F(EventLog, TheSystemLogGetsOneMessagePerEvent) {
    SystemLogCapture systemLog;
    if (!systemLog.ok()) GTEST_SKIP() << "/dev/log exists or cannot be bound here";
    // Other tests' programs may send to /dev/log meanwhile: this run's
    // messages are the ones with its folder's name.
    const std::string token = dir_.path().substr(dir_.path().rfind('/') + 1);
    std::vector<Record> started = Run("[Quillmet]\nLOG=syslog\n" + AllEvents(" " + token), {"21", "0"});
    const std::vector<std::string> messages = systemLog.Take(token);
    ASSERT_EQ(messages.size(), 2u);
    ASSERT_EQ(started.size(), 2u);
    for (const std::string &message : messages) {
        const std::string prefix = "<30>quillmet[";
        ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
        RecordFields fields;
        EXPECT_TRUE(ParseRecordLine(message.substr(message.find("]: ") + 3), fields)) << message;
        EXPECT_EQ(fields["outcome"], "started");
        EXPECT_EQ(fields.count("time"), 0u);
    }
}

// once-per for repeated alarms, as the monitor's own account starts the
// launcher: a minimal PATH and no other environment.
class OncePer : public EventLog {
  protected:
    void SetUp() override {
        EventLog::SetUp();
        CopyExecutable(ONCE_PER_BINARY, home_ + "/once-per");
        stamp_ = dir_.path() + "/stamps/battery.stamp";
        ASSERT_EQ(mkdir((dir_.path() + "/stamps").c_str(), 0700), 0);
    }

    // Configures ALARM_BAT to run program through once-per, every 10 minutes.
    void Configure(const std::string &program, const std::string &minutes = "10") {
        WriteFile(home_ + "/Quillmet.INI", "[Quillmet]\nLOG=" + log_ + "\n[ALARM_BAT]\nPROCESS=" + home_ + "/once-per\nARGS=" + minutes +
                                               " " + stamp_ + " " + program + "\n");
    }

    // One alarm from a monitor whose whole environment is PATH=/usr/sbin:/sbin;
    // what started, once every program ended.
    Sections Alarm() {
        EXPECT_EQ(
            RunProgram("/usr/bin/env", {"-i", "PATH=/usr/sbin:/sbin", "QUILLMET_RECORD_DIR=" + records_, home_ + "/quillmet", "20", "0"},
                       LaunchOptions{cwd_, false, false, ""}),
            0);
        ReapDescendants();
        Sections started = Started(ReadRecords(records_));
        ClearRecords(records_);
        return started;
    }

    // once-per's lines in the record that say what went wrong: called by
    // hand, event=once-per; for an event, by=once-per with a reason.
    std::vector<RecordFields> Notes() {
        std::vector<RecordFields> notes;
        for (const RecordFields &line : Lines(log_)) {
            if (line.at("event") == "once-per" || (line.count("by") && line.count("reason"))) notes.push_back(line);
        }
        return notes;
    }

    std::string stamp_;
};

TEST_F(OncePer, ARepeatedAlarmRunsTheActionOncePerInterval) {
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT --linger");
    // Three polls while the first action still runs: one start.
    for (int poll = 0; poll < 3; ++poll) {
        ASSERT_EQ(
            RunProgram("/usr/bin/env", {"-i", "PATH=/usr/sbin:/sbin", "QUILLMET_RECORD_DIR=" + records_, home_ + "/quillmet", "20", "0"},
                       LaunchOptions{cwd_, false, false, ""}),
            0);
    }
    EXPECT_EQ(AwaitAll(1).size(), 1u);
    WriteFile(records_ + "/release", "");
    ReapDescendants();
    ClearRecords(records_);
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");  // the next ones need not linger
    EXPECT_EQ(Alarm(), Sections{}) << "started again within the interval";
    std::string output;
    ASSERT_EQ(CommandOutput("touch -d '-11 minutes' '" + stamp_ + "'", output), 0);
    EXPECT_EQ(Alarm(), Sections{"ALARM_BAT"});
    EXPECT_TRUE(Notes().empty());
}

// Asked for help, it answers on standard output and exits 0; wrong
// arguments still exit 2 and go to the record.
TEST_F(OncePer, HelpGoesToStandardOutput) {
    std::string output;
    EXPECT_EQ(CommandOutput("'" + home_ + "/once-per' --help 2>/dev/null", output), 0);
    EXPECT_EQ(output.rfind("usage: once-per MINUTES STAMP PROGRAM [ARG...]\n", 0), 0u) << output;
    EXPECT_EQ(CommandOutput("'" + home_ + "/once-per' --help x 2>/dev/null", output), 2);
    // Called with nothing, it says how to call it, where a person sees it.
    for (const char *arguments : {"", "ten /tmp/stamp /bin/true", "15 /tmp/stamp"}) {
        EXPECT_EQ(CommandOutput("'" + home_ + "/once-per' " + arguments + " 2>&1 >/dev/null", output), 2) << arguments;
        EXPECT_EQ(output, "usage: once-per MINUTES STAMP PROGRAM [ARG...]\n") << arguments;
    }
}

// A launcher folder of its own per monitor, as README's recipe has it: the
// once-per that a launcher starts records where that launcher's
// configuration says, not where the one beside once-per does; run by hand,
// where the one beside it says.
TEST_F(OncePer, ItsLineGoesWhereTheLauncherThatStartedItRecords) {
    const std::string shared = dir_.path() + "/shared", sharedLog = dir_.path() + "/logs/shared.log";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    CopyExecutable(ONCE_PER_BINARY, shared + "/once-per");
    WriteFile(shared + "/Quillmet.INI", "[Quillmet]\nLOG=" + sharedLog + "\n");
    WriteFile(home_ + "/Quillmet.INI", "[Quillmet]\nLOG=" + log_ + "\n[ALARM_BAT]\nPROCESS=" + shared + "/once-per\nARGS=10 " + stamp_ +
                                           " " + RECORDER_BINARY + " ALARM_BAT\n");
    EXPECT_EQ(Alarm(), Sections{"ALARM_BAT"});
    // The launcher's line and once-per's, written by two processes in
    // either order.
    std::vector<RecordFields> lines = Lines(log_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].count("by") + lines[1].count("by"), 1u);
    for (const RecordFields &line : lines) EXPECT_EQ(line.at("outcome"), "started");
    EXPECT_TRUE(Lines(sharedLog).empty());
    std::string output;
    CommandOutput("env -u QUILLMET_CONFIG '" + shared + "/once-per' ten 2>/dev/null", output);
    ReapDescendants();
    lines = Lines(sharedLog);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("event"), "once-per");
}

// Each row a fault of the old script: the action runs, and every failure is
// in the record; where the interval could not be kept, its line says why.
// Nothing is made or changed but in the stamp's own folder as named.
TEST_F(OncePer, TheActionRunsWhateverStandsInItsWay) {
    const std::string lock = stamp_ + ".lock", other = dir_.path() + "/other", stamps = dir_.path() + "/stamps";
    const std::string roots = dir_.path() + "/roots";  // a folder of root's that a link may point to
    ASSERT_EQ(mkdir(roots.c_str(), 0700), 0);
    int held = -1;  // a lock this test holds
    std::string out;
    const struct {
        const char *name;
        std::function<void()> before;
        Sections started;
        std::string note;  // a part of once-per's reason in the record, or empty for none
    } cases[] = {
        {"a stamp in the future (a clock set back)",
         [&] {
             std::string out;
             ASSERT_EQ(CommandOutput("touch -d '+1 day' '" + stamp_ + "'", out), 0);
         },
         {"ALARM_BAT"},
         ""},
        {"a lock planted by another user",
         [&] {
             WriteFile(lock, "");
             ASSERT_EQ(chown(lock.c_str(), 12345, 12345), 0);
         },
         {"ALARM_BAT"},
         "lock refused"},
        {"a lock reached through a link",
         [&] { ASSERT_EQ(symlink((dir_.path() + "/elsewhere").c_str(), lock.c_str()), 0); },
         {"ALARM_BAT"},
         "lock refused"},
        {"a stamp that cannot be written (a folder stands there)",
         [&] { ASSERT_EQ(mkdir(stamp_.c_str(), 0700), 0); },
         {"ALARM_BAT"},
         "stamp not written"},
        // Its owner could keep it fresh, and the action from ever running.
        {"a fresh stamp of another account's",
         [&] {
             WriteFile(stamp_, "");
             ASSERT_EQ(chown(stamp_.c_str(), 12345, 12345), 0);
         },
         {"ALARM_BAT"},
         "interval not kept"},
        // A second name of a file of root's that another user may write
        // and keep fresh (made in a folder others may write): not the
        // stamp once-per wrote, and never touched through that name.
        {"a fresh stamp that is a second name of another file of root's",
         [&] {
             WriteFile(other, "");
             ASSERT_EQ(CommandOutput("touch -d '-30 seconds' '" + other + "'", out), 0);
             ASSERT_EQ(link(other.c_str(), stamp_.c_str()), 0);
         },
         {"ALARM_BAT"},
         "interval not kept"},
        {"a fresh stamp that is a link",
         [&] {
             WriteFile(other, "");
             ASSERT_EQ(CommandOutput("touch -d '-30 seconds' '" + other + "'", out), 0);
             ASSERT_EQ(symlink(other.c_str(), stamp_.c_str()), 0);
         },
         {"ALARM_BAT"},
         "interval not kept"},
        // Root's once-per: another account swapped its stamp's folder for a
        // link to one of root's, or owns the folder; neither is acted in.
        {"the stamp's folder a link to one of root's",
         [&] {
             ASSERT_EQ(rmdir(stamps.c_str()), 0);
             ASSERT_EQ(symlink(roots.c_str(), stamps.c_str()), 0);
         },
         {"ALARM_BAT"},
         "interval not kept: folder " + stamps + " is a link"},
        {"the stamp's folder another account's",
         [&] { ASSERT_EQ(chown(stamps.c_str(), 12345, 12345), 0); },
         {"ALARM_BAT"},
         "interval not kept: folder " + stamps + " belongs to uid 12345"},
        {"the stamp's folder others may write", [&] { ASSERT_EQ(chmod(stamps.c_str(), 0777), 0); }, {"ALARM_BAT"}, "interval not kept"},
        // Sticky, as /tmp: another account planted the stamp and the lock and
        // holds the folder past once-per's wait.
        {"a stamp and lock planted in a sticky folder others may write, the folder held",
         [&] {
             ASSERT_EQ(chmod(stamps.c_str(), 01777), 0);
             for (const std::string &planted : {stamp_, lock}) {
                 WriteFile(planted, "");
                 ASSERT_EQ(chown(planted.c_str(), 12345, 12345), 0);
             }
             held = open(stamps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             ASSERT_EQ(flock(held, LOCK_EX), 0);
         },
         {"ALARM_BAT"},
         "interval not kept"},
        // A call of this account that hangs while it holds the lock: the
        // next waits briefly, then runs the action and says so.
        {"a lock held by a hung call",
         [&] {
             held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_EQ(flock(held, LOCK_EX), 0);
         },
         {"ALARM_BAT"},
         "lock busy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (held >= 0) close(held);
        held = -1;
        ASSERT_EQ(CommandOutput("rm -rf '" + stamps + "' '" + log_ + "' '" + other + "' && mkdir -m 0700 '" + stamps + "'", out), 0);
        Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
        c.before();
        EXPECT_EQ(Alarm(), c.started);
        const std::vector<RecordFields> notes = Notes();
        if (c.note.empty()) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].at("reason").find(c.note), std::string::npos) << notes[0].at("reason");
        }
        // A stamp it wrote is its own, with one name; another file was
        // never written through it.
        struct stat info;
        if (lstat(stamp_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            EXPECT_EQ(info.st_uid, geteuid());
            EXPECT_EQ(info.st_nlink, 1u);
        }
        if (stat(other.c_str(), &info) == 0) {
            EXPECT_LT(info.st_mtime, time(nullptr) - 20) << "the stamp was written through " << other;
        }
        ASSERT_EQ(CommandOutput("ls -A '" + roots + "'", out), 0);
        EXPECT_EQ(out, "") << "once-per made or changed a file through a link";
    }
    if (held >= 0) close(held);
}

// A fresh stamp of root's in the stamp folder of a monitor's account (uid
// 12345 here): root's counts for root alone, so once-per run as that
// account starts the program and takes the stamp for its own.
TEST_F(OncePer, AStampOfRootsCountsForRootAlone) {
    const std::string stamps = dir_.path() + "/stamps";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(records_.c_str(), 0777), 0);
    ASSERT_EQ(chown(stamps.c_str(), 12345, 12345), 0);
    WriteFile(stamp_, "");
    // The account runs the program from a folder it may enter, wherever the build lies.
    CopyExecutable(RECORDER_BINARY, home_ + "/recorder");
    ASSERT_EQ(RunProgram(
                  "/usr/bin/setpriv",
                  {"--reuid=12345", "--regid=12345", "--clear-groups", home_ + "/once-per", "10", stamp_, home_ + "/recorder", "ALARM_BAT"},
                  LaunchOptions{cwd_, false, false, ""}),
              0);
    ReapDescendants();
    EXPECT_EQ(Started(ReadRecords(records_)), Sections{"ALARM_BAT"});
    struct stat info;
    ASSERT_EQ(lstat(stamp_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 12345u);
}

// A lock planted by another user in a folder others may write (sticky, as
// /tmp), who also holds a lock on the folder, as anyone who may read it
// can: once-per does not use them, says so, and twenty calls at once still
// start the action once.
TEST_F(OncePer, ALockPlantedByAnotherUserStillLetsOneCallOfManyStart) {
    const std::string stamps = dir_.path() + "/stamps", lock = stamp_ + ".lock";
    ASSERT_EQ(chmod(stamps.c_str(), 01777), 0);
    WriteFile(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 12345, 12345), 0);
    const int folder = open(stamps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
    // The calls wait at a gate that the test holds, and go at once.
    const std::string gate = dir_.path() + "/gate";
    const int held = open(gate.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string out;
    ASSERT_EQ(CommandOutput("cd '" + cwd_ + "' && for i in $(seq 20); do flock -s '" + gate +
                                "' env -i PATH=/usr/sbin:/sbin QUILLMET_RECORD_DIR='" + records_ + "' QUILLMET_EVENT=ALARM_BAT '" + home_ +
                                "/once-per' 10 '" + stamp_ + "' '" + RECORDER_BINARY + "' ALARM_BAT >/dev/null 2>&1 & done; echo started",
                            out),
              0)
        << out;
    usleep(500 * 1000);
    close(held);
    ReapDescendants();
    EXPECT_EQ(ReadRecords(records_).size(), 1u) << "calls at once each started the action";
    const std::vector<RecordFields> notes = Notes();
    ASSERT_FALSE(notes.empty());
    for (const RecordFields &note : notes) EXPECT_NE(note.at("reason").find("lock refused"), std::string::npos) << note.at("reason");
    close(folder);
}

// A started action that is stopped (SIGSTOP, a frozen cgroup, a debugger)
// holds nothing: once the interval has passed, the next alarm runs the
// action again.
TEST_F(OncePer, AStoppedActionHoldsNoLaterCallHostage) {
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT --linger");
    const std::vector<std::string> alarm = {"-i", "PATH=/usr/sbin:/sbin", "QUILLMET_RECORD_DIR=" + records_, home_ + "/quillmet", "20",
                                            "0"};
    ASSERT_EQ(RunProgram("/usr/bin/env", alarm, LaunchOptions{cwd_, false, false, ""}), 0);
    const std::vector<Record> first = AwaitAll(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(kill(first[0].pid, SIGSTOP), 0);
    std::string out;
    ASSERT_EQ(CommandOutput("touch -d '-11 minutes' '" + stamp_ + "'", out), 0);
    ASSERT_EQ(RunProgram("/usr/bin/env", alarm, LaunchOptions{cwd_, false, false, ""}), 0);
    EXPECT_EQ(AwaitAll(2).size(), 2u) << "the stopped action kept the next one from running";
    kill(first[0].pid, SIGCONT);
    WriteFile(records_ + "/release", "");
    ReapDescendants();
    // Nor did the second call find the lock busy: the first let it go before
    // it waited for its program.
    for (const RecordFields &note : Notes()) ADD_FAILURE() << note.at("reason");
}

// Started by the launcher for an event, once-per leaves one line for it: the
// program started, with its pid, or skipped, with when it last started and
// the interval; with the caller's words. Here the test gives it the
// environment the launcher gives its programs.
TEST_F(OncePer, ItsLineSaysWhetherTheProgramStartedOrWasSkipped) {
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
    const std::vector<std::string> call = {"-i",
                                           "PATH=/usr/sbin:/sbin",
                                           "QUILLMET_RECORD_DIR=" + records_,
                                           "QUILLMET_EVENT=ALARM_BAT",
                                           "QUILLMET_ALARM=0x00000021",
                                           "QUILLMET_WARNING=0x00000000",
                                           "QUILLMET_NOTIFICATION=nut:lowbatt",
                                           home_ + "/once-per",
                                           "15",
                                           stamp_,
                                           RECORDER_BINARY,
                                           "ALARM_BAT",
                                           "two words"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RunProgram("/usr/bin/env", call, LaunchOptions{cwd_, false, false, ""}), 0);
        ReapDescendants();
    }
    const std::vector<Record> started = ReadRecords(records_);
    ASSERT_EQ(started.size(), 1u);
    const std::vector<RecordFields> lines = Lines(log_);
    ASSERT_EQ(lines.size(), 2u);
    for (const RecordFields &line : lines) {
        EXPECT_EQ(line.at("event"), "ALARM_BAT");
        EXPECT_EQ(line.at("by"), "once-per");
        EXPECT_EQ(line.at("alarm"), "0x00000021");
        EXPECT_EQ(line.at("warning"), "0x00000000");
        EXPECT_EQ(line.at("notification"), "nut:lowbatt");
        EXPECT_EQ(line.count("reason"), 0u);
        // The program's command as the launcher writes one, and the folder
        // it was started in.
        EXPECT_EQ(line.at("command"), std::string(RECORDER_BINARY) + " ALARM_BAT \"two words\"");
        EXPECT_EQ(line.at("folder"), cwd_);
    }
    EXPECT_EQ(lines[0].at("outcome"), "started");
    EXPECT_EQ(lines[0].at("pid"), std::to_string(started[0].pid));
    EXPECT_EQ(lines[1].at("outcome"), "skipped");
    EXPECT_EQ(lines[1].at("interval"), "15m");
    EXPECT_EQ(lines[1].count("pid"), 0u);
    // The stamp's time, in UTC.
    struct stat info;
    ASSERT_EQ(stat(stamp_.c_str(), &info), 0);
    char last[32];
    struct tm utc;
    strftime(last, sizeof last, "%Y-%m-%dT%H:%M:%S+00:00", gmtime_r(&info.st_mtime, &utc));
    EXPECT_EQ(lines[1].at("last"), last);
    // quillmet-check --log shows them as once-per's.
    EXPECT_NE(DescribeRecord(lines[0]).find("started by once-per, process id " + lines[0].at("pid")), std::string::npos);
    EXPECT_NE(DescribeRecord(lines[1]).find("skipped by once-per: last started " + std::string(last) + ", interval 15m"), std::string::npos)
        << DescribeRecord(lines[1]);
}

// A start that failed does not count: the next alarm with a program that
// exists runs it. Wrong arguments are reported.
TEST_F(OncePer, OnlyAStartThatHappenedStartsTheInterval) {
    Configure(dir_.path() + "/no/such/program");
    EXPECT_EQ(Alarm(), Sections{});
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_EQ(Notes()[0].at("reason"), kReasonNoProgram);
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
    EXPECT_EQ(Alarm(), Sections{"ALARM_BAT"});
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT", "ten");
    EXPECT_EQ(Alarm(), Sections{});
    EXPECT_EQ(Notes().back().at("reason"), "usage: once-per MINUTES STAMP PROGRAM [ARG...]");
}

// Another account holds open a lock file that the old script made for all
// to read: once-per takes a new one in its place, and the action runs.
TEST_F(OncePer, ALockHeldByAnotherAccountKeepsNoActionOut) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir_.path() + "/stamps").c_str(), 0755), 0);
    const std::string lock = stamp_ + ".lock", ready = dir_.path() + "/shared/ready";
    ASSERT_EQ(mkdir((dir_.path() + "/shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir_.path() + "/shared").c_str(), 0777), 0);
    WriteFile(lock, "");
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    // The holder leads a process group of its own, so that it can be ended.
    std::string out;
    ASSERT_EQ(CommandOutput("setsid setpriv --reuid=12345 --regid=12345 --clear-groups flock -s '" + lock + "' sh -c 'touch " + ready +
                                "; sleep 60' >/dev/null 2>&1 & echo $!",
                            out),
              0);
    const std::string holder = out.substr(0, out.find('\n'));
    for (int tries = 0; tries < 3000 && access(ready.c_str(), F_OK) != 0; ++tries) usleep(10000);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0) << "the other account could not take the lock: the test shows nothing";
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
    EXPECT_EQ(RunProgram("/usr/bin/env", {"-i", "PATH=/usr/sbin:/sbin", "QUILLMET_RECORD_DIR=" + records_, home_ + "/quillmet", "20", "0"},
                         LaunchOptions{cwd_, false, false, ""}),
              0);
    EXPECT_EQ(Started(AwaitAll(1)), Sections{"ALARM_BAT"});
    ASSERT_EQ(kill(-std::stoi(holder), SIGKILL), 0);
    ReapDescendants();
    struct stat info;
    ASSERT_EQ(stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
}

// A stamp folder on a file system remounted read-only (as after disk
// errors, when an alarm matters most): the action runs, and the failure is
// in the record. In a mount namespace of its own.
TEST_F(OncePer, AReadOnlyStampFolderDoesNotStopTheAction) {
    Configure(std::string(RECORDER_BINARY) + " ALARM_BAT");
    const std::string stamps = dir_.path() + "/stamps";
    const std::string script = "mount --bind '" + stamps + "' '" + stamps + "' && mount -o remount,bind,ro '" + stamps + "' || exit 77; " +
                               "env -i PATH=/usr/sbin:/sbin QUILLMET_RECORD_DIR='" + records_ + "' '" + home_ + "/quillmet' 20 0; " +
                               "while pgrep -f '^" + home_ + "/' >/dev/null; do sleep 0.05; done";
    std::string output;
    const int status = CommandOutput("unshare -m sh -c \"" + script + "\" 2>&1", output);
    if (status == 77 || (status != 0 && output.find("unshare") != std::string::npos)) GTEST_SKIP() << "no mount namespace here: " << output;
    ReapDescendants();
    EXPECT_EQ(Started(ReadRecords(records_)), Sections{"ALARM_BAT"});
    std::string reasons;
    for (const RecordFields &note : Notes()) reasons += note.at("reason") + "\n";
    EXPECT_NE(reasons.find("stamp not written"), std::string::npos) << reasons;
}

}  // namespace
