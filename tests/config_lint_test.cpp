// The checker's line checks, in-process: each mistake an administrator makes
// gives its line, what the launcher will do, and its fix; every edit is
// proved, and applied it reads back with no warning.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config_lint.h"
#include "fix_proof.h"
#include "text_tools.h"

namespace {

std::string All(const LintReport &report) {
    std::string text;
    for (const Warning &w : report.warnings) text += std::to_string(w.line) + ": " + w.message + "\n  fix: " + w.fix + "\n";
    return text;
}

// The warning on line whose message holds text, or an empty one.
Warning On(const std::vector<Warning> &warnings, int line, const std::string &text) {
    for (const Warning &w : warnings) {
        if (w.line == line && w.message.find(text) != std::string::npos) return w;
    }
    return {};
}

// Programs that this test's monitor finds, wherever the machine has them.
LintContext FakeMachine() {
    static const std::set<std::string> programs = {
        "/usr/bin/logger", "/opt/ops tools/notify.sh", "logger", "/usr/bin/touch", "C:\\Program Files\\Power Tools\\notify.exe",
        "C:\\t\\n.exe"};
    LintContext context;
    context.findProgram = [](const std::string &name) {
        if (name == "logger") return std::string("/usr/bin/logger");
        return programs.count(name) ? name : std::string();
    };
    context.upsschedNames = {"onbatt", "shutdown-soon"};  // the machine's upssched.conf
    return context;
}

// What a warning's fix is, an edit of either applicability being one.
enum class Offer { kEdit, kCommand, kAdvice };
Offer OfferOf(const Warning &w) {
    return IsEdit(w.repair) ? Offer::kEdit : w.repair == Repair::kCommand ? Offer::kCommand : Offer::kAdvice;
}
const Offer E = Offer::kEdit, A = Offer::kAdvice, C = Offer::kCommand;

TEST(ConfigLint, EveryMistakeGivesItsWarningAndAProvedFix) {
    const Target P = Target::kPosix, W = Target::kWindows;
    const struct {
        const char *name;
        Target target;
        std::string ini;
        int line;
        std::string message;  // a part of the message
        Offer kind;
        std::string fix;  // the whole fix: an edit's lines, the command or the advice
    } cases[] = {
        {"quoted path with blanks", P, "[ALARM_BAT]\nPROCESS=\"/opt/power tools/x\"\n", 2,
         "removes the outer quotes, so the program is /opt/power, cut at the first blank", E, "PROCESS=\"\"/opt/power tools/x\"\""},
        {"quoted Windows path with blanks", W, "[ALARM_BAT]\nPROCESS=\"C:\\Program Files\\Tools\\n.exe\"\n", 2,
         "the program is C:\\Program, cut", E, "PROCESS=\"\"C:\\Program Files\\Tools\\n.exe\"\""},
        {"both ends of ARGS quoted", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=\"Power\" \"on battery\"\n", 3,
         "the program gets [Power on] [battery]", E, "ARGS=\"\"Power\" \"on battery\"\""},
        {"single quotes in ARGS", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=--title 'Power warning'\n", 3,
         "single quotes do not group, so the program gets [--title] ['Power] [warning']", E, "ARGS=--title \"Power warning\""},
        {"a variable", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=$HOME\n", 3, "$HOME is passed as it stands", E,
         "PROCESS=/bin/sh\nARGS=-c \"/bin/echo \\\"$HOME\\\"\""},
        {"a variable beside text a shell would change", P,
         "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=$USER ~/battery.txt %TEMP%\\x.txt \"two words\"\n", 3, "$USER is passed as it stands", E,
         "PROCESS=/bin/sh\nARGS=-c \"/bin/echo \\\"$USER\\\" ~/battery.txt '%TEMP%\\x.txt' 'two words'\""},
        {"a tilde", P, "[ALARM_BAT]\nPROCESS=/bin/ls\nARGS=~/logs\n", 3, "~ is not expanded", E,
         "PROCESS=/bin/sh\nARGS=-c \"/bin/ls ~/logs\""},
        {"%VAR% outside cmd.exe", W, "[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\nARGS=%TEMP%\\x\n", 3, "expanded only by cmd.exe", E,
         "PROCESS=C:\\Windows\\System32\\cmd.exe\nARGS=/c C:\\t\\n.exe %TEMP%\\x"},
        {"%VAR% with a quoted program path with blanks", W,
         "[ALARM_BAT]\nPROCESS=\"\"C:\\Program Files\\Power Tools\\notify.exe\"\"\nARGS=--event %TEMP%\\x\n", 3, "expanded only by cmd.exe",
         E, "PROCESS=C:\\Windows\\System32\\cmd.exe\nARGS=/c \"\"C:\\Program Files\\Power Tools\\notify.exe\" --event %TEMP%\\x\""},
        {"cmd.exe /c with an unquoted path with blanks", W,
         "[ALARM_BAT]\nPROCESS=C:\\Windows\\System32\\cmd.exe\nARGS=/c C:\\Program Files\\Power Tools\\notify.exe --event x\n", 3,
         "cmd.exe cuts C:\\Program Files\\Power Tools\\notify.exe at its first blank and runs C:\\Program", E,
         "ARGS=/c \"\"C:\\Program Files\\Power Tools\\notify.exe\" --event x\""},
        {"a redirection", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=hi >> log 2>&1\n", 3, "no shell runs, so the redirection or operator >>",
         E, "PROCESS=/bin/sh\nARGS=-c \"/bin/echo hi >> log 2>&1\""},
        {"single quotes and a comment", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=--title 'Power warning' ; loud\n", 3,
         "single quotes do not group, so the program gets [--title] ['Power] [warning']", E, "; loud\nARGS=--title \"Power warning\""},
        {"a pipe", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=hi | logger\n", 3, "operator |", E,
         "PROCESS=/bin/sh\nARGS=-c \"/bin/echo hi | logger\""},
        {"inline comment", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=-v ; be loud\n", 3, "\"; be loud\" is part of the value", E,
         "; be loud\nARGS=-v"},
        {"inline # comment", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=-v # be loud\n", 3, "\"# be loud\" is part of the value", E,
         "; be loud\nARGS=-v"},
        {"a comment after a doubled-quote path", P, "[ALARM_BAT]\nPROCESS=\"\"/opt/ops tools/notify.sh\"\" ; our notifier\n", 2,
         "\"; our notifier\" is part of the value", E, "; our notifier\nPROCESS=\"\"/opt/ops tools/notify.sh\"\""},
        {"arguments written in PROCESS", P, "[ALARM_BAT]\nPROCESS=/usr/bin/logger -t quillmet \"disk\"\nARGS=more\n", 2,
         "the program is only /usr/bin/logger and the rest become its first arguments (arguments belong in ARGS)", E,
         "PROCESS=/usr/bin/logger\nARGS=-t quillmet \"disk\" more"},
        {"an environment setting in PROCESS", P, "[ALARM_BAT]\nPROCESS=LANG=C /usr/bin/touch\nARGS=/tmp/x\n", 2,
         "LANG=C is an environment setting", E, "PROCESS=/usr/bin/env\nARGS=LANG=C /usr/bin/touch /tmp/x"},
        {"a bare program name", P, "[ALARM_BAT]\nPROCESS=logger\nARGS=-t quillmet\n", 2,
         "names logger without its folder: the PATH of the monitor", E, "PROCESS=/usr/bin/logger"},
        {"# comment line", P, "# actions\n[ALARM_BAT]\nPROCESS=/bin/true\n", 1, "\"#\" does not begin a comment", E, "; actions"},
        {"header without ]", P, "[ALARM_SMART]\nPROCESS=/bin/true\n[ALARM_TEMP  \nPROCESS=/bin/false\n", 3,
         "has no closing \"]\": Windows and the launcher open [ALARM_TEMP] with it", E, "[ALARM_TEMP]"},
        {"header without ], on Windows", W, "[alarm_temp\nPROCESS=C:\\t\\n.exe\n", 1, "open [ALARM_TEMP] with it", E, "[alarm_temp]"},
        {"a \"]\" after the header's", P, "[ALARM_BAT] on battery [UPS 1]\nPROCESS=/bin/true\n", 1,
         "holds another \"]\": Windows and the launcher end the name at the first", E, "; on battery [UPS 1]\n[ALARM_BAT]"},
        {"a comment with \"]\" after the header", W, "[ALARM_BAT] ; x]\nPROCESS=C:\\t\\n.exe\n", 1, "holds another", E,
         "; x]\n[ALARM_BAT]"},
        {"byte-order mark on Windows", W, "\xEF\xBB\xBF[ALARM_BAT]\r\nPROCESS=C:\\t\\n.exe\r\n", 1,
         "UTF-8 byte-order mark: Windows reads it as part of the first line, so [ALARM_BAT] there is no header and its action never runs",
         E, "[ALARM_BAT]"},
        {"byte-order mark on Linux", P, "\xEF\xBB\xBF[ALARM_BAT]\nPROCESS=/bin/true\n", 1,
         "the Linux launcher skips it, but Windows reads it as part of the first line, so [ALARM_BAT] there is no header", A,
         "before copying the file to Windows, save it as UTF-8 without a byte-order mark"},
        {"keys before any header", P, "PROCESS=/bin/true\n[ALARM_BAT]\nPROCESS=/bin/true\n", 1, "belongs to no event", A,
         "put it below the header of the event it is for, such as [ALARM_BAT]"},
        {"quoted WORKFOLDER", P, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=\"\"/var/lib/qm test\"\"\n", 3,
         "WORKFOLDER of [ALARM_BAT] holds quotes, which the launcher takes as part of the folder's name", E, "WORKFOLDER=/var/lib/qm test"},
        {"typographic quotes", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=--title \xE2\x80\x9CPower warning\xE2\x80\x9D\n", 3,
         "ARGS of [ALARM_BAT] holds typographic quotes", E, "ARGS=--title \"Power warning\""},
        {"typographic quotes in the ANSI code page", W, "[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\nARGS=\x93on battery\x94 -v\n", 3,
         "ARGS of [ALARM_BAT] holds typographic quotes", E, "ARGS=\"on battery\" -v"},
        {"a no-break space", P, "[ALARM_BAT]\nPROCESS=\xC2\xA0/bin/true\n", 2, "begins or ends with a no-break space", E,
         "PROCESS=/bin/true"},
        {"a no-break space between arguments", P, "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=-n\xC2\xA0on battery\n", 3,
         "ARGS of [ALARM_BAT] holds a no-break space between words, so the program gets them as one argument", E, "ARGS=-n on battery"},
        {"relative WORKFOLDER", P, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKFOLDER=logs\n", 3, "WORKFOLDER of [ALARM_BAT] is relative", A,
         "write the folder's full path"},
        {"Windows path on Linux", P, "[ALARM_BAT]\nPROCESS=C:\\Tools\\n.exe\n", 2, "is a Windows path", A,
         "write the Linux path of that file instead"},
        {"Linux path on Windows", W, "[ALARM_BAT]\nPROCESS=/opt/n\n", 2, "is a Linux path", A,
         "write the Windows path with its drive, such as C:\\..."},
        {"blank outside quotes, nothing found", P, "[ALARM_BAT]\nPROCESS=/opt/my tools/n\n", 2, "the program is only /opt/my", A,
         "a path with blanks needs doubled quotes: PROCESS=\"\"/opt/my tools/n\"\"; arguments belong in ARGS"},
        {"blank outside quotes, the path found", P, "[ALARM_BAT]\nPROCESS=/opt/ops tools/notify.sh\n", 2, "the program is only /opt/ops", E,
         "PROCESS=\"\"/opt/ops tools/notify.sh\"\""},
        {"quoted name ends in a blank", W, "[ALARM_BAT]\nPROCESS='\"C:\\x\\alert.exe \" -v'\n", 2,
         "Windows drops it and starts C:\\x\\alert.exe", E, "PROCESS=\"C:\\x\\alert.exe\" -v"},
        {"an unclosed quote", P, "[ALARM_BAT]\nPROCESS=\"/opt/tools/notify\n", 2,
         "the quoted program name ends in a blank; Windows drops it and starts /opt/tools/notify, Linux looks for a file whose name ends in a blank",
         E, "PROCESS=\"\"/opt/tools/notify\"\""},
        {"section typo", P, "[ALARM_BATT]\nPROCESS=/bin/true\n", 1,
         "section [ALARM_BATT] is no event, so the launcher never reads it (did you mean ALARM_BAT?)", E, "[ALARM_BAT]"},
        {"key typo", P, "[ALARM_BAT]\nPROCESS=/bin/true\nWORKDIR=/tmp\n", 3,
         "key WORKDIR in [ALARM_BAT] is never read (did you mean WORKFOLDER?)", E, "WORKFOLDER=/tmp"},
        {"another tool's key name", P, "[ALARM_BAT]\nPROGRAM=/bin/true\n", 2,
         "key PROGRAM in [ALARM_BAT] is never read (did you mean PROCESS?)", E, "PROCESS=/bin/true"},
        {"duplicate section", P, "[ALARM_BAT]\nPROCESS=/bin/true\n[alarm_bat]\nPROCESS=/bin/false\n", 3,
         "[ALARM_BAT] again: the launcher reads only the section on line 1", A,
         "move these keys into the section on line 1 and delete this header"},
        {"duplicate key", P, "[ALARM_BAT]\nPROCESS=/bin/true\nprocess=/bin/false\n", 3,
         "PROCESS in [ALARM_BAT] again: the launcher reads the one on line 2", A, "delete this line, or the one on line 2"},
        {"value cut", P, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=" + std::string(300, 'a') + "\n", 3,
         "ARGS in [ALARM_BAT] is 300 characters long: the launcher reads only its first 259", A,
         "move the arguments into a script and start that, or shorten them"},
        {"a NUL byte", P, std::string("[ALARM_BAT]\nPROCESS=/bin/true\nARGS=-v\0 --end\n", 45), 3, "ARGS in [ALARM_BAT] holds a NUL byte",
         A, "remove the NUL byte with an editor that shows it"},
        {"no =", P, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS\n", 3, "ARGS in [ALARM_BAT] has no \"=\"", E, "ARGS="},
        {"relative PROCESS", P, "[ALARM_BAT]\nPROCESS=bin/notify\n", 2, "is a relative path", A, "write the program's full path"},
        {"Windows' event log on Linux", P, "[Quillmet]\nLOG=eventlog\n[ALARM_BAT]\nPROCESS=/bin/true\n", 2,
         "LOG=eventlog names Windows' event log, but the Linux launcher takes it for a file named eventlog", A,
         "set LOG=syslog, the system log on Linux"},
        {"empty file", P, "", 0, "the file is empty", A,
         "write a section for each event to act on, such as [ALARM_BAT] with PROCESS= and ARGS="},
        {"no event section", P, "[GENERAL]\nX=1\n", 0, "no section of the file names an event", A,
         "write a section for each event to act on, such as [ALARM_BAT]"},
        {"UTF-16 on Linux", P, std::string("\xFF\xFE[\0A\0]\0", 8), 0, "the Linux launcher reads nothing in it", C, ""},
        // nut-notify maps upssched's timers by their key: renaming one changes what runs.
        {"nut-notify's type misspelt", P, "[WARNING_POWER]\nPROCESS=/bin/true\n[nut-notify]\nONBAT=0 10\n", 4,
         "key ONBAT in [nut-notify] names no type that NOTIFYTYPE takes (did you mean ONBATT?), and upssched.conf names no timer ONBAT: "
         "it decides only if upssched passes that word to nut-notify",
         A, "if it is no timer's name, write ONBATT=0 10 in its place"},
        {"a key of [nut-notify] that may be a timer", P, "[ALARM_BAT]\nPROCESS=/bin/true\n[nut-notify]\npower-gone=20 0\n", 4,
         "key power-gone in [nut-notify] names no type that NOTIFYTYPE takes, and upssched.conf names no timer power-gone", A,
         "if it is no timer's name, the types are ONLINE, ONBATT, LOWBATT, FSD, COMMOK, COMMBAD, SHUTDOWN, REPLBATT, NOCOMM, NOPARENT, CAL, "
         "NOTCAL, OFF, NOTOFF, BYPASS, NOTBYPASS"},
        // A timer upssched.conf names is an entry like a type's.
        {"a key of [nut-notify] that upssched.conf's timer names", P,
         "[WARNING_POWER]\nPROCESS=/bin/true\n[nut-notify]\nShutdown-Soon=20 0\n", 4,
         "Shutdown-Soon in [nut-notify] starts ALARM_BAT, which has no action", A,
         "write [ALARM_BAT] with the PROCESS to start, or map Shutdown-Soon to another event"},
        {"smartd-notify's type misspelt", P, "[ALARM_TEMP]\nPROCESS=/bin/true\n[smartd-notify]\nHelth=4 0\n", 4,
         "key Helth in [smartd-notify] names no type that SMARTD_FAILTYPE takes, so it never decides (did you mean Health?)", E,
         "Health=4 0"},
        {"an adapter's unknown type", P, "[ALARM_SMART]\nPROCESS=/bin/true\n[smartd-notify]\nOverheat=4 0\n", 4,
         "key Overheat in [smartd-notify] names no type", A,
         "the types are EmailTest, Health, Usage, SelfTest, ErrorCount, CurrentPendingSector, "
         "OfflineUncorrectableSector, Temperature, FailedHealthCheck, FailedReadSmartData, FailedReadSmartErrorLog, FailedReadSmartSelfTestLog, "
         "FailedOpenDevice"},
        {"an adapter's words that set nothing", P, "[ALARM_BAT]\nPROCESS=/bin/true\n[nut-notify]\nONBATT=on battery\n", 4,
         "ONBATT in [nut-notify] is \"on battery\": the launcher reads alarm 0x0 warning 0x0, which sets no event", A,
         "write the two hexadecimal words of the events to start, such as 0 10 for WARNING_POWER, or 0 0 for none"},
        {"an adapter's event without an action", P, "[ALARM_BAT]\nPROCESS=/bin/true\n[nut-notify]\nCOMMBAD=0 10\n", 4,
         "COMMBAD in [nut-notify] starts WARNING_POWER, which has no action", A,
         "write [WARNING_POWER] with the PROCESS to start, or map COMMBAD to another event"},
        {"a line over 64 KiB", P, "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=" + std::string(70000, ' ') + std::string(300, 'x') + "\n", 3,
         "longer than 65536 bytes", A, "shorten the line: a value is read up to 259 characters, and a comment needs no more"},
        {"a key of [Quillmet] nothing reads", P, "[Quillmet]\nCOLOUR=red\n[ALARM_BAT]\nPROCESS=/bin/true\n", 2,
         "key COLOUR in [Quillmet] is never read", A, "delete the line: LOG is the only key of [Quillmet]"},
        // cmd.exe runs a batch file, and acts on these in its arguments.
        {"a batch file's ARGS that cmd.exe acts on", W, "[ALARM_BAT]\nPROCESS=C:\\t\\alert.cmd\nARGS=on battery & echo x > C:\\t\\f\n", 3,
         "C:\\t\\alert.cmd is a batch file, which Windows runs through cmd.exe, and cmd.exe acts on the &", A,
         "pass only plain words to a batch file (no & | < > ^ % or quotes), and give it other values through a file; or start an exe in "
         "its place"},
        {"%VAR% given to a batch file", W, "[ALARM_BAT]\nPROCESS=C:\\t\\alert.bat\nARGS=-o \"%TEMP%\\x\"\n", 3,
         "cmd.exe acts on the \" in its arguments: %NAME% is expanded", A,
         "pass only plain words to a batch file (no & | < > ^ % or quotes), and give it other values through a file; or start an exe in "
         "its place"},
        // The Linux checker says the same of a file meant for Windows.
        {"a batch file's ARGS, checked on Linux", P, "[ALARM_BAT]\nPROCESS=C:\\t\\alert.bat\nARGS=50%\n", 3,
         "C:\\t\\alert.bat is a batch file, which Windows runs through cmd.exe, and cmd.exe acts on the %", A,
         "pass only plain words to a batch file (no & | < > ^ % or quotes), and give it other values through a file; or start an exe in "
         "its place"},
        {"a program under System32, checked on Linux", P, "[ALARM_BAT]\nPROCESS=C:\\WINDOWS\\system32\\bcdedit.exe\n", 2,
         "lies under System32", A,
         "write C:\\WINDOWS\\Sysnative\\bcdedit.exe to start the 64-bit program from the 32-bit launcher (only 32-bit programs see that "
         "name)"},
        {"a program under System32", W, "[ALARM_BAT]\nPROCESS=C:\\Windows\\System32\\bcdedit.exe\n", 2,
         "lies under System32: on 64-bit Windows the 32-bit launcher reaches the 32-bit copy in SysWOW64", A,
         "write C:\\Windows\\Sysnative\\bcdedit.exe to start the 64-bit program from the 32-bit launcher (only 32-bit programs see that "
         "name)"},
        {"%VAR% in PROCESS", W, "[ALARM_BAT]\nPROCESS=%SystemRoot%\\System32\\x.exe\n", 2,
         "PROCESS of [ALARM_BAT] holds %SystemRoot%, which nothing expands: the launcher takes it as part of the name", A,
         "write the path that %SystemRoot% stands for on the machine that runs quillmet, such as C:\\Windows for %SystemRoot%"},
        {"%VAR% in WORKFOLDER", W, "[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\nWORKFOLDER=%ProgramData%\\Quillmet\n", 3,
         "WORKFOLDER of [ALARM_BAT] holds %ProgramData%, which nothing expands", A,
         "write the path that %ProgramData% stands for on the machine that runs quillmet, such as C:\\Windows for %SystemRoot%"},
        {"%VAR% in LOG", W, "[Quillmet]\nLOG=%ProgramData%\\quillmet.log\n[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\n", 2,
         "LOG of [Quillmet] holds %ProgramData%, which nothing expands", A,
         "write the path that %ProgramData% stands for, such as C:\\ProgramData\\Quillmet\\quillmet.log"},
        {"a UTF-8 file on Windows", W,
         "[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\nARGS=C:\\\xC3\x9C"
         "berwachung\\log.txt\n",
         3, "the file is UTF-8 and holds letters beyond ASCII (the first here): Windows reads it in the ANSI code page", A,
         "save the file in the ANSI code page (Notepad: Save As, Encoding ANSI), or keep paths to ASCII letters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LintReport report = LintConfiguration(c.ini, c.target, false, FakeMachine());
        ProveEdits(c.ini, c.target, false, FakeMachine(), report.warnings);
        Warning w = On(report.warnings, c.line, c.message);
        EXPECT_NE(w.message.find(c.message), std::string::npos) << All(report);
        EXPECT_EQ(OfferOf(w), c.kind) << All(report);
        EXPECT_EQ(w.fix, c.fix) << All(report);
        if (c.kind != E) continue;
        const std::string fixed = ApplyEdits(c.ini, {w.edit});
        LintReport after = LintConfiguration(fixed, c.target, false, FakeMachine());
        EXPECT_TRUE(after.warnings.empty()) << fixed << "\n" << All(after);
    }
}

// What the administrator is told to write reads back as what was meant.
TEST(ConfigLint, DoubledQuotesAndShellFormsAreNotWarnedAbout) {
    for (const char *ini : {"[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=d\xC3\xA0 vu\n",  // a UTF-8 letter's 0xA0 is no no-break space
                            "[ALARM_BAT]\nPROCESS=\"\"/opt/power tools/x\"\"\nARGS=\"\"two words\"\"\n",
                            "[ALARM_BAT]\nPROCESS='\"/opt/power tools/x\"'\nARGS=-v \"two words\"\n",
                            "[ALARM_BAT]\nPROCESS=/bin/sh\nARGS=-c \"echo $HOME >> /tmp/log 2>&1\"\n",
                            "; a comment\r\n[ALARM_BAT]\r\nPROCESS=/bin/true\r\nARGS=\"-v\"\r\n",
                            "[Quillmet]\nLOG=syslog\n[ALARM_BAT]\nPROCESS=/bin/true\n"}) {
        LintReport report = LintConfiguration(ini, Target::kPosix, false, FakeMachine());
        EXPECT_TRUE(report.warnings.empty()) << ini << "\n" << All(report);
        EXPECT_EQ(report.eventLine.at("ALARM_BAT"), ini[0] == ';' ? 2 : ini[1] == 'Q' ? 3 : 1);
    }
    // Windows' own record is no mistake there.
    const LintReport windows =
        LintConfiguration("[Quillmet]\nLOG=eventlog\n[ALARM_BAT]\nPROCESS=C:\\t\\n.exe\n", Target::kWindows, false, FakeMachine());
    EXPECT_TRUE(windows.warnings.empty()) << All(windows);
}

// What Windows reads and runs as written: ANSI bytes, a batch file given
// plain words, cmd.exe named in System32 (the checker's own edits name it),
// and %VAR% in the command cmd.exe is given.
TEST(ConfigLint, WindowsFormsThatNeedNoWarning) {
    for (const char *ini : {"[ALARM_BAT]\r\nPROCESS=C:\\t\\n.exe\r\nARGS=C:\\\xDC"
                            "berwachung\\log.txt\r\n",
                            "[ALARM_BAT]\r\nPROCESS=C:\\t\\alert.cmd\r\nARGS=on-battery 300\r\n",
                            "[ALARM_BAT]\r\nPROCESS=C:\\Windows\\System32\\cmd.exe\r\nARGS=/c echo %TEMP% > C:\\t\\f\r\n",
                            "[ALARM_BAT]\r\nPROCESS=C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\r\n"
                            "ARGS=-NoProfile -NonInteractive -File C:\\t\\alert.ps1\r\n"}) {
        LintReport report = LintConfiguration(ini, Target::kWindows, false, FakeMachine());
        EXPECT_TRUE(report.warnings.empty()) << ini << "\n" << All(report);
    }
    // A batch file runs through cmd.exe: "no shell runs" would be untrue.
    LintReport batch = LintConfiguration("[ALARM_BAT]\nPROCESS=C:\\t\\alert.cmd\nARGS=%TEMP%\\x\n", Target::kWindows, false, FakeMachine());
    ASSERT_EQ(batch.warnings.size(), 1u) << All(batch);
    EXPECT_STREQ(batch.warnings[0].code, code::kBatchArguments.code);
}

// The adapters' sections: keys compared as the reader compares them, 0 0
// for no event; renaming a key so that it decides changes what a
// notification starts, so --fix applies it only with --unsafe-fixes (and
// never in [nut-notify], whose key may be an upssched timer's).
TEST(ConfigLint, AdapterSectionsAreReadAsTheAdaptersReadThem) {
    const std::string good =
        "[WARNING_POWER]\nPROCESS=/bin/true\n[ALARM_SMART]\nPROCESS=/bin/true\n"
        "[nut-notify]\nonbatt=0 10\nONLINE=0 0\n[SMARTD-NOTIFY]\nTemperature=1 0\n";
    EXPECT_TRUE(LintConfiguration(good, Target::kPosix, false, FakeMachine()).warnings.empty())
        << All(LintConfiguration(good, Target::kPosix, false, FakeMachine()));
    const std::string typo = "[ALARM_TEMP]\nPROCESS=/bin/true\n[smartd-notify]\nHelth=4 0\n";
    LintReport report = LintConfiguration(typo, Target::kPosix, false, FakeMachine());
    ProveEdits(typo, Target::kPosix, false, FakeMachine(), report.warnings);
    ASSERT_EQ(report.warnings.size(), 1u) << All(report);
    EXPECT_EQ(report.warnings[0].repair, Repair::kChangingEdit) << "proved, and it changes what a notification starts";
}

// The line a warning about the Linux reader's limit points at: the first
// that does not end within the limit, counted as the warnings count lines.
TEST(FirstLinePast, TheFirstLineAReaderThatStopsAtItsLastLineEndNeverReads) {
    const struct {
        const char *text;
        size_t limit;
        int line;
    } cases[] = {
        {"a\nb\n", 4, 0},       // all of it fits
        {"a\nbc\nd\n", 4, 2},   // the limit cuts line 2
        {"a\nb\nc\n", 4, 3},    // the limit ends right after line 2
        {"a\r\nb\r\nc", 6, 3},  // CR LF is one line end
        {"a\r\nb\r\nc", 5, 3},  // the limit falls between CR and LF
        {"a\rb\rc", 4, 3},      // CR alone ends a line
        {"abcdef\n", 4, 1},     // no line end within the limit
        {"\n\nx", 1, 2},
    };
    for (const auto &c : cases) EXPECT_EQ(FirstLinePast(c.text, c.limit), c.line) << Visible(c.text) << " limit " << c.limit;
}

TEST(ConfigLint, LineForReadsBackAsTheValue) {
    for (const std::string value : {"plain", "\"quoted\"", "'single'", " lead", "trail ", "\"a\" b 'c'", ""}) {
        LintReport report = LintConfiguration("[ALARM_BAT]\n" + LineFor("ARGS", value) + "\n", Target::kPosix);
        EXPECT_EQ(report.keys["ALARM_BAT"]["ARGS"].value, value);
    }
}

// Warnings about several values of one event give one edit, and it keeps
// the lines between them and the file's own line ends.
TEST(ConfigLint, AnEventsFixesComposeIntoOneEdit) {
    const std::string ini = "[ALARM_BAT]\r\nPROCESS=/usr/bin/logger -t q ; tell\r\nWORKFOLDER=/tmp\r\nARGS='on battery'\r\n";
    LintReport report = LintConfiguration(ini, Target::kPosix, false, FakeMachine());
    ProveEdits(ini, Target::kPosix, false, FakeMachine(), report.warnings);
    ASSERT_EQ(report.warnings.size(), 3u) << All(report);
    for (const Warning &w : report.warnings) {
        EXPECT_TRUE(IsEdit(w.repair)) << w.message;
        EXPECT_EQ(w.fix, "; tell\nPROCESS=/usr/bin/logger\nWORKFOLDER=/tmp\nARGS=-t q \"on battery\"") << w.message;
    }
    EXPECT_EQ(ApplyEdits(ini, ProvedEdits(report.warnings)),
              "[ALARM_BAT]\r\n; tell\r\nPROCESS=/usr/bin/logger\r\nWORKFOLDER=/tmp\r\nARGS=-t q \"on battery\"\r\n");
}

// An edit that would make things worse is not offered: here the typo's key
// already stands in the section, so renaming it would give a second one.
TEST(ConfigLint, AnEditThatFailsItsProofIsNotPrinted) {
    const std::string ini = "[ALARM_BAT]\nPROCESS=/bin/true\nPROCES=/bin/false\n";
    LintReport report = LintConfiguration(ini, Target::kPosix);
    ProveEdits(ini, Target::kPosix, false, {}, report.warnings);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].repair, Repair::kAdvice);
}

}  // namespace

namespace {

// The proof judges with the programs this machine has: an edit that would
// start another program, or give it other words, is refused unless that is
// the warning's point (a shell put around the command, quotes mended), and
// no edit may drop the administrator's text. What a kind declares its edit
// may do is the most the proof grants it.
TEST(ConfigLint, TheProofRefusesAnEditThatStartsAnotherProgram) {
    const std::string ini = "[ALARM_BAT]\nPROCESS=/bin/true\nARGS=x\n";
    const struct {
        const char *name;
        std::vector<std::string> lines;
        std::string program;
        const char *code;  // the warning's kind: what its fix is declared to do
        Repair after;      // kKeepingEdit: applied by --fix unasked; kAdvice: not proved
    } cases[] = {
        {"the same program", {"PROCESS=/bin/true", "ARGS=x"}, "", "Q208", Repair::kKeepingEdit},
        {"another program", {"PROCESS=/bin/false", "ARGS=x"}, "", "Q208", Repair::kAdvice},
        {"a shell, meant", {"PROCESS=/bin/sh", "ARGS=-c \"/bin/true x\""}, "/bin/sh", "Q213", Repair::kChangingEdit},
        {"a shell, not meant", {"PROCESS=/bin/sh", "ARGS=-c \"/bin/true x\""}, "", "Q208", Repair::kAdvice},
        {"other arguments, not meant", {"PROCESS=/bin/true", "ARGS=y x"}, "", "Q208", Repair::kAdvice},
        {"other arguments, meant", {"PROCESS=/bin/true", "ARGS=y x"}, "", "Q212", Repair::kChangingEdit},
        {"the administrator's text dropped", {"PROCESS=/bin/true", "ARGS="}, "", "Q212", Repair::kAdvice},
        // The proof never raises what a kind declares, whoever made the warning.
        {"meant to change, changes nothing", {"PROCESS=/bin/true", "ARGS=x"}, "", "Q212", Repair::kChangingEdit},
        {"a kind with no edit", {"PROCESS=/bin/true", "ARGS=x"}, "", "Q101", Repair::kAdvice},
        {"a code no kind has", {"PROCESS=/bin/true", "ARGS=x"}, "", "", Repair::kAdvice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Warning w;
        w.code = c.code;
        w.line = 2;
        w.message = "a warning made for this test";
        w.repair = Repair::kKeepingEdit;  // the most a rule may offer
        w.edit = w.alone = {2, 3, c.lines, c.program};
        std::vector<Warning> warnings = {w};
        ProveEdits(ini, Target::kPosix, false, {}, warnings);
        EXPECT_EQ(warnings[0].repair, c.after);
    }
}

}  // namespace

namespace {

// The edits --fix applies hold together: an edit that overlaps one before it
// waits for the next run, and so does one whose company fails the proof
// (two sections renamed to one name); what is applied reads back without
// the warnings it was meant to clear.
TEST(ConfigLint, TheEditsAppliedTogetherHoldTogether) {
    const struct {
        const char *name;
        std::string ini;
        std::string fixed;
        size_t left;
    } cases[] = {
        {"overlapping edits", "[ALARM_BAT]\nPROCESS=/usr/bin/logger -t q\nWORKDIR=/tmp\nARGS='on battery'\n",
         "[ALARM_BAT]\nPROCESS=/usr/bin/logger\nWORKDIR=/tmp\nARGS=-t q \"on battery\"\n", 1},
        {"two renames to one name", "[ALARM_BATT]\nPROCESS=/bin/true\n[ALARM_BATS]\nPROCESS=/bin/false\n",
         "[ALARM_BAT]\nPROCESS=/bin/true\n[ALARM_BATS]\nPROCESS=/bin/false\n", 1},
        {"edits far apart", "[ALARM_BATT]\nPROCESS=/bin/true\n[WARNING_BATT]\nPROCESS=/bin/false\n",
         "[ALARM_BAT]\nPROCESS=/bin/true\n[WARNING_BAT]\nPROCESS=/bin/false\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LintReport report = LintConfiguration(c.ini, Target::kPosix, false, FakeMachine());
        ProveEdits(c.ini, Target::kPosix, false, FakeMachine(), report.warnings);
        std::vector<Warning> left;
        const std::vector<Edit> apply = EditsToApply(c.ini, Target::kPosix, false, FakeMachine(), report.warnings, left);
        EXPECT_EQ(ApplyEdits(c.ini, apply), c.fixed);
        EXPECT_EQ(left.size(), c.left);
    }
}

// What an edit may do unasked: nothing that makes an event start that did
// not, and nothing that starts another program; a fix meant to change the
// words may change them, but the proof refuses it when it starts another
// program than the one it means.
TEST(ConfigLint, ApplicabilityAndTheProofOfWhatRuns) {
    const std::string renamed = "[ALARM_BATT]\nPROCESS=/bin/true\n";
    LintReport report = LintConfiguration(renamed, Target::kPosix, false, FakeMachine());
    ProveEdits(renamed, Target::kPosix, false, FakeMachine(), report.warnings);
    ASSERT_EQ(report.warnings.size(), 2u) << All(report);
    const Warning &rename = report.warnings[1];
    EXPECT_STREQ(rename.code, code::kNoEvent.code);
    EXPECT_EQ(rename.repair, Repair::kChangingEdit) << "a renamed section turns an unconfigured event on";
    std::vector<Warning> left;
    EXPECT_TRUE(EditsToApply(renamed, Target::kPosix, false, FakeMachine(), report.warnings, report.warnings, false, left).empty());
    EXPECT_EQ(left.size(), 1u);
    // A fix of the words that would start another program.
    const std::string ini = "[ALARM_BAT]\nPROCESS=/bin/echo\nARGS=a ; b\n";
    LintReport words = LintConfiguration(ini, Target::kPosix, false, FakeMachine());
    int meant = 0;
    for (Warning &w : words.warnings) {
        if (std::string(w.code) != code::kCommentInValue.code) continue;
        // Every character kept, the comment gone, and another program.
        w.edit = w.alone = Edit{2, 3, {"PROCESS=/bin/true", "ARGS=a b /bin/echo"}, ""};
        ++meant;
    }
    ASSERT_EQ(meant, 1) << All(words);
    ProveEdits(ini, Target::kPosix, false, FakeMachine(), words.warnings);
    for (const Warning &w : words.warnings) {
        if (std::string(w.code) == code::kCommentInValue.code) {
            EXPECT_FALSE(IsEdit(w.repair)) << w.fix;
        }
    }
}

}  // namespace

namespace {

// A bare name found only in a home folder (a shim, another account's tool)
// gets advice, never an edit that points every monitor there.
TEST(ConfigLint, NoFixPointsIntoAHomeFolder) {
    LintContext context;
    context.findProgram = [](const std::string &) { return std::string("/root/.pyenv/shims/python3"); };
    context.findFix = [](const std::string &) { return std::string(); };
    const std::string ini = "[ALARM_BAT]\nPROCESS=python3\nARGS=/opt/qm/alert.py\n";
    LintReport report = LintConfiguration(ini, Target::kPosix, false, context);
    ASSERT_EQ(report.warnings.size(), 1u) << All(report);
    EXPECT_EQ(OfferOf(report.warnings[0]), A);
    EXPECT_NE(report.warnings[0].message.find("in a home folder"), std::string::npos) << All(report);
}

}  // namespace

namespace {

// Whatever reaches the terminal from a file, a process or the command line
// can neither move the cursor nor reorder the line: controls of either set,
// as characters or as stray bytes, and the direction marks are written out;
// every other character, valid or not, stays as it was.
TEST(Visible, TextThatDrivesATerminalIsWrittenOut) {
    const struct {
        const char *name, *text, *shown;
    } cases[] = {
        {"plain text and characters", "tab\there \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\x8B \xC2\xA0",
         "tab\there \xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\x8B \xC2\xA0"},
        {"C0 controls and DEL", "\x1B[31m\x07\n\r\x7F", "\\x1B[31m\\x07\\x0A\\x0D\\x7F"},
        {"C1 controls as characters",
         "\xC2\x9B"
         "31m \xC2\x80 \xC2\x9F",
         "\\u009B31m \\u0080 \\u009F"},
        {"C1 controls as bytes",
         "\x9B"
         "31m \x80 \x9F",
         "\\x9B31m \\x80 \\x9F"},
        {"a C1 byte in a broken sequence", "\xC0\x9B \xE2\x80 \xED\xA0\x80", "\xC0\\x9B \xE2\\x80 \xED\xA0\\x80"},
        {"a lone lead byte at the end", "a\xC2", "a\xC2"},
        {"embeddings and overrides", "\xE2\x80\xAA \xE2\x80\xAE", "\\u202A \\u202E"},
        {"isolates", "\xE2\x81\xA6 \xE2\x81\xA9", "\\u2066 \\u2069"},
        {"direction marks", "\xE2\x80\x8E \xE2\x80\x8F", "\\u200E \\u200F"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"their neighbours", "\xE2\x80\x8D \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA",
         "\xE2\x80\x8D \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA"},
    };
    for (const auto &c : cases) EXPECT_EQ(Visible(c.text), c.shown) << c.name;
}

}  // namespace
