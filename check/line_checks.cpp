// The checks of single lines: headers, keys and what is no key.
#include <algorithm>

#include "lint_state.h"
#include "records.h"
#include "text_tools.h"

namespace {

const std::vector<std::string> kKeyNames = {kProcessKey, kFolderKey, kArgsKey};

bool Contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The key meant by a name that is none: a typo of one, or a word that other
// tools use for it.
std::string MeantKey(const std::string &key) {
    static const std::map<std::string, std::string> synonyms = {
        {"PROGRAM", kProcessKey}, {"COMMAND", kProcessKey}, {"CMD", kProcessKey},   {"EXE", kProcessKey},
        {"DIR", kFolderKey},      {"FOLDER", kFolderKey},   {"CWD", kFolderKey},    {"PARAMS", kArgsKey},
        {"ARGUMENTS", kArgsKey},
    };
    auto found = synonyms.find(key);
    return found != synonyms.end() ? found->second : Nearest(key, kKeyNames);
}

std::string Number(int line) { return std::to_string(line); }

void OnHeader(Lint &lint, int line, const std::string &name) {
    const std::vector<std::string> &events = EventNames();
    lint.sawHeader = true;
    lint.section = name;
    lint.keyLine.clear();
    lint.inEvent = lint.inSettings = false;
    if (lint.headerLine.count(name)) {
        WarnAdvice(lint, line, "[" + name + "] again: the launcher reads only the section on line " + Number(lint.headerLine[name]) +
                                   " and ignores every key below this header",
                   "move these keys into the section on line " + Number(lint.headerLine[name]) + " and delete this header");
        return;
    }
    lint.headerLine[name] = line;
    if (name == Upper(kSettingsSection)) {
        lint.inSettings = true;
    } else if (Contains(events, name)) {
        lint.inEvent = true;
        lint.report.eventLine[name] = line;
    } else {
        const std::string near = Nearest(name, events);
        const std::string message = "section [" + name + "] is no event, so the launcher never reads it";
        if (near.empty()) WarnAdvice(lint, line, message);
        else WarnEdit(lint, line, message + " (did you mean " + near + "?)", {"[" + near + "]"});
    }
}

// Key lines that are no key: a "#" comment, a header without "]", keys
// before any header. True when the line was one of them.
bool WarnAboutNonKey(Lint &lint, const ProfileLine &p, const std::string &name, const std::string &text) {
    if (name[0] == '#') {
        WarnEdit(lint, p.number, "\"#\" does not begin a comment: the launcher reads this line as a key named " + Upper(name) +
                                     " and ignores it; \";\" begins a comment", {";" + text.substr(1)});
        return true;
    }
    if (name[0] == '[') {
        const std::string owner = lint.sawHeader ? "[" + lint.section + "]" : "no section";
        WarnEdit(lint, p.number, "header without its closing \"]\": the launcher reads it as a key of " + owner +
                                     ", and the keys below it belong to " + owner, {text + "]"});
        return true;
    }
    if (!lint.sawHeader) {
        WarnAdvice(lint, p.number, "key " + Upper(name) + " stands before the first section header: it belongs to no event and the launcher never reads it",
                   "put it below the header of the event it is for, such as [ALARM_BAT]");
        return true;
    }
    return false;
}

// A key of [Quillmet]: LOG, read once like an event's keys.
void OnSetting(Lint &lint, const ProfileLine &p, const std::string &name) {
    const std::string key = Upper(name), raw(p.rawValue, p.rawValueLength);
    const std::string where = " in [" + std::string(kSettingsSection) + "]";
    if (key != kLogKey) {
        const std::string message = "key " + key + where + " is never read";
        if (Nearest(key, {kLogKey}).empty()) WarnAdvice(lint, p.number, message);
        else WarnEdit(lint, p.number, message + " (did you mean LOG?)", {std::string(kLogKey) + (p.hasEquals ? "=" + raw : "")});
    } else if (lint.report.log.line > 0) {
        WarnAdvice(lint, p.number, key + where + " again: the launcher reads the one on line " + Number(lint.report.log.line) +
                                       " and ignores this one", "delete this line, or the one on line " + Number(lint.report.log.line));
    } else {
        const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
        lint.report.log = {static_cast<int>(p.number), std::string(p.text, p.length), raw, value, p.quotesRemoved};
    }
}

void OnEventKey(Lint &lint, const ProfileLine &p, const std::string &name, const std::string &text) {
    const std::string key = Upper(name), where = " in [" + lint.section + "]";
    const std::string raw(p.rawValue, p.rawValueLength);
    if (!Contains(kKeyNames, key)) {
        const std::string near = MeantKey(key), message = "key " + key + where + " is never read";
        if (near.empty()) WarnAdvice(lint, p.number, message);
        else WarnEdit(lint, p.number, message + " (did you mean " + near + "?)", {near + (p.hasEquals ? "=" + raw : "")});
        return;
    }
    if (lint.keyLine.count(key)) {
        WarnAdvice(lint, p.number, key + where + " again: the launcher reads the one on line " + Number(lint.keyLine[key]) +
                                       " and ignores this one", "delete this line, or the one on line " + Number(lint.keyLine[key]));
        return;
    }
    lint.keyLine[key] = static_cast<int>(p.number);
    const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
    lint.report.keys[lint.section][key] = {static_cast<int>(p.number), text, raw, value, p.quotesRemoved};
    if (p.valueLength > kValueSize - 1) {
        WarnEdit(lint, p.number, key + where + " is " + Number(static_cast<int>(p.valueLength)) +
                                     " characters long: the launcher reads only its first 259", {LineFor(key, value)});
    }
    if (p.hasNul) WarnEdit(lint, p.number, key + where + " holds a NUL byte: the launcher reads only the text before it", {LineFor(key, value)});
    if (!p.hasEquals) WarnEdit(lint, p.number, key + where + " has no \"=\": the launcher reads it as empty", {key + "="});
}

}  // namespace

void CheckLine(void *user, const ProfileLine &p) {
    Lint &lint = *static_cast<Lint *>(user);
    const std::string text(p.text, p.length);
    if (p.lineCut) {
        WarnAdvice(lint, p.number, "the line is longer than " + Number(kProfileBlockSize) + " bytes: the launcher reads only its first " +
                                       Number(kProfileBlockSize) + " bytes (leading white space aside)");
    }
    if (p.kind != kBlankLine) lint.sawText = true;
    if (p.kind == kHeaderLine) OnHeader(lint, p.number, Upper(std::string(p.name, p.nameLength)));
    if (p.kind != kKeyLine) return;
    const std::string name(p.name, p.nameLength);
    if (name.empty() || WarnAboutNonKey(lint, p, name, text)) return;
    if (lint.inSettings) OnSetting(lint, p, name);
    if (lint.inEvent) OnEventKey(lint, p, name, text);
}

void CheckWholeFile(Lint &lint, const std::string &text, bool wasWide) {
    if (lint.target == Target::kPosix && LooksLikeUtf16(text)) {
        // The command names the file; the checker that knows it fills it in.
        WarnCommand(lint, 0, "the file is UTF-16 (what Notepad calls \"Unicode\"): the Linux launcher reads nothing in it", "");
    } else if (!lint.sawText) {
        WarnAdvice(lint, 0, std::string("the file is empty") + (wasWide ? " (UTF-16)" : "") + ": nothing would start",
                   "write a section for each event to act on, such as [ALARM_BAT] with PROCESS= and ARGS=");
    } else if (lint.report.eventLine.empty()) {
        WarnAdvice(lint, 0, "no section of the file names an event: nothing would start",
                   "write a section for each event to act on, such as [ALARM_BAT]");
    }
}
