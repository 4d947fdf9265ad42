// The built launcher in a folder of its own with a Quillmet.INI, starting a
// recorder program: what starts, with what, where and how.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char *const kSections[] = {"ALARM_SMART", "ALARM_TEMP", "ALARM_VOLT", "ALARM_BAT",
                                 "WARNING_TEMP", "WARNING_POWER", "WARNING_BAT"};

using Sections = std::set<std::string>;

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
        for (const char *section : kSections) {
            ini += std::string("[") + section + "]\nPROCESS=" + RECORDER_BINARY + "\nARGS=" + section + extra + "\n";
        }
        return ini;
    }

    std::vector<Record> Run(const std::string &ini, const std::vector<std::string> &tail,
                            LaunchOptions options = {}) {
        WriteFile(home_ + "/Quillmet.INI", ini);
        if (options.cwd.empty()) options.cwd = cwd_;
        EXPECT_EQ(RunProgram(home_ + "/quillmet", tail, options), 0);
        ReapDescendants();
        return ReadRecords(records_);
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

TEST_F(Launcher, StartsTheSetEventsForEachTail) {
    struct {
        std::vector<std::string> tail;
        Sections expected;
    } cases[] = {
        {{"0", "0"}, {}},
        {{}, {}},
        {{"3D", "34"}, {kSections, kSections + 7}},
        {{"12", "CB"}, {}},
        {{"0x20", "0X10"}, {"ALARM_BAT", "WARNING_POWER"}},
        {{"1-2"}, {"ALARM_SMART", "WARNING_TEMP", "WARNING_POWER", "WARNING_BAT"}},
        {{"1,2"}, {"ALARM_SMART"}},
        {{"", "21", "", "4", "more", "text"}, {"ALARM_SMART", "ALARM_BAT", "WARNING_TEMP"}},
        {{"100000001", "0"}, {"ALARM_SMART"}},
        {{"20"}, {"ALARM_BAT"}},
        {{"zz", "20"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.tail));
        EXPECT_EQ(Started(Run(AllEvents(), c.tail)), c.expected);
        std::string clear = "rm -f '" + records_ + "'/*";
        ASSERT_EQ(system(clear.c_str()), 0);
    }
}

TEST_F(Launcher, PassesTheArgumentsAndFolderAsConfigured) {
    const std::string work = dir_.path() + "/work folder";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string ini = std::string("[ALARM_SMART]\nPROCESS=\"") + RECORDER_BINARY + "\"\n" +
                      "ARGS=ALARM_SMART \"two words\" back\\\\\\\"slash\ttab  'single' \"\"\n" +
                      "WORKFOLDER=" + work + "\n" +
                      "[WARNING_BAT]\nprocess = " + RECORDER_BINARY + "\n";
    std::vector<Record> records = Run(ini, {"1", "20"});
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.args.size() > b.args.size(); });
    EXPECT_EQ(records[0].args, (std::vector<std::string>{RECORDER_BINARY, "ALARM_SMART", "two words", "back\\\"slash",
                                                         "tab", "'single'", ""}));
    EXPECT_EQ(records[0].cwd, work);
    // No ARGS and no WORKFOLDER: nothing but the program, in the launcher's folder.
    EXPECT_EQ(records[1].args, (std::vector<std::string>{RECORDER_BINARY}));
    EXPECT_EQ(records[1].cwd, cwd_);
}

TEST_F(Launcher, EachProgramLeadsANewGroupWithAFreshProcessSetUp) {
    LaunchOptions options;
    options.blockSignalsAndLeakFd = true;
    std::vector<Record> records = Run(AllEvents(), {"3D", "34"}, options);
    ASSERT_EQ(records.size(), 7u);
    for (const Record &r : records) {
        EXPECT_EQ(r.pgid, r.pid) << r.args[1];
        EXPECT_EQ(r.fds, "0,1,2") << r.args[1];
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
          "[ALARM_TEMP]\nARGS=" + RECORDER_BINARY + " ALARM_TEMP\n" +
          "[ALARM_VOLT]\nPROCESS=" + RECORDER_BINARY + "\nARGS=ALARM_VOLT\nWORKFOLDER=" + dir_.path() + "/nowhere\n" +
          "[ALARM_BAT]\nPROCESS=" + dir_.path() + "\nARGS=ALARM_BAT\n" +
          "[WARNING_TEMP]\nPROCESS=" + file + "\nARGS=WARNING_TEMP\n" +
          "[WARNING_POWER]\nPROCESS=" + RECORDER_BINARY + "\nARGS=WARNING_POWER\n" +
          "[WARNING_BAT]\nPROCESS=no-such-program-anywhere\nARGS=WARNING_BAT\n";
    EXPECT_EQ(Started(Run(ini, {"3D", "34"})), Sections{"WARNING_POWER"});
}

TEST_F(Launcher, ProgramsAreFoundOnPathAndRelativeToTheLauncherFolder) {
    const std::string bin = dir_.path() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    CopyExecutable(RECORDER_BINARY, bin + "/qm-recorder");
    CopyExecutable(RECORDER_BINARY, cwd_ + "/local-recorder");
    const std::string work = dir_.path() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    std::string ini = "[ALARM_SMART]\nPROCESS=qm-recorder\nARGS=ALARM_SMART\n"
                      "[ALARM_TEMP]\nPROCESS=./local-recorder\nARGS=ALARM_TEMP\nWORKFOLDER=" + work + "\n";
    std::vector<Record> records = Run(ini, {"5", "0"});
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(Started(records), (Sections{"ALARM_SMART", "ALARM_TEMP"}));
    for (const Record &r : records) {
        if (r.args[1] == "ALARM_TEMP") {
            EXPECT_EQ(r.cwd, work);
        }
    }
}

TEST_F(Launcher, ReturnsWhileAStartedProgramStillRuns) {
    WriteFile(home_ + "/Quillmet.INI", AllEvents(" --linger"));
    ASSERT_EQ(RunProgram(home_ + "/quillmet", {"20", "0"}, LaunchOptions{cwd_}), 0);
    // The launcher has ended; the recorder waits for the release file that
    // only this test writes, so it cannot have finished yet.
    std::vector<Record> records;
    for (int tries = 0; tries < 6000 && records.empty(); ++tries) {
        records = ReadRecords(records_);
        if (records.empty()) usleep(10000);
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].finished);
    WriteFile(records_ + "/release", "");
    ReapDescendants();
    EXPECT_TRUE(ReadRecords(records_)[0].finished);
}

}  // namespace
