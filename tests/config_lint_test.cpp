// The checker's line checks, in-process: each mistake an administrator makes
// gives its line, what the launcher will do, and the line to write instead.
#include <gtest/gtest.h>

#include <string>

#include "config_lint.h"

namespace {

std::string All(const LintReport &report) {
    std::string text;
    for (const Warning &w : report.warnings) text += std::to_string(w.line) + ": " + w.message + "\n  fix: " + w.fix + "\n";
    return text;
}

// The warning on line whose message holds text, or an empty one.
Warning On(const LintReport &report, int line, const std::string &text) {
    for (const Warning &w : report.warnings) {
        if (w.line == line && w.message.find(text) != std::string::npos) return w;
    }
    return {};
}

TEST(ConfigLint, EveryMistakeGivesItsWarningAndFix) {
    const Target P = Target::kPosix, W = Target::kWindows;
    const struct {
        const char *name;
        Target target;
        std::string ini;
        int line;
        std::string message;  // a part of the message
        std::string fix;      // the whole fix
    } cases[] = {
        {"quoted path with blanks", P, "[ALARM_BAT]\nPROCESS=\"/opt/power tools/x\"\n", 2,
         "removes the outer quotes, so the program is /opt/power, cut at the first blank", "PROCESS=\"\"/opt/power tools/x\"\""},
        {"quoted Windows path with blanks", W, "[ALARM_BAT]\nPROCESS=\"C:\\Program Files\\Tools\\n.exe\"\n", 2,
         "the program is C:\\Program, cut", "PROCESS=\"\"C:\\Program Files\\Tools\\n.exe\"\""},
        {"both ends of ARGS quoted", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=\"Power\" \"on battery\"\n", 3,
         "the program gets [Power on] [battery]", "ARGS=\"\"Power\" \"on battery\"\""},
        {"single quotes in ARGS", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=--title 'Power warning'\n", 3,
         "single quotes do not group, so the program gets [--title] ['Power] [warning']", "ARGS=--title \"Power warning\""},
        {"a variable", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=$HOME\n", 3, "$HOME is passed as it stands",
         "PROCESS=/bin/sh\nARGS=-c \"/bin/echo $HOME\""},
        {"a tilde", P, "[ALARM_BAT]\nPROCESS=/bin/ls\nARGS=~/logs\n", 3, "~ is not expanded", "PROCESS=/bin/sh\nARGS=-c \"/bin/ls ~/logs\""},
        {"%VAR% outside cmd.exe", W, "[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\nARGS=%TEMP%\\x\n", 3, "expanded only by cmd.exe",
         "PROCESS=C:\\Windows\\System32\\cmd.exe\nARGS=/c C:\\t\\n.exe %TEMP%\\x"},
        {"a redirection", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=hi >> log 2>&1\n", 3, "no shell runs, so the redirection or operator >>",
         "PROCESS=/bin/sh\nARGS=-c \"/bin/echo hi >> log 2>&1\""},
        {"single quotes and a comment", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=--title 'Power warning' ; loud\n", 3,
         "single quotes do not group, so the program gets [--title] ['Power] [warning']", "ARGS=--title \"Power warning\""},
        {"a pipe", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=hi | logger\n", 3, "operator |", "PROCESS=/bin/sh\nARGS=-c \"/bin/echo hi | logger\""},
        {"inline comment", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=-v ; be loud\n", 3, "\"; be loud\" is part of the value",
         "; be loud\nARGS=-v"},
        {"# comment line", P, "# actions\n[ALARM_BAT]\nPROCESS=/bin/true\n", 1, "\"#\" does not begin a comment", "; actions"},
        {"header without ]", P, "[ALARM_SMART]\nPROCESS=/bin/true\n[ALARM_TEMP\nPROCESS=/bin/false\n", 3,
         "the keys below it belong to [ALARM_SMART]", "[ALARM_TEMP]"},
        {"keys before any header", P, "PROCESS=/bin/true\n[ALARM_BAT]\nPROCESS=/bin/true\n", 1, "belongs to no event",
         "[ALARM_BAT]\nPROCESS=/bin/true"},
        {"relative WORKFOLDER", P, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=logs\n", 3, "WORKFOLDER of [ALARM_BAT] is relative",
         "write the folder's full path"},
        {"Windows path on Linux", P, "[ALARM_BAT]\nPROCESS=C:\\Tools\\n.exe\n", 2, "is a Windows path", "write the Linux path of that file instead"},
        {"Linux path on Windows", W, "[ALARM_BAT]\nPROCESS=/opt/n\n", 2, "is a Linux path", "write the Windows path with its drive, such as C:\\..."},
        {"blank outside quotes", P, "[ALARM_BAT]\nPROCESS=/opt/my tools/n\n", 2, "the program is only /opt/my",
         "PROCESS=\"\"/opt/my tools/n\"\""},
        {"quoted name ends in a blank", W, "[ALARM_BAT]\nPROCESS='\"C:\\x\\alert.exe \" -v'\n", 2, "Windows drops it and starts C:\\x\\alert.exe",
         "PROCESS=\"C:\\x\\alert.exe\" -v"},
        {"section typo", P, "[ALARM_BATT]\nPROCESS=/bin/true\n", 1, "section [ALARM_BATT] is no event, so the launcher never reads it (did you mean ALARM_BAT?)", "[ALARM_BAT]"},
        {"key typo", P, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKDIR=/tmp\n", 3, "key WORKDIR in [ALARM_BAT] is never read (did you mean WORKFOLDER?)",
         "WORKFOLDER=/tmp"},
        {"duplicate section", P, "[ALARM_BAT]\nPROCESS=/bin/true\n[alarm_bat]\nPROCESS=/bin/false\n", 3,
         "[ALARM_BAT] again: the launcher reads only the section on line 1", "move these keys into the section on line 1 and delete this header"},
        {"duplicate key", P, "[ALARM_BAT]\nPROCESS=/bin/true\nprocess=/bin/false\n", 3, "PROCESS in [ALARM_BAT] again: the launcher reads the one on line 2",
         "delete this line, or the one on line 2"},
        {"value cut", P, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=" + std::string(300, 'a') + "\n", 3,
         "ARGS in [ALARM_BAT] is 300 characters long: the launcher reads only its first 259", "ARGS=" + std::string(259, 'a')},
        {"relative PROCESS", P, "[ALARM_BAT]\nPROCESS=bin/notify\n", 2, "is a relative path", "write the program's full path"},
        {"empty file", P, "", 0, "the file is empty", "[ALARM_BAT]\nPROCESS=...\nARGS=..."},
        {"no event section", P, "[GENERAL]\nX=1\n", 0, "no section of the file names an event", "[ALARM_BAT]"},
        {"UTF-16 on Linux", P, std::string("\xFF\xFE[\0A\0]\0", 8), 0, "the Linux launcher reads nothing in it",
         "save it as UTF-8 or ANSI, for example: iconv -f UTF-16 -t UTF-8 Quillmet.INI > Quillmet.INI.new && mv Quillmet.INI.new Quillmet.INI"},
        {"a line over 64 KiB", P, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=" + std::string(70000, ' ') + std::string(300, 'x') + "\n", 3,
         "longer than 65,536 bytes", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LintReport report = LintConfiguration(c.ini, c.target);
        Warning w = On(report, c.line, c.message);
        EXPECT_NE(w.message.find(c.message), std::string::npos) << All(report);
        EXPECT_EQ(w.fix, c.fix) << All(report);
    }
}

// What the administrator is told to write reads back as what was meant.
TEST(ConfigLint, DoubledQuotesAndShellFormsAreNotWarnedAbout) {
    for (const char *ini : {"[ALARM_BAT]\nPROCESS=\"\"/opt/power tools/x\"\"\nARGS=\"\"two words\"\"\n",
                            "[ALARM_BAT]\nPROCESS='\"/opt/power tools/x\"'\nARGS=-v \"two words\"\n",
                            "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c \"echo $HOME >> /tmp/log 2>&1\"\n",
                            "; a comment\r\n[ALARM_BAT]\r\nPROCESS=/bin/true\r\nARGS=\"-v\"\r\n"}) {
        LintReport report = LintConfiguration(ini, Target::kPosix);
        EXPECT_TRUE(report.warnings.empty()) << ini << "\n" << All(report);
        EXPECT_EQ(report.eventLine.at("ALARM_BAT"), ini[0] == ';' ? 2 : 1);
    }
}

TEST(ConfigLint, LineForReadsBackAsTheValue) {
    for (const std::string value : {"plain", "\"quoted\"", "'single'", " lead", "trail ", "\"a\" b 'c'", ""}) {
        LintReport report = LintConfiguration("[ALARM_BAT]\n" + LineFor("ARGS", value) + "\n", Target::kPosix);
        EXPECT_EQ(report.keys["ALARM_BAT"]["ARGS"].value, value);
    }
}

}  // namespace
