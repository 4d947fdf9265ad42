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

// What upsmon.conf says of a type's flags, after the file's name.
std::string FlagsSaid(const UpsmonSettings &upsmon, const std::string &type) {
    const auto flags = upsmon.flags.find(type);
    return flags == upsmon.flags.end() ? " has no NOTIFYFLAG " + type + " line (upsmon's default is SYSLOG+WALL)"
                                       : ": NOTIFYFLAG " + type + " is " + flags->second;
}

// The NOTIFYFLAG line that adds EXEC to what the type has.
std::string WithExec(const UpsmonSettings &upsmon, const std::string &type) {
    const auto flags = upsmon.flags.find(type);
    return "NOTIFYFLAG " + type + " " + (flags == upsmon.flags.end() ? "SYSLOG+WALL" : flags->second) + "+EXEC";
}

// An AT line whose type upsmon never passes to upssched.
RouteProblem Unpassed(const UpsmonSettings &upsmon, const std::string &upsmonFile, const std::string &upsschedFile, const UpsschedAt &at,
                      const std::string &script) {
    return {upsschedFile + " line " + std::to_string(at.line) + ": AT " + at.type + " passes " + at.name + ", but " + upsmonFile +
                FlagsSaid(upsmon, at.type) + ", without EXEC: upsmon never runs upssched for " + at.type + ", so " + at.name +
                " never reaches " + script + " and nothing starts for it",
            WithExec(upsmon, at.type)};
}

std::string BaseNameOf(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string FirstWord(const std::string &command) {
    const std::vector<std::string> words = CommandWords(command);
    return words.empty() ? "" : words[0];
}

// Behind upssched: CMDSCRIPT must be nut-notify, and some AT line whose
// type upsmon passes on must pass the type's name.
std::vector<RouteProblem> UpsschedRouteProblems(const UpsmonSettings &upsmon, const std::string &upsmonFile, const MonitorCall &upssched,
                                                const std::string &type, std::string &adapter) {
    const std::string script = FirstWord(upssched.command);
    if (BaseNameOf(script) != kNutAdapter.name) {
        return {{upssched.file + " line " + std::to_string(upssched.line) + ": CMDSCRIPT runs " + script + ", not nut-notify",
                 "CMDSCRIPT /usr/lib/quillmet/nut-notify"}};
    }
    adapter = script;
    std::vector<RouteProblem> problems;
    std::string names;
    for (const UpsschedAt &at : upssched.at) {
        names += (names.empty() ? "" : " ") + at.name;
        if (Upper(at.name) != type) continue;
        if (UpsmonRunsCommandFor(upsmon, at.type)) return {};
        problems.push_back(Unpassed(upsmon, upsmonFile, upssched.file, at, script));
    }
    if (!problems.empty()) return problems;
    const bool known = std::find(kNutTypes, kNutTypes + sizeof kNutTypes / sizeof kNutTypes[0], type) != std::end(kNutTypes);
    return {{upssched.file + ": no AT line passes " + type + " to CMDSCRIPT, and upssched runs " + script +
                 " only with the names its AT lines pass (" + (names.empty() ? "none" : names) + "), so nothing starts for " + type,
             known ? "AT " + type + " * EXECUTE " + type : "an AT line that passes " + type + " (START-TIMER or EXECUTE)"}};
}

// A word of a monit rc file: its text (without its quotes), the quote it
// was written in (0 for none), and the line it begins on.
struct MonitToken {
    std::string text;
    char quote = 0;
    int line = 0;
};

// monit's words: blanks and line ends separate them, a quoted string is one
// (up to the next like quote), # outside quotes begins a comment up to the
// line's end.
std::vector<MonitToken> MonitTokens(const std::string &text) {
    std::vector<MonitToken> tokens;
    int line = 1;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            line += c == '\n', ++at;
        } else if (c == '#') {
            at = std::min(text.find('\n', at), text.size());
        } else if (c == '"' || c == '\'') {
            const size_t close = std::min(text.find(c, at + 1), text.size());
            const std::string inside = text.substr(at + 1, close - at - 1);
            tokens.push_back({inside, c, line});
            line += static_cast<int>(std::count(inside.begin(), inside.end(), '\n'));
            at = std::min(close + 1, text.size());
        } else {
            const size_t end = std::min(text.find_first_of(" \t\r\n#\"'", at), text.size());
            tokens.push_back({text.substr(at, end - at), 0, line});
            at = end;
        }
    }
    return tokens;
}

// Words joined with blanks, a word with a blank in double quotes, so that
// CommandWords gives them back.
std::string JoinQuoted(const std::vector<std::string> &words) {
    std::string command;
    for (const std::string &word : words) {
        const bool blank = word.find_first_of(" \t") != std::string::npos;
        command += (command.empty() ? "" : " ") + (blank ? "\"" + word + "\"" : word);
    }
    return command;
}

// The strings after exec (tokens[i]): monit splits a first string in double
// quotes on exec's own line at its blanks (single quotes group), and takes
// any other first string as one word; each further quoted string is one
// more word. A first string with blanks in single quotes, or in quotes on a
// later line, it takes with its quotes as the program's name. Returns the
// index after the strings.
size_t ReadExecStrings(const std::vector<MonitToken> &tokens, size_t i, MonitorCall &call) {
    const MonitToken &first = tokens[i + 1];
    const bool split = first.quote == '"' && first.line == tokens[i].line;
    const bool named = first.quote && !split && first.text.find_first_of(" \t\n") != std::string::npos;
    if (named) {
        // Still a call meant for its program, and judged as one.
        call.ignored = "monit takes " + std::string(1, first.quote) + first.text + first.quote +
                       (first.quote == '"' ? ", on the line after exec," : ", in single quotes,") +
                       " with its quotes as the name of the program to run, which does not exist, so it runs nothing";
        call.mend = "exec \"" + first.text + "\", the string in double quotes on exec's own line";
    }
    std::vector<std::string> words = split || named ? QuotedWords(first.text, "'") : std::vector<std::string>{first.text};
    size_t next = i + 2;
    for (; next < tokens.size() && tokens[next].quote; ++next) words.push_back(tokens[next].text);
    if (!words.empty()) call.words.assign(words.begin() + 1, words.end());
    call.command = JoinQuoted(words);
    return next;
}

// "as uid X and gid Y", "as gid Y", in either order and any case, after
// the strings at tokens[next].
void ReadExecAccount(const std::vector<MonitToken> &tokens, size_t next, MonitorCall &call) {
    if (next >= tokens.size() || tokens[next].quote || Upper(tokens[next].text) != "AS") return;
    for (size_t at = next + 1; at + 1 < tokens.size(); at += 3) {
        const std::string key = tokens[at].quote ? "" : Upper(tokens[at].text);
        if (key != "UID" && key != "GID") return;
        (key == "UID" ? call.account : call.group) = tokens[at + 1].text;
        if (at + 2 >= tokens.size() || tokens[at + 2].quote || Upper(tokens[at + 2].text) != "AND") return;
    }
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
    MonitorCall call;
    call.monitor = "upssched", call.file = file;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        const std::string key = Upper(words[0]);
        if (key == "CMDSCRIPT") call.command = Rest(line), call.line = number;
        // AT TYPE UPS START-TIMER NAME SECONDS, AT TYPE UPS EXECUTE NAME: NAME is what CMDSCRIPT gets.
        if (key == "AT" && words.size() >= 5) {
            const std::string action = Upper(words[3]);
            if (action != "START-TIMER" && action != "EXECUTE") continue;
            call.at.push_back({number, Upper(words[1]), words[4]});
            if (std::find(call.words.begin(), call.words.end(), words[4]) == call.words.end()) call.words.push_back(words[4]);
        }
    }
    if (call.command.empty()) return {};
    return {call};
}

void KeepToPassedTypes(const UpsmonSettings &upsmon, const std::string &upsmonFile, MonitorCall &call) {
    const std::string script = FirstWord(call.command);
    std::vector<std::string> reached;
    for (const UpsschedAt &at : call.at) {
        if (!UpsmonRunsCommandFor(upsmon, at.type)) {
            call.unpassed.push_back(Unpassed(upsmon, upsmonFile, call.file, at, script));
        } else if (std::find(reached.begin(), reached.end(), at.name) == reached.end()) {
            reached.push_back(at.name);
        }
    }
    call.words = reached;
}

std::vector<RouteProblem> NutRouteProblems(const UpsmonSettings &upsmon, const std::string &upsmonFile, const MonitorCall *upssched,
                                           const std::string &upsschedFile, const std::string &dryType, std::string &adapter) {
    adapter.clear();
    const std::string program = FirstWord(upsmon.notifyCommand), type = Upper(dryType);
    const std::string where = upsmonFile + " line " + std::to_string(upsmon.notifyLine);
    if (program.empty())
        return {{upsmonFile + " sets no NOTIFYCMD: upsmon runs nothing for any notification", "NOTIFYCMD /usr/lib/quillmet/nut-notify"}};
    if (BaseNameOf(program) == kNutAdapter.name) {
        adapter = program;
        if (UpsmonRunsCommandFor(upsmon, type)) return {};
        return {{upsmonFile + FlagsSaid(upsmon, type) + ", without EXEC: upsmon never runs NOTIFYCMD for " + type + ", so nothing starts",
                 WithExec(upsmon, type)}};
    }
    if (BaseNameOf(program) != "upssched") {
        return {{where + ": NOTIFYCMD runs " + program + ", not nut-notify",
                 "NOTIFYCMD /usr/lib/quillmet/nut-notify, or NOTIFYCMD upssched with CMDSCRIPT /usr/lib/quillmet/nut-notify in its "
                 "upssched.conf"}};
    }
    if (upssched == nullptr) {
        return {{where + ": NOTIFYCMD runs " + program + ", and " + upsschedFile +
                     " sets no CMDSCRIPT: upssched runs nothing for any notification",
                 "CMDSCRIPT /usr/lib/quillmet/nut-notify in " + upsschedFile}};
    }
    return UpsschedRouteProblems(upsmon, upsmonFile, *upssched, type, adapter);
}

std::vector<MonitorCall> ParseSmartd(const std::string &text, const std::string &file) {
    std::vector<MonitorCall> calls;
    int scan = 0;  // the first DEVICESCAN line: smartd reads nothing after it
    std::string scanText;
    for (const auto &[number, line] : LogicalLines(text)) {
        const std::vector<std::string> words = QuotedWords(line, "\"");
        for (size_t i = 1; i + 2 < words.size(); ++i) {
            if (words[i] != "-M" || words[i + 1] != "exec") continue;
            MonitorCall call;
            call.monitor = "smartd", call.file = file, call.line = number, call.command = words[i + 2];
            call.account = "root";
            if (scan > 0) {
                call.ignored = "smartd uses its first DEVICESCAN line, line " + std::to_string(scan) + " (" + scanText +
                               "), and reads nothing after it, so it never runs this: put this line in place of that one";
                call.mend = "make the line that runs " + call.command + " smartd's first DEVICESCAN line";
            }
            calls.push_back(call);
        }
        if (scan == 0 && words[0] == "DEVICESCAN") scan = number, scanText = line.substr(line.find_first_not_of(" \t"));
    }
    return calls;
}

std::vector<MonitorCall> ParseMonit(const std::string &text, const std::string &file, std::vector<std::string> *includes) {
    std::vector<MonitorCall> calls;
    const std::vector<MonitToken> tokens = MonitTokens(text);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string keyword = tokens[i].quote ? "" : Upper(tokens[i].text);
        if (keyword == "INCLUDE" && includes) includes->push_back(tokens[i + 1].text);
        if (keyword != "EXEC") continue;
        MonitorCall call;
        call.monitor = "monit", call.file = file, call.line = tokens[i].line;
        ReadExecAccount(tokens, ReadExecStrings(tokens, i, call), call);
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> CommandWords(const std::string &command) { return QuotedWords(command, "\"'"); }

bool IsQuillmetProgram(const std::string &program) {
    // A name without a slash is kept whole, as npos + 1 is 0.
    const std::string name = program.substr(program.find_last_of('/') + 1);
    return name == "quillmet" || name == "once-per" || FindAdapter(&NotifyAdapter::name, name.c_str()) != nullptr;
}
