#include "config_lint.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "command_split.h"
#include "event_dispatch.h"
#include "profile_reader.h"
#include "records.h"

namespace {

const std::vector<std::string> kKeyNames = {"PROCESS", "WORKFOLDER", "ARGS"};

std::string Upper(std::string text) {
    for (char &c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

std::vector<std::string> EventNames() {
    std::vector<std::string> names;
    for (const EventRow &row : kEventTable) names.push_back(row.section);
    return names;
}

bool Contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The nearest of names to text when it looks like a typo of it; else empty.
// A typo keeps the first letter and changes less than half the name.
std::string Nearest(const std::string &text, const std::vector<std::string> &names) {
    std::string best;
    size_t bestDistance = 99;
    const std::string upper = Upper(text);
    for (const std::string &name : names) {
        size_t distance = EditDistance(upper, name);
        bool close = !upper.empty() && upper[0] == name[0] && distance * 2 <= std::max(upper.size(), name.size());
        if (close && distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string Bracketed(const std::vector<std::string> &args) {
    std::string out;
    for (const std::string &arg : args) out += (out.empty() ? "[" : " [") + arg + "]";
    return out.empty() ? "no arguments" : out;
}

struct MemorySource {
    const std::string *text;
    size_t at;
};

unsigned ReadMemory(void *context, char *out, unsigned size) {
    MemorySource &source = *static_cast<MemorySource *>(context);
    size_t count = std::min(static_cast<size_t>(size), source.text->size() - source.at);
    source.text->copy(out, count, source.at);
    source.at += count;
    return static_cast<unsigned>(count);
}

struct Lint {
    Target target;
    LintReport report;
    std::string section;    // the header in force, upper case
    bool inEvent = false;   // its keys are the ones an event reads
    bool inSettings = false;  // its keys are the launcher's own settings
    bool sawHeader = false;
    bool sawText = false;
    std::map<std::string, int> headerLine;  // the first header of each name
    std::map<std::string, int> keyLine;     // the keys of the section in force
};

void Warn(Lint &lint, int line, const std::string &message, const std::string &fix = "") {
    lint.report.warnings.push_back({line, message, fix});
}

void OnHeader(Lint &lint, int line, const std::string &name) {
    static const std::vector<std::string> events = EventNames();
    lint.sawHeader = true;
    lint.section = name;
    lint.keyLine.clear();
    lint.inEvent = lint.inSettings = false;
    if (lint.headerLine.count(name)) {
        Warn(lint, line, "[" + name + "] again: the launcher reads only the section on line " +
                             std::to_string(lint.headerLine[name]) + " and ignores every key below this header",
             "move these keys into the section on line " + std::to_string(lint.headerLine[name]) + " and delete this header");
        return;
    }
    lint.headerLine[name] = line;
    if (name == Upper(kSettingsSection)) {
        lint.inSettings = true;
        return;
    }
    if (Contains(events, name)) {
        lint.inEvent = true;
        lint.report.eventLine[name] = line;
        return;
    }
    const std::string near = Nearest(name, events);
    Warn(lint, line, "section [" + name + "] is no event, so the launcher never reads it" +
                         (near.empty() ? "" : " (did you mean " + near + "?)"),
         near.empty() ? "" : "[" + near + "]");
}

// Key lines that are no key: a "#" comment, a header without "]", keys
// before any header. True when the line was one of them.
bool WarnAboutNonKey(Lint &lint, const ProfileLine &p, const std::string &name, const std::string &text) {
    if (name[0] == '#') {
        Warn(lint, p.number, "\"#\" does not begin a comment: the launcher reads this line as a key named " + Upper(name) +
                                 " and ignores it; \";\" begins a comment", ";" + text.substr(1));
        return true;
    }
    if (name[0] == '[') {
        const std::string owner = lint.sawHeader ? "[" + lint.section + "]" : "no section";
        Warn(lint, p.number, "header without its closing \"]\": the launcher reads it as a key of " + owner +
                                 ", and the keys below it belong to " + owner, text + "]");
        return true;
    }
    if (!lint.sawHeader) {
        Warn(lint, p.number, "key " + Upper(name) + " stands before the first section header: it belongs to no event and the launcher never reads it",
             "[ALARM_BAT]\n" + text);
        return true;
    }
    return false;
}

// A key of [Quillmet]: LOG, read once like an event's keys.
void OnSetting(Lint &lint, const ProfileLine &p, const std::string &name) {
    const std::string key = Upper(name), raw(p.rawValue, p.rawValueLength);
    const std::string where = " in [" + std::string(kSettingsSection) + "]";
    if (key != kLogKey) {
        const std::string near = Nearest(key, {kLogKey});
        Warn(lint, p.number, "key " + key + where + " is never read" + (near.empty() ? "" : " (did you mean LOG?)"),
             near.empty() ? "" : near + (p.hasEquals ? "=" + raw : ""));
    } else if (lint.report.log.line > 0) {
        Warn(lint, p.number, key + where + " again: the launcher reads the one on line " + std::to_string(lint.report.log.line) +
                                 " and ignores this one", "delete this line, or the one on line " + std::to_string(lint.report.log.line));
    } else {
        const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
        lint.report.log = {static_cast<int>(p.number), std::string(p.text, p.length), raw, value, p.quotesRemoved};
    }
}

void OnKey(Lint &lint, const ProfileLine &p) {
    const std::string name(p.name, p.nameLength), text(p.text, p.length);
    if (name.empty() || WarnAboutNonKey(lint, p, name, text)) return;
    if (lint.inSettings) OnSetting(lint, p, name);
    if (!lint.inEvent) return;
    const std::string key = Upper(name), where = " in [" + lint.section + "]";
    const std::string raw(p.rawValue, p.rawValueLength);
    if (!Contains(kKeyNames, key)) {
        const std::string near = Nearest(key, kKeyNames);
        Warn(lint, p.number, "key " + key + where + " is never read" + (near.empty() ? "" : " (did you mean " + near + "?)"),
             near.empty() ? "" : near + (p.hasEquals ? "=" + raw : ""));
        return;
    }
    if (lint.keyLine.count(key)) {
        Warn(lint, p.number, key + where + " again: the launcher reads the one on line " + std::to_string(lint.keyLine[key]) +
                                 " and ignores this one", "delete this line, or the one on line " + std::to_string(lint.keyLine[key]));
        return;
    }
    lint.keyLine[key] = static_cast<int>(p.number);
    const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
    lint.report.keys[lint.section][key] = {static_cast<int>(p.number), text, raw, value, p.quotesRemoved};
    if (p.valueLength > kValueSize - 1) {
        Warn(lint, p.number, key + where + " is " + std::to_string(p.valueLength) +
                                 " characters long: the launcher reads only its first 259", LineFor(key, value));
    }
    if (p.hasNul) Warn(lint, p.number, key + where + " holds a NUL byte: the launcher reads only the text before it", LineFor(key, value));
    if (!p.hasEquals) Warn(lint, p.number, key + where + " has no \"=\": the launcher reads it as empty", key + "=");
}

void OnLine(void *user, const ProfileLine &p) {
    Lint &lint = *static_cast<Lint *>(user);
    if (p.lineCut) {
        Warn(lint, p.number, "the line is longer than 65,536 bytes: the launcher reads only its first 65,536 bytes (leading white space aside)");
    }
    if (p.kind != kBlankLine) lint.sawText = true;
    if (p.kind == kHeaderLine) OnHeader(lint, p.number, Upper(std::string(p.name, p.nameLength)));
    if (p.kind == kKeyLine) OnKey(lint, p);
}

// The arguments that an ARGS value gives the program, after its own name.
std::vector<std::string> ArgumentsFrom(const std::string &args) {
    std::vector<std::string> argv = ArgumentsOf("x " + args);
    argv.erase(argv.begin());
    return argv;
}

// The program that a PROCESS value names, as process creation cuts it.
std::string ProgramOf(const std::string &process) {
    char name[kCommandLineSize];
    ProgramNameOf((process + " ").c_str(), name);
    return name;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

bool HasBlank(const std::string &text) { return text.find_first_of(" \t") != std::string::npos; }

bool IsAbsolute(const std::string &path, Target target) {
    if (target == Target::kPosix) return !path.empty() && path[0] == '/';
    bool drive = path.size() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                 (path[2] == '\\' || path[2] == '/');
    return drive || path.rfind("\\\\", 0) == 0;
}

bool LooksLikeWindowsPath(const std::string &path) {
    return (path.size() >= 2 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') ||
           path.find('\\') != std::string::npos;
}

// Warns when a path is written for the other platform.
void CheckPathPlatform(Lint &lint, const KeySource &source, const std::string &what, const std::string &path) {
    if (lint.target == Target::kPosix && LooksLikeWindowsPath(path)) {
        Warn(lint, source.line, what + " " + path + " is a Windows path: the Linux launcher takes it as a file name and never finds it",
             "write the Linux path of that file instead");
    } else if (lint.target == Target::kWindows && path[0] == '/') {
        Warn(lint, source.line, what + " " + path + " is a Linux path: Windows looks for it under the root of the current drive",
             "write the Windows path with its drive, such as C:\\...");
    }
}

// Outer quotes that the reader removes, when the text they held still has
// blanks or quotes: what the user grouped falls apart.
bool CheckOuterQuotes(Lint &lint, const std::string &event, const std::string &key, const KeySource &source) {
    const std::string &v = source.value;
    if (!source.quotesRemoved || v.empty() || v[0] == '"' || (!HasBlank(v) && v.find('"') == std::string::npos)) return false;
    std::string effect;
    if (key == "PROCESS") {
        effect = "the program is " + ProgramOf(v) + ", cut at the first blank";
    } else {
        effect = "the program gets " + Bracketed(ArgumentsFrom(v));
    }
    Warn(lint, source.line, key + " of [" + event + "]: the launcher removes the outer quotes, so " + effect,
         LineFor(key, "\"" + v + "\""));
    return true;
}

void CheckProgram(Lint &lint, const std::string &event, const KeySource &source, const std::string &program) {
    const std::string &v = source.value;
    if (v.empty()) return;
    const std::string where = "PROCESS of [" + event + "]";
    if (v[0] != '"' && HasBlank(v)) {
        std::string effect = lint.target == Target::kPosix
                                 ? "the program is only " + program + " and the rest become its first arguments"
                                 : "Windows first tries " + program + ".exe, and a file put there would run instead";
        Warn(lint, source.line, where + " holds a blank outside double quotes: " + effect +
                                    " (arguments belong in ARGS)", LineFor("PROCESS", "\"" + v + "\""));
    } else if (v[0] == '"' && !program.empty() && IsBlankChar(program.back())) {
        std::string trimmed = program;
        while (!trimmed.empty() && IsBlankChar(trimmed.back())) trimmed.pop_back();
        Warn(lint, source.line, where + ": the quoted program name ends in a blank; Windows drops it and starts " + trimmed +
                                    ", Linux looks for a file whose name ends in a blank and starts nothing",
             LineFor("PROCESS", "\"" + trimmed + "\"" + v.substr(std::min(v.size(), program.size() + 2))));
    }
    if (program.empty()) return;
    CheckPathPlatform(lint, source, "PROCESS", program);
    bool hasFolder = program.find_first_of(lint.target == Target::kPosix ? "/" : "/\\") != std::string::npos;
    if (hasFolder && !IsAbsolute(program, lint.target)) {
        Warn(lint, source.line, where + " is a relative path: it is taken from the folder the monitor starts quillmet in, not from the launcher's",
             "write the program's full path");
    }
}

bool IsShell(const std::string &base) {
    static const std::vector<std::string> shells = {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "busybox",
                                                    "cmd", "powershell", "pwsh"};
    return Contains(shells, base);
}

// What in an argument only a shell would act on; empty when nothing.
std::string ShellOnly(const std::string &arg, Target target) {
    static const std::vector<std::string> operators = {">", ">>", "<", "|", "||", "&&", "&", "2>&1", "2>", "1>"};
    if (Contains(operators, arg) || arg.rfind(">", 0) == 0 || arg.rfind("2>", 0) == 0 || arg.rfind("|", 0) == 0) {
        return "the redirection or operator " + arg + " is passed to the program as an argument";
    }
    size_t dollar = arg.find('$');
    if (dollar != std::string::npos && dollar + 1 < arg.size() &&
        (isalpha(static_cast<unsigned char>(arg[dollar + 1])) || arg[dollar + 1] == '_' || arg[dollar + 1] == '{' || arg[dollar + 1] == '(')) {
        return arg + " is passed as it stands: $ is not expanded";
    }
    if (arg[0] == '~') return arg + " is passed as it stands: ~ is not expanded";
    size_t percent = arg.find('%');
    if (percent != std::string::npos && arg.find('%', percent + 2) != std::string::npos) {
        return arg + " is passed as it stands: %VARIABLES% are expanded only by cmd.exe" +
               std::string(target == Target::kPosix ? ", which Linux does not have" : "");
    }
    return "";
}

// The fix for shell syntax: run the whole command through a shell.
std::string ThroughShell(const std::string &program, const std::string &args, Target target) {
    if (target == Target::kWindows) return "PROCESS=C:\\Windows\\System32\\cmd.exe\n" + LineFor("ARGS", "/c " + program + " " + args);
    char quoted[4 * kCommandLineSize] = "";
    AppendQuotedArgument((program + " " + args).c_str(), quoted, sizeof quoted);
    return "PROCESS=/bin/sh\n" + LineFor("ARGS", std::string("-c ") + quoted);
}

void CheckArguments(Lint &lint, const std::string &event, const KeySource &source, const std::string &value,
                    const std::string &program) {
    const std::vector<std::string> args = ArgumentsFrom(value);
    const std::string where = "ARGS of [" + event + "]";
    for (const std::string &arg : args) {
        if (arg.front() == '\'' || arg.back() == '\'') {
            std::string swapped = value;
            std::replace(swapped.begin(), swapped.end(), '\'', '"');
            Warn(lint, source.line, where + ": single quotes do not group, so the program gets " + Bracketed(args),
                 LineFor("ARGS", swapped));
            break;
        }
    }
    if (IsShell(ProgramBaseName(program))) return;
    for (const std::string &arg : args) {
        std::string problem = ShellOnly(arg, lint.target);
        if (problem.empty()) continue;
        Warn(lint, source.line, where + ": no shell runs, so " + problem, ThroughShell(program, value, lint.target));
        break;
    }
}

// Warns about a comment written after a value; returns the value without
// it, which the other checks judge.
std::string CheckInlineComment(Lint &lint, const std::string &event, const std::string &key, const KeySource &source) {
    const std::string &v = source.value;
    for (size_t at = 1; at < v.size(); ++at) {
        if ((v[at] == ';' || v[at] == '#') && IsBlankChar(v[at - 1])) {
            std::string kept = v.substr(0, at);
            while (!kept.empty() && IsBlankChar(kept.back())) kept.pop_back();
            Warn(lint, source.line, key + " of [" + event + "]: \"" + v.substr(at) + "\" is part of the value, not a comment; a comment needs a line of its own",
                 v.substr(at) + "\n" + LineFor(key, kept));
            return kept;
        }
    }
    return v;
}

void CheckFolder(Lint &lint, const std::string &event, const KeySource &source) {
    if (source.value.empty()) return;
    CheckPathPlatform(lint, source, "WORKFOLDER", source.value);
    if (!IsAbsolute(source.value, lint.target)) {
        Warn(lint, source.line, "WORKFOLDER of [" + event + "] is relative: it is taken from the folder the monitor starts quillmet in, so this check's verdict may not hold there",
             "write the folder's full path");
    }
}

void CheckEvent(Lint &lint, const std::string &event, const std::map<std::string, KeySource> &keys) {
    auto process = keys.find("PROCESS"), args = keys.find("ARGS"), folder = keys.find("WORKFOLDER");
    std::string program;
    std::map<std::string, std::string> kept;  // each value without a comment after it
    for (const auto &[key, source] : keys) kept[key] = CheckInlineComment(lint, event, key, source);
    if (process != keys.end()) {
        program = ProgramOf(process->second.value);
        if (!CheckOuterQuotes(lint, event, "PROCESS", process->second)) CheckProgram(lint, event, process->second, program);
    }
    if (args != keys.end() && !CheckOuterQuotes(lint, event, "ARGS", args->second)) {
        CheckArguments(lint, event, args->second, kept["ARGS"], program);
    }
    if (folder != keys.end()) CheckFolder(lint, event, folder->second);
}

void CheckWholeFile(Lint &lint, const std::string &text, bool wasWide) {
    if (lint.target == Target::kPosix && LooksLikeUtf16(text)) {
        Warn(lint, 0, "the file is UTF-16 (what Notepad calls \"Unicode\"): the Linux launcher reads nothing in it",
             "save it as UTF-8 or ANSI, for example: iconv -f UTF-16 -t UTF-8 Quillmet.INI > Quillmet.INI.new && mv Quillmet.INI.new Quillmet.INI");
    } else if (!lint.sawText) {
        Warn(lint, 0, std::string("the file is empty") + (wasWide ? " (UTF-16)" : "") + ": nothing would start",
             "[ALARM_BAT]\nPROCESS=...\nARGS=...");
    } else if (lint.report.eventLine.empty()) {
        Warn(lint, 0, "no section of the file names an event: nothing would start", "[ALARM_BAT]");
    }
}

}  // namespace

bool LooksLikeUtf16(const std::string &text) {
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return true;
    return text.size() >= 4 && text[0] != '\0' && text[1] == '\0' && text[2] != '\0' && text[3] == '\0';
}

std::string LineFor(const std::string &key, const std::string &value) {
    bool wrap = !value.empty() && (IsBlankChar(value.front()) || IsBlankChar(value.back()) ||
                                   (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]));
    return key + "=" + (wrap ? "\"" + value + "\"" : value);
}

std::vector<std::string> ArgumentsOf(const std::string &commandLine) {
    std::vector<char> storage(commandLine.size() + 1);
    std::vector<char *> argv(commandLine.size() + 2);
    int count = SplitCommandLine(commandLine.c_str(), storage.data(), argv.data(), static_cast<int>(argv.size()) - 1);
    return std::vector<std::string>(argv.begin(), argv.begin() + count);
}

std::string ProgramBaseName(const std::string &program) {
    std::string base = program.substr(program.find_last_of("/\\") == std::string::npos ? 0 : program.find_last_of("/\\") + 1);
    for (char &c : base) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
    return base;
}

LintReport LintConfiguration(const std::string &text, Target target, bool wasWide) {
    Lint lint;
    lint.target = target;
    if (target == Target::kPosix && LooksLikeUtf16(text)) {
        CheckWholeFile(lint, text, wasWide);  // its lines are no lines to this reader
        return lint.report;
    }
    MemorySource source = {&text, 0};
    VisitProfileLines(ReadMemory, &source, OnLine, &lint);
    for (const auto &[event, keys] : lint.report.keys) CheckEvent(lint, event, keys);
    CheckWholeFile(lint, text, wasWide);
    std::stable_sort(lint.report.warnings.begin(), lint.report.warnings.end(),
                     [](const Warning &a, const Warning &b) { return a.line < b.line; });
    return lint.report;
}
