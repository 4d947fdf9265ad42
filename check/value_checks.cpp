// The checks of one event's values: quotes, shell syntax, paths. Each check
// that has an edit says how the values should read; an event's changes are
// composed into one edit of its lines, so that warnings about one line give
// one line to write.
#include "value_checks.h"

#include <algorithm>
#include <cstring>

#include "command_split.h"
#include "launcher_types.h"
#include "text_tools.h"

namespace {

// One key of the event as the checks leave it.
struct KeyState {
    int line = 0;  // 0: not in the file
    std::string value;
    std::vector<std::string> comments;  // lines to write above it
    bool changed = false;
};

struct Change {
    std::string key;
    std::string value;
    std::string comment = "";
};

struct EventState {
    std::map<std::string, KeyState> keys;
    std::string program;  // a new program the changes mean to run, or empty
};

void Apply(EventState &state, const std::vector<Change> &changes, const std::string &program) {
    for (const Change &c : changes) {
        KeyState &k = state.keys[c.key];
        k.value = c.value;
        k.changed = true;
        if (!c.comment.empty()) k.comments.push_back(c.comment);
    }
    if (!program.empty()) state.program = program;
}

// A warning of the event and the changes that fix it.
struct ValueFix {
    size_t warning;
    std::vector<Change> changes;
    std::string program;
};

struct EventCheck {
    Lint &lint;
    std::string event;
    int header;
    EventState original;
    EventState state;  // with every change so far
    std::vector<ValueFix> fixes;

    const std::string &Value(const std::string &key) { return state.keys[key].value; }
    int Line(const std::string &key) { return state.keys[key].line; }
};

void ProposeChanges(EventCheck &c, const WarningCode &code, const std::string &key, const std::string &message,
                    const std::vector<Change> &changes, const std::string &program = "") {
    WarnEdit(c.lint, code, c.Line(key), message, {});
    c.fixes.push_back({c.lint.report.warnings.size() - 1, changes, program});
    Apply(c.state, changes, program);
}

void Advise(EventCheck &c, const WarningCode &code, const std::string &key, const std::string &message, const std::string &advice) {
    WarnAdvice(c.lint, code, c.Line(key), message, advice);
}

// The lines of the event from the first changed one to the last, as state
// has them; new keys come after PROCESS, or after the header.
Edit EditOf(EventCheck &c, const EventState &state) {
    const std::vector<std::string> order = {kProcessKey, kFolderKey, kArgsKey};
    int anchor = c.original.keys.at(kProcessKey).line ? c.original.keys.at(kProcessKey).line : c.header;
    Edit edit;
    edit.program = state.program;
    edit.firstLine = edit.lastLine = 0;
    for (const std::string &key : order) {
        const KeyState &k = state.keys.at(key);
        if (!k.changed) continue;
        int line = k.line ? k.line : anchor;
        edit.firstLine = edit.firstLine ? std::min(edit.firstLine, line) : line;
        edit.lastLine = std::max(edit.lastLine, line);
    }
    for (int line = edit.firstLine; line <= edit.lastLine && line > 0; ++line) {
        bool replaced = false;
        for (const std::string &key : order) {
            const KeyState &k = state.keys.at(key);
            if (!k.changed || k.line != line) continue;
            edit.lines.insert(edit.lines.end(), k.comments.begin(), k.comments.end());
            edit.lines.push_back(LineFor(key, k.value));
            replaced = true;
        }
        if (!replaced) edit.lines.push_back(c.lint.lines[line - 1]);
        if (line != anchor) continue;
        for (const std::string &key : order) {
            const KeyState &k = state.keys.at(key);
            if (k.changed && k.line == 0) edit.lines.push_back(LineFor(key, k.value));
        }
    }
    return edit;
}

// A comment written after a value: it moves to a line of its own above.
void CheckInlineComment(EventCheck &c, const std::string &key, const KeySource &source) {
    if (source.quotesRemoved) return;  // a quoted value means its ";" as written
    const std::string &raw = source.raw;
    for (size_t at = 1; at < raw.size(); ++at) {
        if ((raw[at] != ';' && raw[at] != '#') || !IsBlankChar(raw[at - 1])) continue;
        std::string kept = raw.substr(0, at);
        while (!kept.empty() && IsBlankChar(kept.back())) kept.pop_back();
        const std::string comment = raw.substr(at);
        ProposeChanges(
            c, code::kCommentInValue, key,
            ValueName(key, c.event) + ": \"" + comment + "\" is part of the value, not a comment; a comment needs a line of its own",
            {{key, ReaderValue(kept), ";" + comment.substr(1)}});
        return;
    }
}

// Outer quotes that the reader removes, when the text they held still has
// blanks or quotes: what the user grouped falls apart. True when warned.
bool CheckOuterQuotes(EventCheck &c, const std::string &key, const KeySource &source) {
    const std::string v = c.Value(key);
    if (!source.quotesRemoved || v.empty() || v[0] == '"' || (!HasBlank(v) && v.find('"') == std::string::npos)) return false;
    const std::string effect = key == kProcessKey ? "the program is " + ProgramOf(v) + ", cut at the first blank"
                                                  : "the program gets " + Bracketed(ArgumentsFrom(v));
    ProposeChanges(c, code::kOuterQuotes, key, ValueName(key, c.event) + ": the launcher removes the outer quotes, so " + effect,
                   {{key, "\"" + v + "\""}});
    return true;
}

std::string Found(EventCheck &c, const std::string &name) { return c.lint.context.findProgram ? c.lint.context.findProgram(name) : ""; }

// The ARGS that follow text, ahead of any ARGS already there.
std::string ArgsAfter(EventCheck &c, const std::string &text) {
    const std::string &args = c.Value(kArgsKey);
    return args.empty() ? text : text + " " + args;
}

// PROCESS with a blank outside quotes: a path with blanks, arguments that
// belong in ARGS, or an environment setting.
void CheckUnquotedBlank(EventCheck &c, const std::string &v, const std::string &program) {
    const bool posix = c.lint.target == Target::kPosix;
    const std::string where = ValueName(kProcessKey, c.event) + " holds a blank outside double quotes: ";
    const std::string effect = posix ? "the program is only " + program + " and the rest become its first arguments"
                                     : "Windows first tries " + program + ".exe, and a file put there would run instead";
    size_t restAt = v.find_first_not_of(" \t", program.size());
    const std::string rest = restAt == std::string::npos ? "" : v.substr(restAt);
    if (!Found(c, v).empty()) {
        ProposeChanges(c, code::kUnquotedBlank, kProcessKey, where + effect, {{kProcessKey, "\"" + v + "\""}});
    } else if (posix && program.find('=') != std::string::npos && program.find('/') == std::string::npos) {
        ProposeChanges(c, code::kEnvironmentSetting, kProcessKey,
                       where + program + " is an environment setting, which only env or a shell understands",
                       {{kProcessKey, "/usr/bin/env"}, {kArgsKey, ArgsAfter(c, v)}}, "/usr/bin/env");
    } else if (!Found(c, program).empty()) {
        ProposeChanges(c, code::kArgumentsInProcess, kProcessKey, where + effect + " (arguments belong in ARGS)",
                       {{kProcessKey, program}, {kArgsKey, ArgsAfter(c, rest)}});
    } else {
        Advise(c, code::kUnquotedBlank, kProcessKey, where + effect + ", and no file here has either name",
               "a path with blanks needs doubled quotes: PROCESS=\"\"" + v + "\"\"; arguments belong in ARGS");
    }
}

bool LooksLikeWindowsPath(const std::string &path) {
    return (path.size() >= 2 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') || path.find('\\') != std::string::npos;
}

bool IsAbsolute(const std::string &path, Target target) {
    if (target == Target::kPosix) return !path.empty() && path[0] == '/';
    bool drive = path.size() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.rfind("\\\\", 0) == 0;
}

// A path written for the other platform; true when warned.
bool CheckPathPlatform(EventCheck &c, const std::string &key, const std::string &path) {
    const std::string what = key + " " + path;
    if (c.lint.target == Target::kPosix && LooksLikeWindowsPath(path)) {
        Advise(c, code::kWindowsPath, key, what + " is a Windows path: the Linux launcher takes it as a file name and never finds it",
               "write the Linux path of that file instead");
        return true;
    }
    if (c.lint.target == Target::kWindows && path[0] == '/') {
        Advise(c, code::kLinuxPath, key, what + " is a Linux path: Windows looks for it under the root of the current drive",
               "write the Windows path with its drive, such as C:\\...");
        return true;
    }
    return false;
}

// A bare name: the monitor's PATH decides which file it is, unless it lies
// beside the launcher, which is looked at first.
void CheckBareName(EventCheck &c, const std::string &v, const std::string &program) {
    if (program.find_first_of("/\\") != std::string::npos) return;
    const std::string found = Found(c, program);
    if (!found.empty() && c.lint.context.besideLauncher && c.lint.context.besideLauncher(found)) return;
    const std::string fix = c.lint.context.findFix ? c.lint.context.findFix(program) : found;
    const std::string where = ValueName(kProcessKey, c.event) + " names " + program + " without its folder: ";
    if (fix.empty()) {
        if (!found.empty()) {
            Advise(
                c, code::kBareName, kProcessKey,
                where + "the PATH of the monitor that starts quillmet decides which file runs (here it is " + found + ", in a home folder)",
                "write the full path of a program that every account may run, outside any home folder");
        }
        return;
    }
    const size_t after = v[0] == '"' ? std::min(v.size(), program.size() + 2) : program.size();
    const std::string path = HasBlank(fix) ? "\"" + fix + "\"" : fix;
    const std::string message =
        found.empty() ? where + "the PATH the launcher is started with does not find it, so nothing would start (" + fix + " is there)"
                      : where + "the PATH of the monitor that starts quillmet decides which file runs, or whether one does (here it is " +
                            found + ")";
    ProposeChanges(c, code::kBareName, kProcessKey, message, {{kProcessKey, path + v.substr(after)}});
}

// A %VARIABLE% in a path: no shell runs to expand it, so the path names a
// file or folder of that very name, taken from the monitor's working folder.
bool CheckPercentVariable(EventCheck &c, const std::string &key, const std::string &path) {
    const std::string variable = PercentVariable(path);
    if (variable.empty()) return false;
    Advise(c, code::kPercentVariable, key,
           ValueName(key, c.event) + " holds " + variable + ", which nothing expands: the launcher takes it as part of the name, " +
               "so the path is relative and names no such file",
           "write the path that " + variable + " stands for on the machine that runs quillmet, such as C:\\Windows for %SystemRoot%");
    return true;
}

// The 32-bit launcher on 64-bit Windows: the file system sends System32 to
// SysWOW64. The hosts that the checker's own fixes name have a 32-bit copy
// there that does the same.
void CheckSystem32(EventCheck &c, const std::string &program) {
    static const std::vector<std::string> both = {"cmd", "powershell", "wscript", "cscript"};
    const std::string upper = Upper(program);
    if (upper.size() < 21 || upper.compare(1, 19, ":\\WINDOWS\\SYSTEM32\\") != 0) return;
    if (std::find(both.begin(), both.end(), ProgramBaseName(program)) != both.end()) return;
    const std::string real = program.substr(0, 11) + "Sysnative" + program.substr(19);
    Advise(c, code::kSystem32, kProcessKey,
           ValueName(kProcessKey, c.event) + " lies under System32: on 64-bit Windows the 32-bit launcher reaches the 32-bit copy in " +
               "SysWOW64 there, or none where Windows has no 32-bit one",
           "write " + real + " to start the 64-bit program from the 32-bit launcher (only 32-bit programs see that name)");
}

void CheckProgram(EventCheck &c) {
    const std::string v = c.Value(kProcessKey);
    if (v.empty()) return;
    const std::string program = ProgramOf(v);
    if (v[0] != '"' && HasBlank(v)) {
        CheckUnquotedBlank(c, v, program);
        return;
    }
    if (v[0] == '"' && !program.empty() && IsBlankChar(program.back())) {
        std::string trimmed = program;
        while (!trimmed.empty() && IsBlankChar(trimmed.back())) trimmed.pop_back();
        ProposeChanges(c, code::kTrailingBlank, kProcessKey,
                       ValueName(kProcessKey, c.event) + ": the quoted program name ends in a blank; Windows drops it and starts " +
                           trimmed + ", Linux looks for a file whose name ends in a blank and starts nothing",
                       {{kProcessKey, "\"" + trimmed + "\"" + v.substr(std::min(v.size(), program.size() + 2))}});
        return;
    }
    CheckSystem32(c, program);
    if (program.empty() || CheckPathPlatform(c, kProcessKey, program) || CheckPercentVariable(c, kProcessKey, program)) return;
    bool hasFolder = program.find_first_of(c.lint.target == Target::kPosix ? "/" : "/\\") != std::string::npos;
    if (hasFolder && !IsAbsolute(program, c.lint.target)) {
        Advise(c, code::kRelativeProgram, kProcessKey,
               ValueName(kProcessKey, c.event) +
                   " is a relative path: it is taken from the folder the monitor starts quillmet in, not from the launcher's",
               "write the program's full path");
        return;
    }
    CheckBareName(c, v, program);
}

bool IsShell(const std::string &base) {
    static const std::vector<std::string> shells = {"sh",  "bash",    "dash", "zsh",        "ksh", "mksh",
                                                    "ash", "busybox", "cmd",  "powershell", "pwsh"};
    return std::find(shells.begin(), shells.end(), base) != shells.end();
}

bool IsOperator(const std::string &arg) {
    static const std::vector<std::string> operators = {">", ">>", "<", "|", "||", "&&", "&", "2>&1", "2>", "1>"};
    return std::find(operators.begin(), operators.end(), arg) != operators.end() || arg.rfind(">", 0) == 0 || arg.rfind("2>", 0) == 0 ||
           arg.rfind("|", 0) == 0;
}

bool HasVariable(const std::string &arg) {
    size_t dollar = arg.find('$');
    return dollar != std::string::npos && dollar + 1 < arg.size() &&
           (isalpha(static_cast<unsigned char>(arg[dollar + 1])) || arg[dollar + 1] == '_' || arg[dollar + 1] == '{' ||
            arg[dollar + 1] == '(');
}

// What in an argument only a shell would act on; empty when nothing.
std::string ShellOnly(const std::string &arg, Target target) {
    if (IsOperator(arg)) return "the redirection or operator " + arg + " is passed to the program as an argument";
    if (HasVariable(arg)) return arg + " is passed as it stands: $ is not expanded";
    if (arg[0] == '~') return arg + " is passed as it stands: ~ is not expanded";
    size_t percent = arg.find('%');
    if (percent != std::string::npos && arg.find('%', percent + 2) != std::string::npos) {
        return arg + " is passed as it stands: %VARIABLES% are expanded only by cmd.exe" +
               std::string(target == Target::kPosix ? ", which Linux does not have" : "");
    }
    return "";
}

const char kWindowsShell[] = "C:\\Windows\\System32\\cmd.exe";

bool IsPlainWord(const std::string &word) {
    return !word.empty() &&
           word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:=@+,-") == std::string::npos;
}

// One argument as sh is to get it: what the warning names (an operator, a
// variable, a leading ~) is left for sh to act on, and nothing else; every
// other character reaches the program as the administrator wrote it.
std::string ShWord(const std::string &arg) {
    if (IsOperator(arg)) return arg;
    if (arg[0] == '~' && (arg.size() == 1 || IsPlainWord(arg.substr(1)))) return arg;
    if (HasVariable(arg)) {
        std::string quoted = "\"";
        for (char ch : arg) quoted += (ch == '"' || ch == '\\' || ch == '`') ? std::string("\\") + ch : std::string(1, ch);
        return quoted + "\"";
    }
    if (IsPlainWord(arg)) return arg;
    std::string quoted = "'";
    for (char ch : arg) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// The changes that run the whole command through a shell. cmd.exe's /c
// drops the outer pair of quotes of a command that holds quotes, so the
// program's own quotes survive it.
std::vector<Change> ThroughShell(const std::string &process, const std::string &args, Target target) {
    const std::string program = ProgramOf(process);
    const std::string rest = process.substr(std::min(process.size(), program.size() + (process[0] == '"' ? 2 : 0)));
    const std::string command = (HasBlank(program) ? "\"" + program + "\"" : program) + rest + " " + args;
    if (target == Target::kWindows) {
        const std::string quoted = command.find('"') != std::string::npos ? "\"" + command + "\"" : command;
        return {{kProcessKey, kWindowsShell}, {kArgsKey, "/c " + quoted}};
    }
    // The command from the vector the program gets, word by word.
    std::string line;
    for (const std::string &arg : ArgumentsOf(command)) line += (line.empty() ? "" : " ") + ShWord(arg);
    std::vector<char> quoted(4 * line.size() + 8, '\0');
    AppendQuotedArgument(line.c_str(), quoted.data(), static_cast<unsigned>(quoted.size()));
    return {{kProcessKey, "/bin/sh"}, {kArgsKey, std::string("-c ") + quoted.data()}};
}

// cmd.exe /c with an unquoted path that has blanks: cmd.exe cuts it at the
// first one, and a file put at that shorter path would run.
void CheckShellProgram(EventCheck &c, const std::string &args) {
    if (c.lint.target != Target::kWindows || ProgramBaseName(ProgramOf(c.Value(kProcessKey))) != "cmd") return;
    if (args.size() < 4 || (Upper(args.substr(0, 3)) != "/C " && Upper(args.substr(0, 3)) != "/K ")) return;
    const std::string command = args.substr(3);
    if (command.empty() || command[0] == '"') return;
    for (size_t blank = command.find(' '); blank != std::string::npos; blank = command.find(' ', blank + 1)) {
        size_t end = command.find(' ', blank + 1);
        const std::string prefix = command.substr(0, end);
        if (Found(c, prefix).empty()) continue;
        ProposeChanges(c, code::kCmdCutsPath, kArgsKey,
                       ValueName(kArgsKey, c.event) + ": cmd.exe cuts " + prefix + " at its first blank and runs " +
                           command.substr(0, blank) + " if a file is put there",
                       {{kArgsKey, args.substr(0, 3) + "\"\"" + prefix + "\"" + command.substr(prefix.size()) + "\""}});
        return;
    }
}

// Windows runs a batch file through cmd.exe, which reads its command line
// again: %NAME% is expanded, & | < > start or feed other commands, ^
// escapes, and quotes decide which of those it acts on.
void CheckBatchArguments(EventCheck &c) {
    const std::string args = c.Value(kArgsKey);
    const size_t at = args.find_first_of("&|<>^%\"");
    if (at == std::string::npos) return;
    Advise(c, code::kBatchArguments, kArgsKey,
           ValueName(kArgsKey, c.event) + ": " + ProgramOf(c.Value(kProcessKey)) +
               " is a batch file, which Windows runs through cmd.exe, and cmd.exe acts on the " + std::string(1, args[at]) +
               " in its arguments: %NAME% is expanded, & | < > run or feed other commands, ^ and quotes change which",
           "pass only plain words to a batch file (no & | < > ^ % or quotes), and give it other values through a file; or start an "
           "exe in its place");
}

void CheckArguments(EventCheck &c) {
    const std::string value = c.Value(kArgsKey);
    const std::vector<std::string> args = ArgumentsFrom(value);
    // A shell's command line holds the shell's own single quotes.
    const bool shell = IsShell(ProgramBaseName(ProgramOf(c.Value(kProcessKey))));
    for (const std::string &arg : shell ? std::vector<std::string>() : args) {
        if (arg.empty() || (arg.front() != '\'' && arg.back() != '\'')) continue;
        std::string swapped = value;
        std::replace(swapped.begin(), swapped.end(), '\'', '"');
        ProposeChanges(c, code::kSingleQuotes, kArgsKey,
                       ValueName(kArgsKey, c.event) + ": single quotes do not group, so the program gets " + Bracketed(args),
                       {{kArgsKey, swapped}});
        break;
    }
    CheckShellProgram(c, c.Value(kArgsKey));
    const std::string process = c.Value(kProcessKey);
    if (process.empty() || IsShell(ProgramBaseName(ProgramOf(process)))) return;
    if (IsBatchName(ProgramOf(process))) {
        CheckBatchArguments(c);
        return;
    }
    for (const std::string &arg : ArgumentsFrom(c.Value(kArgsKey))) {
        std::string problem = ShellOnly(arg, c.lint.target);
        if (problem.empty()) continue;
        const std::string shell = c.lint.target == Target::kWindows ? kWindowsShell : "/bin/sh";
        ProposeChanges(c, code::kNoShell, kArgsKey, ValueName(kArgsKey, c.event) + ": no shell runs, so " + problem,
                       ThroughShell(process, c.Value(kArgsKey), c.lint.target), shell);
        break;
    }
}

void CheckFolder(EventCheck &c) {
    const std::string v = c.Value(kFolderKey);
    if (v.empty()) return;
    // A folder is one path, blanks and all: quotes are taken as part of it.
    if (v.find('"') != std::string::npos) {
        std::string bare;
        for (char ch : v) {
            if (ch != '"') bare += ch;
        }
        ProposeChanges(c, code::kQuotedFolder, kFolderKey,
                       ValueName(kFolderKey, c.event) +
                           " holds quotes, which the launcher takes as part of the folder's name: "
                           "a folder needs none, blanks and all",
                       {{kFolderKey, bare}});
        return;
    }
    if (CheckPathPlatform(c, kFolderKey, v) || CheckPercentVariable(c, kFolderKey, v)) return;
    if (!IsAbsolute(v, c.lint.target)) {
        Advise(c, code::kRelativeFolder, kFolderKey,
               ValueName(kFolderKey, c.event) +
                   " is relative: it is taken from the folder the monitor starts quillmet in, so this check's verdict may not hold there",
               "write the folder's full path");
    }
}

// Typographic quotes pasted from a word processor, as UTF-8 or in the ANSI
// code page: the launcher takes them as letters, not as quotes.
void CheckTypographicQuotes(EventCheck &c, const std::string &key) {
    static const std::pair<const char *, char> quotes[] = {
        {"\xE2\x80\x9C", '"'}, {"\xE2\x80\x9D", '"'}, {"\xE2\x80\x98", '\''}, {"\xE2\x80\x99", '\''},
        {"\x93", '"'},         {"\x94", '"'},         {"\x91", '\''},         {"\x92", '\''},
    };
    std::string v = c.Value(key);
    const std::string before = v;
    for (const auto &[typographic, plain] : quotes) {
        for (size_t at; (at = v.find(typographic)) != std::string::npos;) v.replace(at, strlen(typographic), 1, plain);
    }
    if (v != before) {
        ProposeChanges(
            c, code::kTypographicQuotes, key,
            ValueName(key, c.event) + " holds typographic quotes (as a word processor writes them), which the launcher takes as letters",
            {{key, v}});
        return;
    }
    // A no-break space is no blank to the reader: it stays in the value.
    auto nbsp = [](const std::string &s, size_t at) {
        return s.compare(at, 2, "\xC2\xA0") == 0 ? 2 : s.compare(at, 1, "\xA0") == 0 ? 1 : 0;
    };
    size_t first = 0, last = v.size();
    for (size_t n; first < v.size() && (n = nbsp(v, first)) > 0;) first += n;
    while (last > first && (v.compare(last - 1, 1, "\xA0") == 0))
        last -= last >= first + 2 && v.compare(last - 2, 2, "\xC2\xA0") == 0 ? 2 : 1;
    // Inside ARGS it joins two words into one argument: a blank was meant.
    // (A lone 0xA0 after a byte from 0x80 up is part of a UTF-8 letter.)
    std::string inner = v.substr(first, last - first);
    bool joined = false;
    for (size_t at = 0; std::string(key) == kArgsKey && at < inner.size(); ++at) {
        const size_t n = nbsp(inner, at);
        if (n == 0 || (n == 1 && at > 0 && static_cast<unsigned char>(inner[at - 1]) >= 0x80)) continue;
        inner.replace(at, n, " ");
        joined = true;
    }
    if (first == 0 && last == v.size() && !joined) return;
    const std::string where =
        first != 0 || last != v.size() ? " begins or ends with a no-break space, which the launcher keeps as part of it" : "";
    ProposeChanges(c, code::kNoBreakSpace, key,
                   ValueName(key, c.event) + where +
                       (joined ? (where.empty() ? "" : ", and") +
                                     std::string(" holds a no-break space between words, so the program gets them as one argument")
                               : ""),
                   {{key, inner}});
}

void CheckEvent(Lint &lint, const std::string &event, const std::map<std::string, KeySource> &keys) {
    EventCheck c{lint, event, lint.report.eventLine[event], {}, {}, {}};
    for (const char *key : {kProcessKey, kFolderKey, kArgsKey}) {
        auto found = keys.find(key);
        KeyState &k = c.original.keys[key];
        if (found != keys.end()) k = {found->second.line, found->second.value, {}, false};
    }
    c.state = c.original;
    for (const auto &[key, source] : keys) CheckInlineComment(c, key, source);
    for (const auto &[key, source] : keys) CheckTypographicQuotes(c, key);
    // Quotes first: what the other checks add to ARGS goes ahead of what
    // the administrator meant it to say.
    auto process = keys.find(kProcessKey), args = keys.find(kArgsKey);
    const bool processQuoted = process != keys.end() && CheckOuterQuotes(c, kProcessKey, process->second);
    const bool argsQuoted = args != keys.end() && CheckOuterQuotes(c, kArgsKey, args->second);
    if (!processQuoted) CheckProgram(c);
    if (!argsQuoted) CheckArguments(c);
    CheckFolder(c);
    if (c.fixes.empty()) return;
    const Edit composed = EditOf(c, c.state);
    for (const ValueFix &fix : c.fixes) {
        EventState alone = c.original;
        Apply(alone, fix.changes, fix.program);
        Warning &w = lint.report.warnings[fix.warning];
        w.edit = composed;
        w.alone = EditOf(c, alone);
    }
}

}  // namespace

void CheckEvents(Lint &lint) {
    for (const auto &[event, keys] : lint.report.keys) CheckEvent(lint, event, keys);
}
