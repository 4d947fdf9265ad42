// quillmet-check: explains a Quillmet.INI - what would start for given status
// words, and why an action would not. It decodes, reads, builds, splits and
// starts through the launcher's own code, so it cannot disagree with it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "action_launch.h"
#include "check_platform.h"
#include "command_split.h"
#include "config_file.h"
#include "event_dispatch.h"
#include "platform.h"

namespace {

const char kVersion[] = "quillmet-check 1.0.0";
const char *const kKeys[] = {"PROCESS", "ARGS", "WORKFOLDER"};

const char kUsage[] =
    "Usage: quillmet-check [--config PATH] [ALARM WARNING]\n"
    "       quillmet-check [--config PATH] --fire EVENT [--wait SECONDS]\n"
    "\n"
    "Explains the Quillmet.INI beside this program (or PATH): for each event,\n"
    "its action, the command line and arguments it gives, and whether it would\n"
    "start or why not; then warnings about the whole file.\n"
    "  ALARM WARNING   two status words, read as the launcher reads them: show\n"
    "                  only the events they set (a dry run; nothing starts)\n"
    "  --fire EVENT    start that event's action now, as the launcher would\n"
    "  --wait SECONDS  with --fire: wait that long and report how it ended\n"
    "  --config PATH   explain another configuration file\n"
    "Exit status: 0 when every configured event would start and nothing is\n"
    "warned about, 1 when there is a problem or a warning, 2 for a usage error.\n";

struct Options {
    std::string config;
    bool haveWords = false;
    StatusWords words = {0, 0};
    std::string fire;
    int waitSeconds = -1;
};

struct Style {
    bool colour = false;
    std::string Paint(const std::string &text, const char *code) const {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }
    std::string Good(const std::string &text) const { return Paint(text, "32"); }
    std::string Bad(const std::string &text) const { return Paint(text, "31"); }
    std::string Warn(const std::string &text) const { return Paint(text, "33"); }
};

std::string Upper(std::string text) {
    for (char &c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string TrimThenCutAtNul(const std::string &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    std::string trimmed = text.substr(begin, end - begin);
    return trimmed.substr(0, trimmed.find('\0'));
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
template <typename Names>
std::string Nearest(const std::string &text, const Names &names) {
    std::string best;
    size_t bestDistance = 99;
    for (const auto &name : names) {
        std::string upper = Upper(text);
        size_t distance = EditDistance(upper, name);
        // A typo keeps the first letter and changes less than half the name.
        bool close = !upper.empty() && upper[0] == name[0] && distance * 2 <= std::max(upper.size(), name.size());
        if (close && distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<std::string> EventNames() {
    std::vector<std::string> names;
    for (const EventRow &row : kEventTable) names.push_back(row.section);
    return names;
}

// The file read by the launcher's line rules, for warnings with line numbers.
struct Lint {
    std::vector<std::string> warnings;
    std::map<std::string, int> sectionLine;  // the first header of each event read
};

void Warn(Lint &lint, int line, const std::string &text) {
    lint.warnings.push_back("line " + std::to_string(line) + ": " + text);
}

void LintKey(Lint &lint, int number, const std::string &section, const std::string &line,
             std::map<std::string, int> &keysSeen) {
    size_t equals = line.find('=');
    std::string key = Upper(TrimThenCutAtNul(line.substr(0, equals)));
    if (key.empty() || key[0] == ';') return;
    std::string value = equals == std::string::npos ? "" : TrimThenCutAtNul(line.substr(equals + 1));
    if (key != "PROCESS" && key != "ARGS" && key != "WORKFOLDER") {
        std::string near = Nearest(key, std::vector<std::string>{"PROCESS", "ARGS", "WORKFOLDER"});
        Warn(lint, number, "key " + key + " in [" + section + "] is never read" + (near.empty() ? "" : " (did you mean " + near + "?)"));
        return;
    }
    if (keysSeen.count(key)) {
        Warn(lint, number, key + " in [" + section + "] again: the one on line " + std::to_string(keysSeen[key]) + " counts");
        return;
    }
    keysSeen[key] = number;
    bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    if (quoted) value = value.substr(1, value.size() - 2);
    if (value.size() > kValueSize - 1) {
        Warn(lint, number, key + " in [" + section + "] is " + std::to_string(value.size()) + " characters long and is cut to 259");
    }
    if (key != "PROCESS" || value.empty()) return;
    if (value[0] != '"' && value.find_first_of(" \t") != std::string::npos) {
        Warn(lint, number, "PROCESS of [" + section + "] holds a blank but is not in double quotes: only the text up to the blank is the program");
    }
    std::string program = value[0] == '"' ? value.substr(1, value.find('"', 1) - 1) : value.substr(0, value.find_first_of(" \t"));
    bool hasFolder = program.find_first_of("/\\") != std::string::npos;
    bool absolute = program[0] == '/' || program[0] == '\\' || (program.size() > 1 && program[1] == ':');
    if (hasFolder && !absolute) {
        Warn(lint, number, "PROCESS of [" + section + "] is a relative path: it is taken from the folder of the program that starts quillmet, not from the launcher's");
    }
}

// The next line from at, by the reader's rules (a line ends at CR or LF;
// CRLF counts as one line here, so that line numbers match an editor's),
// without its leading white space.
std::string NextLine(const std::string &text, size_t &at) {
    size_t end = std::min(text.find('\n', at), text.find('\r', at));
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    return line.substr(first);
}

// Takes a header line; returns whether its keys are the ones the launcher reads.
bool LintHeader(Lint &lint, int number, const std::string &name, std::set<std::string> &seen) {
    static const std::vector<std::string> events = EventNames();
    if (seen.count(name)) {
        Warn(lint, number, "[" + name + "] again: only the section on line " + std::to_string(lint.sectionLine[name]) + " is read");
        return false;
    }
    seen.insert(name);
    lint.sectionLine[name] = number;
    if (std::find(events.begin(), events.end(), name) != events.end()) return true;
    std::string near = Nearest(name, events);
    Warn(lint, number, "section [" + name + "] is no event" + (near.empty() ? "" : " (did you mean " + near + "?)"));
    return false;
}

// Reads the file line by line as the reader does and warns about what the
// launcher would ignore or read otherwise than it looks.
Lint LintFile(const std::string &text) {
    Lint lint;
    std::set<std::string> seen;
    std::string section;  // the event section whose keys are read, if any
    std::map<std::string, int> keysSeen;
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (int number = 1; at <= text.size(); ++number) {
        std::string line = NextLine(text, at);
        size_t close = line.rfind(']');
        if (!line.empty() && line[0] == '[' && close != std::string::npos && close > 0) {
            std::string name = Upper(TrimThenCutAtNul(line.substr(1, close - 1)));
            section = LintHeader(lint, number, name, seen) ? name : "";
            keysSeen.clear();
        } else if (!section.empty() && !line.empty()) {
            LintKey(lint, number, section, line, keysSeen);
        }
    }
    for (auto it = lint.sectionLine.begin(); it != lint.sectionLine.end();) {
        bool event = false;
        for (const EventRow &row : kEventTable) event = event || it->first == row.section;
        it = event ? std::next(it) : lint.sectionLine.erase(it);
    }
    return lint;
}

// Why the file's program would not run as a script; empty when it would.
std::string ScriptProblem(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::getline(file, line);
    if (line.compare(0, 4, "\x7f" "ELF") == 0) return "";
    if (line.compare(0, 2, "#!") != 0) return "it is neither a program nor a script with a #! interpreter line";
    if (!line.empty() && line.back() == '\r') {
        return "its #! interpreter line ends in a carriage return (the file has Windows line ends)";
    }
    size_t begin = line.find_first_not_of(" \t", 2);
    std::string interpreter = begin == std::string::npos ? "" : line.substr(begin, line.find_first_of(" \t", begin) - begin);
    if (interpreter.empty() || KindOf(interpreter) != FileKind::kRegular || !IsExecutable(interpreter)) {
        return "its #! interpreter line names " + (interpreter.empty() ? std::string("no program") : interpreter) + ", which cannot be run";
    }
    return "";
}

struct Action {
    char process[kValueSize];
    char args[kValueSize];
    char folder[kValueSize];
    char commandLine[kCommandLineSize];
};

// The verdict on one event: empty problem means it would start.
struct Verdict {
    bool configured;
    std::string program;
    std::string problem;
};

// Why the program that name starts could not run; empty when it could, with
// its file in found.
std::string ProgramProblem(const char *name, std::string &found) {
    char path[4096];
    const std::string notFound = std::string("program not found: ") + name + "; looked " + SearchedPlaces(name);
    if (!PlatformFindProgram(name, path, sizeof path)) return notFound;
    FileKind kind = KindOf(path);
    if (kind == FileKind::kMissing) return notFound;
    if (kind != FileKind::kRegular) return std::string(path) + " is not a regular file";
    if (!IsExecutable(path)) return std::string(path) + " is not executable";
    std::string script = RunsScriptsByInterpreterLine() ? ScriptProblem(path) : "";
    if (!script.empty()) return std::string(path) + ": " + script;
    found = path;
    return "";
}

Verdict Judge(const Action &action, bool sectionPresent) {
    Verdict verdict = {sectionPresent || action.process[0] || action.args[0] || action.folder[0], "", ""};
    if (!verdict.configured) return verdict;
    char name[kCommandLineSize];
    ProgramNameOf(action.commandLine, name);
    if (action.process[0] == '\0') {
        verdict.problem = "PROCESS is empty";
    } else if (name[0] == '\0') {
        verdict.problem = "PROCESS begins with a blank, so there is no program name";
    } else {
        verdict.problem = ProgramProblem(name, verdict.program);
    }
    if (verdict.problem.empty() && action.folder[0] != '\0') {
        FileKind kind = KindOf(action.folder);
        if (kind == FileKind::kMissing) verdict.problem = std::string("WORKFOLDER ") + action.folder + " does not exist";
        else if (kind != FileKind::kFolder) verdict.problem = std::string("WORKFOLDER ") + action.folder + " is not a folder";
    }
    return verdict;
}

Action ReadAction(const char *section) {
    Action action;
    ReadActionValue(section, "PROCESS", action.process);
    ReadActionValue(section, "WORKFOLDER", action.folder);
    ReadActionValue(section, "ARGS", action.args);
    BuildCommandLine(action.process, action.args, action.commandLine);
    return action;
}

std::string Hex(uint32_t mask) {
    char text[16];
    snprintf(text, sizeof text, "0x%02X", mask);
    return text;
}

int BitOf(uint32_t mask) {
    int bit = 0;
    while ((mask >> bit) != 1) ++bit;
    return bit;
}

// Prints one event's report; returns whether it is a problem.
bool Report(const EventRow &row, const Lint &lint, const Style &style) {
    Action action = ReadAction(row.section);
    auto line = lint.sectionLine.find(row.section);
    const bool present = line != lint.sectionLine.end();
    Verdict verdict = Judge(action, present);
    printf("%s  (%s word, bit %d, mask %s)\n", row.section, row.inWarningWord ? "warning" : "alarm", BitOf(row.mask),
           Hex(row.mask).c_str());
    printf("  section:      %s\n", present ? ("line " + std::to_string(line->second)).c_str() : "absent");
    printf("  PROCESS:      [%s]\n  ARGS:         [%s]\n  WORKFOLDER:   [%s]\n", action.process, action.args, action.folder);
    printf("  command line: [%s]\n  arguments:\n", action.commandLine);
    char storage[kCommandLineSize];
    char *argv[kCommandLineSize / 2 + 2];
    int count = SplitCommandLine(action.commandLine, storage, argv, kCommandLineSize / 2 + 1);
    for (int i = 0; i < count; ++i) printf("    [%s]\n", argv[i]);
    if (!verdict.configured) {
        printf("  verdict:      not configured; nothing would start\n\n");
        return false;
    }
    if (verdict.problem.empty()) {
        printf("  verdict:      %s %s\n\n", style.Good("would start").c_str(), verdict.program.c_str());
        return false;
    }
    printf("  verdict:      %s: %s\n\n", style.Bad("would not start").c_str(), verdict.problem.c_str());
    return true;
}

int ParseOptions(int argc, char **argv, Options &options) {
    std::vector<const char *> words;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            puts(kVersion);
            return 0;
        }
        if ((arg == "--config" || arg == "--fire" || arg == "--wait") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--config") options.config = value;
            if (arg == "--fire") options.fire = Upper(value);
            if (arg == "--wait") {
                char *end = nullptr;
                long seconds = strtol(value.c_str(), &end, 10);
                if (*end != '\0' || seconds < 0 || seconds > 86400) return 2;
                options.waitSeconds = static_cast<int>(seconds);
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return 2;
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.size() == 2) {
        // The two words exactly as the launcher would read them as its tail.
        options.words = DecodeStatusWordsFromParts(words.data(), 2);
        options.haveWords = true;
    } else if (!words.empty()) {
        return 2;
    }
    if (options.waitSeconds >= 0 && options.fire.empty()) return 2;
    if (!options.fire.empty() && options.haveWords) return 2;
    return -1;
}

const EventRow *FindEvent(const std::string &name) {
    for (const EventRow &row : kEventTable) {
        if (name == row.section) return &row;
    }
    return nullptr;
}

int Fire(const Options &options, const Style &style) {
    const EventRow *row = FindEvent(options.fire);
    if (row == nullptr) {
        fprintf(stderr, "quillmet-check: no event %s\n", options.fire.c_str());
        return 2;
    }
    StartOutcome outcome = {0, 0};
    if (!StartEventAction(row->section, &outcome)) {
        printf("%s: %s: %s\n", row->section, style.Bad("could not start").c_str(), ErrorText(outcome.error).c_str());
        return 1;
    }
    printf("%s: %s, process id %lu\n", row->section, style.Good("started").c_str(), outcome.processId);
    if (options.waitSeconds < 0) return 0;
    int status = 0;
    int ended = WaitForProcess(outcome.processId, static_cast<unsigned>(options.waitSeconds), status);
    if (ended == 1) {
        printf("%s: ended with exit status %d\n", row->section, status);
        return status == 0 ? 0 : 1;
    }
    printf("%s: %s\n", row->section, ended == 0 ? ("still running after " + std::to_string(options.waitSeconds) + " seconds").c_str()
                                                : "cannot be waited for");
    return ended == 0 ? 0 : 1;
}

// Warnings about the file as a whole; returns how many.
size_t ReportFile(const std::string &path, Lint &lint, const Style &style) {
    FileKind kind = KindOf(path);
    if (kind == FileKind::kMissing) lint.warnings.insert(lint.warnings.begin(), "the configuration file is missing: nothing would start");
    if (kind != FileKind::kMissing && kind != FileKind::kRegular) {
        lint.warnings.insert(lint.warnings.begin(), "the configuration is not a regular file and reads as missing: nothing would start");
    }
    if (kind == FileKind::kRegular && OthersMayWrite(path)) {
        lint.warnings.insert(lint.warnings.begin(), "other users may write the configuration file: anyone who can write it can run programs as the monitor's user");
    }
    for (const std::string &warning : lint.warnings) printf("%s %s\n", style.Warn("warning:").c_str(), warning.c_str());
    return lint.warnings.size();
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    int parsed = ParseOptions(argc, argv, options);
    if (parsed == 2) fputs(kUsage, stderr);
    if (parsed >= 0) return parsed;
    Style style;
    style.colour = StandardOutputIsTerminal();
    if (options.config.empty()) {
        BuildConfigPath();
    } else {
        UseConfigPath(options.config.c_str());
    }
    const std::string path = ConfigPath()[0] ? ConfigPath() : options.config;
    if (!options.fire.empty()) return Fire(options, style);

    printf("configuration: %s\n", path.empty() ? "(none: the path beside this program is too long)" : path.c_str());
    if (options.haveWords) {
        printf("status words: alarm 0x%08X, warning 0x%08X\n", options.words.alarm, options.words.warning);
    }
    printf("\n");
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    if (KindOf(path) == FileKind::kRegular) text << file.rdbuf();
    Lint lint = LintFile(text.str());
    bool problem = false;
    int listed = 0;
    for (const EventRow &row : kEventTable) {
        if (options.haveWords && !IsEventSet(row, options.words)) continue;
        problem = Report(row, lint, style) || problem;
        ++listed;
    }
    if (options.haveWords && listed == 0) printf("no event is set in these words: nothing would start\n\n");
    bool warned = ReportFile(path, lint, style) > 0;
    return problem || warned ? 1 : 0;
}
