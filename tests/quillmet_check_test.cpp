// quillmet-check on broken configurations: each must produce its verdict or
// warning; and what its dry run lists is what the launcher starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Output {
    std::string text;
    int status;
};

Output Check(const std::string &args) {
    Output out;
    out.status = CommandOutput(std::string(QUILLMET_CHECK_BINARY) + " " + args + " 2>&1", out.text);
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

TEST_F(QuillmetCheck, BrokenConfigurationsGiveTheirVerdictOrWarning) {
    const std::string d = dir_.path();
    struct {
        const char *name;
        std::string ini;
        std::string expected;
    } cases[] = {
        {"empty PROCESS", "[ALARM_BAT]\nARGS=x\n", "would not start: PROCESS is empty"},
        {"program not on PATH", "[ALARM_BAT]\nPROCESS=no-such-program\n", "program not found: no-such-program; looked on PATH"},
        {"missing path", "[ALARM_BAT]\nPROCESS=/no/such/program\n", "program not found: /no/such/program"},
        {"a folder", "[ALARM_BAT]\nPROCESS=" + d + "\n", d + " is not a regular file"},
        {"not executable", "[ALARM_BAT]\nPROCESS=" + d + "/not-executable\n", "is not executable"},
        {"interpreter line with CR", "[ALARM_BAT]\nPROCESS=" + d + "/crlf.sh\n", "interpreter line ends in a carriage return"},
        {"no interpreter line", "[ALARM_BAT]\nPROCESS=" + d + "/no-interpreter.sh\n", "neither a program nor a script"},
        {"missing interpreter", "[ALARM_BAT]\nPROCESS=" + d + "/missing-interpreter.sh\n", "names /no/such/shell, which cannot be run"},
        {"WORKFOLDER missing", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=" + d + "/nowhere\n", "WORKFOLDER " + d + "/nowhere does not exist"},
        {"WORKFOLDER a file", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=" + ini_ + "\n", "is not a folder"},
        {"section typo", "[ALARM_BATT]\nPROCESS=/bin/true\n", "line 1: section [ALARM_BATT] is no event (did you mean ALARM_BAT?)"},
        {"key typo", "[ALARM_BAT]\nPROCESS=/bin/true\nWORKDIR=/tmp\n", "line 3: key WORKDIR in [ALARM_BAT] is never read (did you mean WORKFOLDER?)"},
        {"duplicate section", "[ALARM_BAT]\nPROCESS=/bin/true\n\n[alarm_bat]\nPROCESS=/bin/false\n", "line 4: [ALARM_BAT] again: only the section on line 1 is read"},
        {"duplicate key", "[ALARM_BAT]\nPROCESS=/bin/true\nprocess=/bin/false\n", "line 3: PROCESS in [ALARM_BAT] again: the one on line 2 counts"},
        {"value cut", "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=" + std::string(300, 'a') + "\n", "line 3: ARGS in [ALARM_BAT] is 300 characters long and is cut to 259"},
        {"unquoted blank", "[ALARM_BAT]\nPROCESS=/opt/my tools/notify\n", "line 2: PROCESS of [ALARM_BAT] holds a blank but is not in double quotes"},
        {"relative path", "[ALARM_BAT]\nPROCESS=bin/notify\n", "line 2: PROCESS of [ALARM_BAT] is a relative path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(ini_, c.ini);
        Output out = Check("--config " + ini_);
        EXPECT_NE(out.text.find(c.expected), std::string::npos) << out.text;
        EXPECT_EQ(out.status, 1);
    }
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
              std::string::npos) << good.text;
    EXPECT_NE(good.text.find("would start /bin/true"), std::string::npos);
}

TEST_F(QuillmetCheck, UsageVersionAndFire) {
    EXPECT_EQ(Check("--help").status, 0);
    EXPECT_EQ(Check("--version").text, "quillmet-check 1.0.0\n");
    EXPECT_EQ(Check("--bogus").status, 2);
    EXPECT_EQ(Check("1 2 3").status, 2);
    EXPECT_EQ(Check("--wait 3").status, 2);
    WriteFile(ini_, "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c \"exit 3\"\n[WARNING_BAT]\nPROCESS=/no/such\n"
                    "[ALARM_SMART]\nPROCESS=/bin/sleep\nARGS=1\n");
    Output fired = Check("--config " + ini_ + " --fire alarm_bat --wait 10");
    EXPECT_NE(fired.text.find("ALARM_BAT: started, process id "), std::string::npos) << fired.text;
    EXPECT_NE(fired.text.find("ALARM_BAT: ended with exit status 3"), std::string::npos) << fired.text;
    Output failed = Check("--config " + ini_ + " --fire WARNING_BAT");
    EXPECT_NE(failed.text.find("WARNING_BAT: could not start: No such file or directory"), std::string::npos) << failed.text;
    EXPECT_EQ(failed.status, 1);
    Output running = Check("--config " + ini_ + " --fire ALARM_SMART --wait 0");
    EXPECT_NE(running.text.find("still running after 0 seconds"), std::string::npos) << running.text;
    EXPECT_EQ(Check("--config " + ini_ + " --fire NO_EVENT").status, 2);
}

// The events a dry run would start, read off its report.
std::set<std::string> WouldStart(const std::string &report) {
    std::set<std::string> events;
    std::string current;
    size_t at = 0;
    for (size_t end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = report.substr(at, end - at);
        if (line.rfind("ALARM_", 0) == 0 || line.rfind("WARNING_", 0) == 0) current = line.substr(0, line.find(' '));
        if (line.find("verdict:      would start") != std::string::npos) events.insert(current);
    }
    return events;
}

TEST_F(QuillmetCheck, DryRunListsWhatTheLauncherStarts) {
    BecomeSubreaper();
    const std::string home = dir_.path() + "/home", records = dir_.path() + "/records";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(records.c_str(), 0755), 0);
    CopyExecutable(QUILLMET_BINARY, home + "/quillmet");
    CopyExecutable(QUILLMET_CHECK_BINARY, home + "/quillmet-check");
    std::string rec = RECORDER_BINARY;
    WriteFile(home + "/Quillmet.INI",
              "[ALARM_SMART]\nPROCESS=" + rec + "\nARGS=ALARM_SMART\n[ALARM_TEMP]\nPROCESS=/no/such\n"
              "[ALARM_VOLT]\nPROCESS=\"" + rec + "\"\nARGS=ALARM_VOLT\nWORKFOLDER=/nowhere\n"
              "[ALARM_BAT]\nprocess = '" + rec + "'\nARGS=ALARM_BAT\n[WARNING_TEMP]\nARGS=" + rec + "\n"
              "[WARNING_POWER]\nPROCESS=" + rec + "\nARGS=WARNING_POWER\n[WARNING_BAT]\nPROCESS=" + dir_.path() + "/crlf.sh\n");
    setenv("QUILLMET_RECORD_DIR", records.c_str(), 1);
    for (const std::vector<std::string> &words :
         std::vector<std::vector<std::string>>{{"3D", "34"}, {"21", "0"}, {"0x1", "-2"}, {"0", "10"}, {"12", "CB"}}) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        std::string report = Check(words[0] + " " + words[1] + " --config " + home + "/Quillmet.INI").text;
        ASSERT_EQ(RunProgram(home + "/quillmet", words), 0);
        ReapDescendants();
        std::set<std::string> started;
        for (const Record &r : ReadRecords(records)) started.insert(r.args.at(1));
        std::string clear = "rm -f '" + records + "'/*";
        ASSERT_EQ(system(clear.c_str()), 0);
        EXPECT_EQ(WouldStart(report), started) << report;
    }
}

}  // namespace
