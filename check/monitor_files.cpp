/*
 * Turns the text of four monitors' configuration files into settings and MonitorCall records,
 * without opening a file or starting a program. Each parser takes its lines from LogicalLines,
 * which settles comments, continuations and line numbers, then splits them with QuotedWords and
 * keeps just the directives that name a command or affect whether it runs. The parsers hold no
 * shared state, so they can be called in any order. CommandWords and IsQuillmetProgram then let a
 * caller pick out the calls that concern Quillmet.
 */
#include "monitor_files.h"

#include <algorithm>
#include <sstream>

#include "adapter_table.h"
#include "text_tools.h"

namespace {

// The file's logical lines, each with its first line's number: comments
// (from #) and blank lines left out, a line that ends in \ joined to the
// next (as smartd reads them).
std::vector<std::pair<int, std::string>> LogicalLines(const std::string &text) {
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line, joined;
    int number = 0, first = 0;
    while (std::getline(in, line)) {
        ++number;
        // The CR of a CRLF file goes first, or it would hide a trailing backslash from the
        // continuation test below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (joined.empty()) first = number;
        const bool continued = !line.empty() && line.back() == '\\';
        // The added space separates the joined words and also leaves joined non-empty, so first
        // keeps the number of the opening line.
        joined += continued ? line.substr(0, line.size() - 1) + " " : line;
        if (continued) continue;
        // Callers read words[0] without a check, so a line of blanks alone must not pass.
        if (joined.find_first_not_of(" \t") != std::string::npos) lines.push_back({first, joined});
        joined.clear();
    }
    // Keeps a last line that ends in a backslash, with nothing after it to close it.
    if (joined.find_first_not_of(" \t") != std::string::npos) lines.push_back({first, joined});
    return lines;
}

// The rest of a line after its first word, blanks around it and one pair of
// outer double quotes removed.
std::string Rest(const std::string &line) {
    const size_t start = line.find_first_not_of(" \t");
    size_t at = line.find_first_of(" \t", start);
    at = at == std::string::npos ? line.size() : line.find_first_not_of(" \t", at);
    std::string rest = at == std::string::npos ? "" : line.substr(at);
    // For an empty rest, npos + 1 wraps to 0 and the erase does nothing.
    rest.erase(rest.find_last_not_of(" \t") + 1);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return rest;
}

}  // namespace

UpsmonSettings ParseUpsmon(const std::string &text) {
    UpsmonSettings s;
    s.read = true;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        const std::string key = Upper(words[0]);
        // A repeated directive overwrites the earlier one, so the last NOTIFYCMD and its line
        // number win.
        if (key == "NOTIFYCMD") s.notifyCommand = Rest(line), s.notifyLine = number;
        if (key == "RUN_AS_USER" && words.size() > 1) s.runAsUser = words[1];
        // Types are stored in upper case because UpsmonRunsCommandFor looks them up that way.
        if (key == "NOTIFYFLAG" && words.size() > 2) s.flags[Upper(words[1])] = words[2];
    }
    return s;
}

bool UpsmonRunsCommandFor(const UpsmonSettings &settings, const std::string &type) {
    const auto flags = settings.flags.find(Upper(type));
    if (flags == settings.flags.end()) return false;
    std::istringstream parts(Upper(flags->second));
    // Compares whole parts: SYSLOG+WALL+EXEC gives SYSLOG, WALL, then EXEC, which matches.
    for (std::string flag; std::getline(parts, flag, '+');) {
        if (flag == "EXEC") return true;
    }
    return false;
}

std::vector<MonitorCall> ParseUpssched(const std::string &text, const std::string &file) {
    // One record gathers the whole file, since every AT line feeds the same CMDSCRIPT.
    MonitorCall call;
    call.monitor = "upssched", call.file = file;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        const std::string key = Upper(words[0]);
        if (key == "CMDSCRIPT") call.command = Rest(line), call.line = number;
        // AT TYPE UPS START-TIMER NAME SECONDS, AT TYPE UPS EXECUTE NAME: NAME is what CMDSCRIPT gets.
        if (key == "AT" && words.size() >= 5) {
            // In "AT ONBATT * START-TIMER onbatt 30", words[3] is the action and words[4], onbatt,
            // is kept once, in order of first appearance.
            const std::string action = Upper(words[3]);
            if ((action == "START-TIMER" || action == "EXECUTE") &&
                std::find(call.words.begin(), call.words.end(), words[4]) == call.words.end()) {
                call.words.push_back(words[4]);
            }
        }
    }
    if (call.command.empty()) return {};
    return {call};
}

std::vector<MonitorCall> ParseSmartd(const std::string &text, const std::string &file) {
    std::vector<MonitorCall> calls;
    int scan = 0;  // the first DEVICESCAN line: smartd reads nothing after it
    std::string scanText;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        // The bound i + 2 keeps words[i + 2], the program after "-M exec", in range.
        for (size_t i = 1; i + 2 < words.size(); ++i) {
            if (words[i] != "-M" || words[i + 1] != "exec") continue;
            MonitorCall call;
            call.monitor = "smartd", call.file = file, call.line = number, call.command = words[i + 2];
            call.account = "root";
            if (scan > 0) {
                call.ignored = "smartd uses its first DEVICESCAN line, line " + std::to_string(scan) + " (" + scanText +
                               "), and reads nothing after it, so it never runs this: put this line in place of that one";
            }
            calls.push_back(call);
        }
        if (scan == 0 && words[0] == "DEVICESCAN") scan = number, scanText = line.substr(line.find_first_not_of(" \t"));
    }
    return calls;
}

std::vector<MonitorCall> ParseMonit(const std::string &text, const std::string &file) {
    std::vector<MonitorCall> calls;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] != "exec") continue;
            MonitorCall call;
            call.monitor = "monit", call.file = file, call.line = number, call.command = words[i + 1];
            // Without "as uid" the account stays empty, and FindWirings fills in the rc file's
            // owner.
            if (i + 4 < words.size() && words[i + 2] == "as" && words[i + 3] == "uid") call.account = words[i + 4];
            const std::vector<std::string> command = CommandWords(call.command);
            // Drops the program and keeps its arguments: "quillmet 20 0" leaves 20 and 0, which
            // KnowEvents decodes as status words. An empty command has nothing to skip, hence the
            // 0.
            call.words.assign(command.begin() + (command.empty() ? 0 : 1), command.end());
            calls.push_back(call);
        }
    }
    return calls;
}

std::vector<std::string> CommandWords(const std::string &command) { return QuotedWords(command, "\"'"); }

bool IsQuillmetProgram(const std::string &program) {
    // A name without a slash is kept whole, as npos + 1 is 0.
    const std::string name = program.substr(program.find_last_of('/') + 1);
    return name == "quillmet" || name == "once-per" || FindAdapter(&NotifyAdapter::name, name.c_str()) != nullptr;
}
