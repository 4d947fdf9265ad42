#include "file_check.h"

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "check_platform.h"
#include "event_dispatch.h"
#include "fix_proof.h"
#include "lint_state.h"
#include "platform.h"
#include "profile_reader.h"
#include "launcher_types.h"
#include "text_tools.h"

namespace {

std::string FolderOf(const std::string &path) {
    size_t separator = path.find_last_of(kTarget == Target::kPosix ? "/" : "/\\");
    return separator == std::string::npos ? "" : path.substr(0, separator);
}

// The places on the way to file that another account than root and the
// monitor's owns, as one warning: that account can change what runs. The
// fix gives them to root; a folder the account must write (mine) to the
// account. A home folder is not given away: advice to move the file.
void ForeignOwnerWarning(std::vector<Warning> &warnings, const std::string &file, int line, const std::string &where,
                         const std::string &mine = "", const std::string &power = "it can change what runs as the monitor's user") {
    const std::vector<std::pair<std::string, std::string>> places = ForeignOwners(file);
    if (places.empty()) return;
    std::string list;
    bool home = false;
    for (size_t i = 0; i < places.size(); ++i) {
        const std::string &place = places[i].first;
        list += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + place + " belongs to " + places[i].second;
        home = home || (place.compare(0, 6, "/home/") == 0 && place.find('/', 6) == std::string::npos);
    }
    const Account &a = JudgingAccount();
    const std::string account = a.user.empty() ? std::to_string(a.uid) : a.user;
    // That account may swap what is in its folders for links to another's
    // files until the command runs: outermost first and never through a
    // link, each folder root's and no link before what is in it is given.
    std::string command;
    for (size_t i = places.size(); i-- > 0;) {
        const std::string word = ShellWord(places[i].first);
        command += (command.empty() ? "" : " && ") + ("chown -h " + (places[i].first == mine ? ShellWord(account) : "root") + " " + word);
        if (i > 0) command += " && test ! -L " + word;
    }
    warnings.push_back(MakeWarning(code::kForeignOwner, line, where + list + ", an account other than root and the monitor's: " + power,
                                   home ? Repair::kAdvice : Repair::kCommand,
                                   home ? "move it to a folder that root owns, such as /usr/local/bin or /etc/quillmet" : command));
    warnings.back().owners = places;
}

// A place others may change, with who they are where the platform names them.
std::string Place(const std::string &what) {
    const std::string who = WhoMayChange(what);
    return who.empty() ? what : what + " (" + who + " may change it)";
}

// The folder that holds path; empty at the root.
std::string ParentFolder(const std::string &path) {
    const size_t slash = path.find_last_of(kTarget == Target::kPosix ? "/" : "/\\");
    if (slash == std::string::npos || path == "/") return "";
    if (kTarget == Target::kWindows && slash == 2 && path[1] == ':') return path.size() > 3 ? path.substr(0, 3) : "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FolderOfPath(const std::string &path) { return path.substr(0, std::max<size_t>(path.find_last_of('/'), 1)); }

// Programs found as the launcher beside the configuration finds them.
LintContext ContextFor(const std::string &configuration) {
    LintContext context;
    context.findProgram = [](const std::string &name) {
        std::string path;
        if (!FindProgramAsJudged(name, path) || KindOf(path) == FileKind::kMissing) return std::string();
        return path;
    };
    const std::string launcherFolder = FolderOf(configuration);
    context.besideLauncher = [launcherFolder](const std::string &path) { return FolderOf(path) == launcherFolder; };
    context.findFix = [context](const std::string &name) {
        const std::string found = context.findProgram(name);
        if (!found.empty()) return IsInHomeFolder(found) ? std::string() : found;
        return FindInStandardFolders(name);
    };
    return context;
}

// What is wrong with the file as a whole: missing, not a file, UTF-16 on
// Linux, or open to others.
void FileWarnings(CheckedFile &f) {
    if (f.path.empty()) {
        f.warnings.push_back(MakeWarning(code::kPathTooLong, 0,
                                         "the path of the configuration beside quillmet is longer than 259 characters: nothing would start",
                                         Repair::kAdvice, "move quillmet to a shorter folder"));
        return;
    }
    if (KindOf(f.path) == FileKind::kMissing) {
        f.warnings.push_back(MakeWarning(code::kMissingFile, 0, "the configuration file is missing: nothing would start", Repair::kAdvice,
                                         "create " + f.real));
        return;
    }
    if (!f.readable) {
        f.warnings.push_back(MakeWarning(
            code::kNotAFile, 0, "the configuration is not a regular file and reads as missing: nothing would start", Repair::kAdvice, ""));
        return;
    }
    std::string open;
    if (JudgingAccount().other && !AccountBlocked(f.path, "R", open).empty()) {
        f.warnings.push_back(MakeWarning(code::kUnreadable, 0,
                                         "the account " + AccountName(JudgingAccount()) +
                                             " may not read the configuration: the launcher it runs reads nothing and starts nothing",
                                         Repair::kCommand, open));
    }
    // The command for a UTF-16 file names the file, which the lines' check does not know.
    for (Warning &w : f.warnings) {
        if (strcmp(w.code, code::kUtf16.code) == 0 && w.repair == Repair::kCommand) {
            const std::string real = ShellWord(f.real), temporary = ShellWord(f.real + ".utf8");
            w.fix = "iconv -f UTF-16 -t UTF-8 " + real + " > " + temporary + " && cat " + temporary + " > " + real + " && rm " + temporary;
        }
    }
    std::string what, fix;
    if (OthersMayChange(f.real, what, fix) || OthersMayChange(f.path, what, fix)) {
        f.warnings.push_back(MakeWarning(code::kOpenConfiguration, 0,
                                         "other users may write " + (what == f.real ? std::string("the configuration file") : what) +
                                             (WhoMayChange(what).empty() ? "" : " (" + WhoMayChange(what) + " may change it)") +
                                             ": anyone who can write it can run programs as the monitor's user",
                                         Repair::kCommand, fix));
    }
    ForeignOwnerWarning(f.warnings, f.path, 0, "the configuration: ");
}

// The launcher beside the file, which runs as the monitor's account: its
// folders are the configuration's, warned about with it.
void LauncherWarnings(CheckedFile &f, const std::string &launcher) {
    std::string what, fix;
    if (launcher.empty() || !OthersMayChange(launcher, what, fix) || what != RealPath(launcher)) return;
    f.warnings.push_back(
        MakeWarning(code::kOpenProgram, 0,
                    "the launcher: other users may write " + Place(what) + ", so they can change what runs as the monitor's user",
                    Repair::kCommand, fix));
}

// What mends a LOG the launcher cannot write, by what stands in the way.
std::string LogAdvice(const std::string &problem) {
    const std::pair<const char *, const char *> advice[] = {
        {"not a full path", "write LOG's full path, such as /var/log/quillmet.log"},
        {"link", "write the path of the file itself, through no link"},
        {"on its way belongs to",
         "set LOG=syslog, which every account may write, or LOG to a file in a folder of root's or of the monitor's own account"},
        {"belongs to another user", "remove that file, or set LOG to a file of root's or the monitor's account"},
        {"does not exist", "create the folder, or set LOG to a file in one that exists"},
        {"passed 1 MiB", "remove what stands at LOG.1, so that the launcher can move the full log there"},
        // A log file is one account's: opened to a group, any of its members
        // could rewrite the record.
        {"may not",
         "set LOG=syslog, which every account may write, or LOG to a file in a folder of the monitor's account's own, such as "
         "/var/log/quillmet-ACCOUNT/quillmet.log (install -d -m 0750 -o ACCOUNT)"},
    };
    for (const auto &[part, text] : advice) {
        if (problem.find(part) != std::string::npos) return text;
    }
    return "set LOG to a regular file the launcher may write, such as /var/log/quillmet.log";
}

// Whether an action runs through once-per, which writes a line of its own.
bool UsesOncePer(const CheckedFile &f) {
    return std::any_of(f.events.begin(), f.events.end(), [](const EventReport &r) { return !r.stamp.empty(); });
}

// A file log that cannot be written, or that others may change; a system
// log that nothing reads.
void LogWarnings(CheckedFile &f) {
    if (f.lint.log.value == kSystemLogName) {
        const std::string problem = SystemLogProblem("/dev/log");
        if (!problem.empty()) {
            f.warnings.push_back(MakeWarning(
                code::kSilentSystemLog, f.lint.log.line, "LOG of [Quillmet] is syslog, but " + problem + ": every record is dropped",
                Repair::kAdvice,
                kTarget == Target::kWindows
                    ? "set LOG=eventlog, which writes to Windows' Application log (Event Viewer), or LOG to a file such as "
                      "C:\\ProgramData\\Quillmet\\quillmet.log"
                    : "start the system log (systemd-journald or rsyslog), or set LOG to a file such as /var/log/quillmet.log"));
        }
        return;
    }
    if (!IsFileLog(f.lint)) return;
    const std::string &log = f.lint.log.value;
    const std::string problem = LogProblem(log);
    if (!problem.empty()) {
        f.warnings.push_back(
            MakeWarning(code::kLogUnwritable, f.lint.log.line,
                        "LOG of [Quillmet] names " + log + ", but " + problem +
                            ": the launcher skips the record and sends the system log a \"record lost\" note instead" +
                            (UsesOncePer(f) ? ", and so does once-per, which writes to the LOG of the configuration that started it" : ""),
                        Repair::kAdvice, LogAdvice(problem)));
    }
    std::string what, fix;
    if (OthersMayChange(log, what, fix)) {
        f.warnings.push_back(MakeWarning(code::kOpenLog, f.lint.log.line,
                                         "other users may write " + Place(what) + ": they can change or forge the record of what ran",
                                         Repair::kCommand, fix));
    }
    if (log[0] != '/') return;
    const std::string folder = FolderOfPath(log), where = "LOG of [Quillmet]: ";
    ForeignOwnerWarning(f.warnings, folder, f.lint.log.line, where, folder,
                        "it can move the record away and write another in its place, so the launcher writes nothing there");
    if (OthersMayMakeNames(folder)) {
        f.warnings.push_back(MakeWarning(
            code::kLogNameOpen, f.lint.log.line,
            where + "anyone may make names in " + folder + ": another user can make " + log +
                " first, and the launcher never writes another user's file",
            Repair::kAdvice, "set LOG to a file in a folder only root and the monitor's account may write, such as /var/log/quillmet.log"));
    }
    if (OthersMayOpen(log + ".lock")) {
        f.warnings.push_back(MakeWarning(code::kLogLockOpen, f.lint.log.line,
                                         where + "others may open " + log + ".lock, the lock the launcher's writers take turns on: " +
                                             "one who holds it delays every line and drops it after a minute",
                                         Repair::kCommand, "rm -f " + ShellWord(log + ".lock")));
    }
}

// Whether the program runs the script it is given as its first argument.
bool IsInterpreter(const std::string &program) {
    static const std::vector<std::string> interpreters = {"sh", "bash", "dash", "python3", "perl"};
    return std::find(interpreters.begin(), interpreters.end(), ProgramBaseName(program)) != interpreters.end();
}

// The script an interpreter is given: its first argument that is no option.
std::string ScriptOf(const EventReport &r) {
    if (!IsInterpreter(r.program)) return "";
    for (size_t i = 1; i < r.arguments.size(); ++i) {
        const std::string &arg = r.arguments[i];
        if (arg == "-c" || arg == "-e") return "";  // the script is the argument itself
        if (arg.empty() || arg[0] == '-') continue;
        if (arg[0] == '/' || r.folder.empty()) return RealPath(arg);
        return RealPath(r.folder + "/" + arg);
    }
    return "";
}

// Whether the folder holds no folder (nor a link to one): a folder of
// root's that holds none is a stamp folder taken from its account, not a
// parent of other accounts' folders, as /var/lib/quillmet is.
bool HoldsNoFolder(const std::string &folder) {
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.symlink_status(error).type() != std::filesystem::file_type::regular) return false;
    }
    return !error;
}

// once-per's stamp folder: missing, once-per cannot keep its interval; open
// to others, they can remove the stamp.
void StampWarnings(CheckedFile &f, const EventReport &r, int line, const std::string &where) {
    if (r.stamp.empty()) return;
    const std::string folder = r.stamp.substr(0, std::max<size_t>(r.stamp.find_last_of(kTarget == Target::kPosix ? "/" : "/\\"), 1));
    const Account &a = JudgingAccount();
    const std::string account = a.user.empty() ? std::to_string(a.uid) : a.user;
    if (KindOf(folder) != FileKind::kFolder) {
        // Made as the account's own at once: a folder of root's would be the
        // next fix, and a group's would open it to others.
        const std::string make =
            kTarget != Target::kPosix ? "mkdir " + ShellWord(folder)
            : a.uid == 0              ? "mkdir -p -m 0700 " + ShellWord(folder)
                         : "install -d -m 0700 -o " + ShellWord(account) + " -g " + std::to_string(a.gid) + " " + ShellWord(folder);
        f.warnings.push_back(MakeWarning(code::kNoStampFolder, line,
                                         where + "once-per's stamp folder " + folder + " does not exist, so the action runs on every alarm",
                                         Repair::kCommand, make));
        return;
    }
    std::string what, fix;
    if (OthersMayChange(folder, what, fix)) {
        f.warnings.push_back(MakeWarning(code::kOpenStampFolder, line,
                                         where + "other users may write " + Place(what) +
                                             ", where once-per keeps its stamp and lock: they can make the action run on every alarm",
                                         Repair::kCommand, fix));
    } else if (OthersMayMakeNames(folder)) {
        // The sticky bit keeps others from removing once-per's files, not
        // from making the names first: a stamp or lock of theirs, which
        // once-per does not trust, breaks the interval.
        f.warnings.push_back(
            MakeWarning(code::kOpenStampFolder, line,
                        where + "anyone may make names in " + folder +
                            " (sticky, but writable by all), where once-per keeps its stamp and lock: another user can make them first, " +
                            "and a stamp once-per may not replace makes the action run on every alarm",
                        Repair::kAdvice,
                        "keep the stamp in a folder only the monitor's account may write, such as /var/lib/quillmet/ACCOUNT (mode 0700)"));
    }
    ForeignOwnerWarning(f.warnings, folder, line, where, folder,
                        "it can remove once-per's stamp or keep it fresh, so that the action runs on every alarm or never");
    const std::string blocked = AccountBlocked(folder, "WX", fix);
    if (!blocked.empty()) {
        // A stamp folder is one account's: opened to a group, its other
        // members could remove the stamp (Q310), so another's is given back,
        // and so is one of root's that holds no folder; one that does may be
        // the parent of other accounts' folders, and is left to root.
        const std::string owner = OwnerOf(folder);
        Repair repair = Repair::kCommand;
        if (blocked == RealPath(folder) && owner == account) {
            fix = "chmod u+wx " + ShellWord(folder);
        } else if (blocked == RealPath(folder) && owner == "root" && HoldsNoFolder(folder)) {
            fix = "chown -h " + ShellWord(account) + " " + ShellWord(folder);
        } else if (blocked == RealPath(folder) && owner == "root") {
            repair = Repair::kAdvice;
            fix = "keep the stamp in a folder of " + account + "'s own (install -d -m 0700 -o " + account + " -g " + std::to_string(a.gid) +
                  " " + folder + "/" + account + ") and name it in ARGS";
        } else if (blocked == RealPath(folder) && !owner.empty()) {
            fix = "chown -h " + ShellWord(account) + " " + ShellWord(folder);
        }
        f.warnings.push_back(MakeWarning(code::kStampUnwritable, line,
                                         where + "the account " + AccountName(a) + " may not write once-per's stamp folder " + folder +
                                             ", so the interval is lost: the action runs on every alarm",
                                         repair, fix));
    }
}

// Whether a line check already warned about the event's header or keys:
// the verdict's problem is then most likely that warning's.
bool WarnedAbout(const CheckedFile &f, const std::string &event) {
    std::set<int> lines = {f.lint.eventLine.count(event) ? f.lint.eventLine.at(event) : -1};
    if (f.lint.keys.count(event)) {
        for (const auto &[key, source] : f.lint.keys.at(event)) lines.insert(source.line);
    }
    for (const Warning &w : f.warnings) {
        if (lines.count(w.line)) return true;
    }
    return false;
}

// An interpreter given a script path with a blank, unquoted: it gets the
// path cut at the blank; the edit quotes it.
void CheckUnquotedScript(CheckedFile &f, const EventReport &r) {
    const auto &keys = f.lint.keys[r.event];
    auto args = keys.find(kArgsKey);
    if (args == keys.end() || !IsInterpreter(r.program)) return;
    const std::vector<std::string> &a = r.arguments;
    size_t first = 1;
    while (first < a.size() && !a[first].empty() && a[first][0] == '-') ++first;
    if (first >= a.size() || a[first][0] != '/' || KindOf(a[first]) != FileKind::kMissing) return;
    std::string path = a[first];
    for (size_t last = first + 1; last < a.size(); ++last) {
        path += " " + a[last];
        if (KindOf(path) != FileKind::kRegular) continue;
        std::string value = "\"" + path + "\"";
        for (size_t i = 1; i < first; ++i) value = a[i] + " " + value;
        for (size_t i = last + 1; i < a.size(); ++i) value += " " + (HasBlank(a[i]) ? "\"" + a[i] + "\"" : a[i]);
        Warning w = MakeWarning(code::kUnquotedScript, args->second.line,
                                ValueName(kArgsKey, r.event) + ": the script path " + path + " has a blank and no quotes, so " +
                                    ProgramBaseName(r.program) + " gets " + a[first] + " and cannot open it",
                                Repair::kKeepingEdit, "");
        w.edit = w.alone = {args->second.line, args->second.line, {LineFor(kArgsKey, value)}, ""};
        if (IsEdit(w.repair)) w.fix = JoinedLines(w.edit.lines);
        f.warnings.push_back(w);
        return;
    }
}

// Every place on the way to file that others may write, as one warning
// with one command: a fix of the first must not hide the next.
void OthersMayChangeAll(std::vector<Warning> &warnings, const std::string &file, int line, const std::string &where,
                        const WarningCode &kind = code::kOpenProgram) {
    std::vector<std::string> places;
    std::string command;
    for (std::string at = file, what, fix; !at.empty() && OthersMayChange(at, what, fix);) {
        places.push_back(Place(what));
        // One command for all: the first place's, with the others' words;
        // icacls takes one name, so each of its commands is joined.
        command += command.empty() ? fix : kTarget == Target::kPosix ? " " + ShellWord(what) : " && " + fix;
        at = ParentFolder(what);
    }
    if (places.empty()) return;
    std::string list;
    for (size_t i = 0; i < places.size(); ++i) list += (i == 0 ? "" : i + 1 == places.size() ? " and " : ", ") + places[i];
    warnings.push_back(MakeWarning(kind, line,
                                   where + "other users may write " + list + ", so they can change what runs as the monitor's user",
                                   Repair::kCommand, command));
}

// The problems of a verdict, with a command that mends them or advice, and
// what others may change of the program that would start, as warnings on
// its PROCESS line.
void VerdictWarnings(CheckedFile &f) {
    for (const EventReport &r : f.events) {
        if (r.verdict == Verdict::kUnconfigured) continue;
        const auto &keys = f.lint.keys[r.event];
        auto process = keys.find(kProcessKey);
        const int line = process != keys.end() ? process->second.line : f.lint.eventLine[r.event];
        const std::string where = ValueName(kProcessKey, r.event) + ": ";
        // A WORKFOLDER problem is cited at the WORKFOLDER line.
        auto problemKey = keys.find(r.problemKey);
        const bool elsewhere = problemKey != keys.end() && problemKey != process;
        const int problemLine = elsewhere ? problemKey->second.line : line;
        const std::string problemWhere = elsewhere ? ValueName(r.problemKey, r.event) + ": " : where;
        if (!r.fix.empty()) {
            f.warnings.push_back(MakeWarning(code::kWouldNotStart, problemLine, problemWhere + r.problem, Repair::kCommand, r.fix));
        } else if (r.verdict == Verdict::kNoStart && !WarnedAbout(f, r.event)) {
            f.warnings.push_back(MakeWarning(code::kWouldNotStart, problemLine, problemWhere + r.problem, Repair::kAdvice,
                                             r.advice.empty() ? "mend what the verdict says, then run quillmet-check again" : r.advice));
        }
        if (r.verdict != Verdict::kStart) continue;
        StampWarnings(f, r, line, where);
        CheckUnquotedScript(f, r);
        const std::string script = ScriptOf(r), wrapped = r.wrapped.empty() ? "" : RealPath(r.wrapped);
        // Windows starts cmd.exe for a batch file: it runs as the monitor's account too.
        const std::string shell = kTarget == Target::kWindows ? InterpreterOf(r.program) : "";
        for (const std::string &file : {RealPath(r.program), script, wrapped, shell}) {
            if (!file.empty()) OthersMayChangeAll(f.warnings, file, line, where);
        }
        // Everything the action depends on, and who owns it.
        std::set<std::string> files = {r.program, InterpreterOf(r.program), script, r.wrapped};
        if (!script.empty()) files.insert(InterpreterOf(script));
        if (!r.wrapped.empty()) files.insert(InterpreterOf(r.wrapped));
        for (const std::string &file : files) {
            if (!file.empty()) ForeignOwnerWarning(f.warnings, file, line, where);
        }
        auto folder = keys.find(kFolderKey);
        std::string what, fix;
        // Windows looks in the working folder for the DLLs a program loads
        // and the files it opens by a relative name.
        if (kTarget == Target::kWindows && !r.folder.empty() && folder != keys.end() && OthersMayChange(r.folder, what, fix)) {
            f.warnings.push_back(MakeWarning(code::kOpenWorkFolder, folder->second.line,
                                             ValueName(kFolderKey, r.event) + ": other users may write " + Place(what) +
                                                 ", where the program finds the DLLs and files it loads by name",
                                             Repair::kCommand, fix));
        }
        if (!r.folder.empty() && r.folder[0] == '/' && folder != keys.end()) {
            ForeignOwnerWarning(f.warnings, r.folder, folder->second.line, ValueName(kFolderKey, r.event) + ": ");
        }
    }
}

bool IsAboutWhoMayChange(const char *code) {
    const WarningCode *kind = FindWarningCode(code);
    return kind && kind->whoMayChange;
}

// In a file that others than root and the monitor may change, a comment
// cannot silence the warnings about who may change what runs: those others
// could write it.
void KeepWhoMayChangeWarnings(CheckedFile &f) {
    std::string what, fix;
    const bool open =
        !f.path.empty() && (OthersMayChange(f.real, what, fix) || OthersMayChange(f.path, what, fix) || !ForeignOwners(f.path).empty());
    if (!open) return;
    for (auto w = f.silenced.begin(); w != f.silenced.end();) {
        if (!IsAboutWhoMayChange(w->code)) {
            ++w;
            continue;
        }
        w->message += " (no comment silences this in a file that others than root and the monitor may change)";
        f.warnings.push_back(*w);
        w = f.silenced.erase(w);
    }
    std::stable_sort(f.warnings.begin(), f.warnings.end(), [](const Warning &a, const Warning &b) { return a.line < b.line; });
}

// The part of text the launcher reads: on Linux it stops at the last line
// end within its bound, as ProfileReadEnd says; Windows reads it all.
size_t LauncherReadEnd(const std::string &text, bool wide) {
    if (kTarget != Target::kPosix || wide) return text.size();
    ProfileText source = {text.data(), text.size(), 0};
    return static_cast<size_t>(ProfileReadEnd(ProfileTextAt, &source, static_cast<long long>(text.size())));
}

// One event judged from the text as the launcher reads it. A section that
// only the part past the launcher's bound configures would not start, with
// the launcher's reason.
EventReport JudgeFromText(const char *event, const std::string &text, bool wide) {
    const size_t end = LauncherReadEnd(text, wide);
    EventReport report = JudgeAction(event, ActionFromText(text, event, MarkFor(kTarget), end));
    if (end == text.size() || report.verdict != Verdict::kUnconfigured) return report;
    const EventAction whole = ActionFromText(text, event, MarkFor(kTarget));
    if (!whole.program[0] && !whole.folder[0] && !whole.args[0]) return report;
    report.verdict = Verdict::kNoStart;
    report.problem = std::string(kReasonNotConfigured) + ": its section lies past the first " +
                     std::to_string(kProfileReadLimit / (1024 * 1024)) + " MiB, which is all the Linux launcher reads";
    report.advice = "keep only the configuration in the file: move everything else out of it";
    return report;
}

}  // namespace

CheckedFile CheckFile(const std::string &path, bool unsafe, const std::string *text, const std::vector<std::string> &upsschedNames) {
    CheckedFile f;
    f.path = path;
    f.real = path.empty() ? "" : RealPath(path);
    f.readable = !path.empty() && KindOf(path) == FileKind::kRegular;
    // A configuration beside a launcher is that launcher's: its bare names
    // are found beside it, whatever folder this program lies in.
    std::error_code error;
    const std::string folder = path.empty() ? "" : std::filesystem::absolute(path, error).parent_path().string();
    const std::string launcher = folder + (kTarget == Target::kPosix ? "/quillmet" : "\\quillmet.exe");
    FindProgramsBeside(!folder.empty() && KindOf(launcher) == FileKind::kRegular ? folder : "");
    LintContext context = ContextFor(path);
    context.upsschedNames = upsschedNames;
    // Read as the judged account sees it: a monitor's file may lie in mounts
    // of its own. One it may not read is still linted as this process reads
    // it; its events are judged as the account's launcher reads them, empty.
    if (f.readable && text == nullptr && !ReadAsJudged(path, f.text)) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream buffer;
        buffer << file.rdbuf();
        f.text = buffer.str();
    }
    if (f.readable) {
        if (text) f.text = *text;
        std::string decoded;
        f.wide = LooksLikeUtf16(f.text) && DecodeWideText(f.text, decoded);
        if (f.wide) f.text = decoded;
        f.lint = LintConfiguration(f.text, kTarget, f.wide, context);
        f.warnings = f.lint.warnings;
    }
    // Judged from the text read above, by the target's rules, which on
    // Windows are not always those of the reader at hand (Wine's); a file
    // the account may not read gives it nothing.
    std::string ignored;
    const bool unreadable = JudgingAccount().other && !AccountBlocked(path, "R", ignored).empty();
    for (const EventRow &row : kEventTable) {
        f.events.push_back(unreadable   ? JudgeAction(row.section, EventAction{})
                           : f.readable ? JudgeFromText(row.section, f.text, f.wide)
                                        : JudgeEvent(row.section));
    }
    FileWarnings(f);
    if (kTarget == Target::kWindows) LauncherWarnings(f, KindOf(launcher) == FileKind::kRegular ? launcher : "");
    LogWarnings(f);
    VerdictWarnings(f);
    if (f.readable) ProveEdits(f.text, kTarget, f.wide, context, f.warnings);
    std::stable_sort(f.warnings.begin(), f.warnings.end(), [](const Warning &a, const Warning &b) { return a.line < b.line; });
    const std::vector<Warning> all = f.warnings;
    SilenceWarnings(f.lint, f.warnings, f.silenced);
    KeepWhoMayChangeWarnings(f);
    // A silenced warning's edit is not applied; the proof counts it all the same.
    if (f.readable) f.apply = EditsToApply(f.text, kTarget, f.wide, context, all, f.warnings, unsafe, f.left);
    return f;
}

void WhoMayChangeWarnings(std::vector<Warning> &warnings, const std::string &file, const std::string &where, const WarningCode &kind) {
    OthersMayChangeAll(warnings, RealPath(file), 0, where, kind);
    ForeignOwnerWarning(warnings, file, 0, where);
}
