// The checks of single lines: headers, keys and what is no key.
#include "line_checks.h"

#include <algorithm>

#include "adapter_checks.h"
#include "launcher_types.h"
#include "profile_reader.h"
#include "text_tools.h"
#include "visible_text.h"

namespace {

// Turns each parsed line of a configuration into warnings and into entries of the report, then
// judges the file as a whole. CheckLine takes the lines in file order: a header goes to OnHeader,
// which sets the section state in Lint, and that state decides which handler gets the key lines
// below it. The first section or key of a name counts, and a later one only gets a warning.
// CheckWholeFile belongs after the last line, because it reads what the line checks gathered:
// whether there was text and which events have a section.
const std::vector<std::string> kKeyNames = {kProcessKey, kFolderKey, kArgsKey};
// Compared with compare(0, 3, ...), which also works on a text shorter than three bytes: it is
// then simply unequal.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The match is exact, case included, so callers pass names already raised to upper case.
bool Contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The key meant by a name that is none: a typo of one, or a word that other
// tools use for it.
std::string MeantKey(const std::string &key) {
    // Looked up before Nearest because a word such as CWD need not resemble the key it stands for.
    // The words are in upper case, as OnEventKey passes its key.
    static const std::map<std::string, std::string> synonyms = {
        {"PROGRAM", kProcessKey}, {"COMMAND", kProcessKey}, {"CMD", kProcessKey}, {"EXE", kProcessKey},    {"DIR", kFolderKey},
        {"FOLDER", kFolderKey},   {"CWD", kFolderKey},      {"PARAMS", kArgsKey}, {"ARGUMENTS", kArgsKey},
    };
    auto found = synonyms.find(key);
    return found != synonyms.end() ? found->second : Nearest(key, kKeyNames);
}

std::string Number(int line) { return std::to_string(line); }

// Clears the whole section state before it looks at the name. A repeated or unknown section
// therefore leaves every mode off, and CheckLine hands its keys to no handler: one warning for the
// header, none for each key.
void OnHeader(Lint &lint, int line, const std::string &name) {
    const std::vector<std::string> &events = EventNames();
    lint.report.headers.emplace_back(line, name);
    lint.sawHeader = true;
    lint.section = name;
    // Repeats are counted within one section, so the same key under two different headers is no
    // repeat.
    lint.keyLine.clear();
    lint.inEvent = lint.inSettings = false;
    lint.adapter = nullptr;
    if (lint.headerLine.count(name)) {
        WarnAdvice(lint, code::kSectionAgain, line,
                   "[" + name + "] again: the launcher reads only the section on line " + Number(lint.headerLine[name]) +
                       " and ignores every key below this header",
                   "move these keys into the section on line " + Number(lint.headerLine[name]) + " and delete this header");
        return;
    }
    lint.headerLine[name] = line;
    // The name arrives in upper case, so the constant must be raised as well or the two would not
    // match.
    if (name == Upper(kSettingsSection)) {
        lint.inSettings = true;
    } else if ((lint.adapter = AdapterOfSection(name)) != nullptr) {
        // An adapter's map: read by nut-notify or smartd-notify, not the launcher.
    } else if (Contains(events, name)) {
        lint.inEvent = true;
        // Filled nowhere else here; CheckWholeFile takes an empty map to mean that nothing would
        // start.
        lint.report.eventLine[name] = line;
    } else {
        const std::string near = Nearest(name, events);
        const std::string message = "section [" + name + "] is no event, so the launcher never reads it";
        if (near.empty())
            WarnAdvice(lint, code::kNoEvent, line, message);
        else
            WarnEdit(lint, code::kNoEvent, line, message + " (did you mean " + near + "?)", {"[" + near + "]"});
    }
}

// Key lines that are no key: a "#" comment, keys before any header. True
// when the line was one of them.
bool WarnAboutNonKey(Lint &lint, const ProfileLine &p, const std::string &name, const std::string &text) {
    // Tested before the header rule, so a "#" line above the first header is reported as a false
    // comment and not as a stray key. The edit swaps the first character: "#PROCESS=x" becomes
    // ";PROCESS=x".
    if (name[0] == '#') {
        WarnEdit(lint, code::kHashComment, p.number,
                 "\"#\" does not begin a comment: the launcher reads this line as a key named " + Upper(name) +
                     " and ignores it; \";\" begins a comment",
                 {";" + text.substr(1)});
        return true;
    }
    // A byte-order mark that hides the first header is the whole file's
    // warning; the keys it leaves in no section are no mistake of their own.
    if (p.number == 1 && name.compare(0, 3, kByteOrderMark) == 0) lint.markHidesHeader = true;
    // Returning true without a warning still ends the checks of this line. This lasts until
    // OnHeader sets sawHeader.
    if (lint.markHidesHeader && !lint.sawHeader) return true;
    if (!lint.sawHeader) {
        WarnAdvice(lint, code::kKeyBeforeHeader, p.number,
                   "key " + Upper(name) + " stands before the first section header: it belongs to no event and the launcher never reads it",
                   "put it below the header of the event it is for, such as [ALARM_BAT]");
        return true;
    }
    return false;
}

// Header shapes that Windows and the Linux launcher read alike but other
// readers (Wine's among them) do not: no "]", or a "]" after the first.
void CheckHeaderShape(Lint &lint, const ProfileLine &p) {
    // Built from the name as written, not from its upper-case form, so the edits keep the
    // administrator's spelling.
    const std::string name(p.name, p.nameLength), header = "[" + name + "]";
    if (p.headerUnclosed) {
        WarnEdit(lint, code::kUnclosedHeader, p.number,
                 "header " + std::string(p.text, p.length) + " has no closing \"]\": Windows and the launcher open [" + Upper(name) +
                     "] with it, but other readers take it for a key of the section above",
                 {header});
        return;
    }
    const std::string after(p.afterHeader, p.afterHeaderLength);
    // Plain text after the header, such as "[ALARM_BAT] ; battery", is left alone; only a second
    // "]" makes readers disagree.
    if (after.find(']') == std::string::npos) return;
    // The search cannot fail: the text holds a "]", which is neither space nor tab. So the comment
    // is not empty and its first character can be read below.
    std::string comment = after.substr(after.find_first_not_of(" \t"));
    if (comment[0] != ';') comment = "; " + comment;
    // The edit splits the line in two, the comment above the header: "[ALARM_BAT] old [x]" gives
    // "; old [x]" and then "[ALARM_BAT]".
    WarnEdit(lint, code::kBracketAfterHeader, p.number,
             "text after the \"]\" of " + header +
                 " holds another \"]\": Windows and the launcher end the name at the first, "
                 "other readers at the last, and then no event reads these keys",
             {comment, header});
}

// A key of [Quillmet]: LOG, read once like an event's keys.
void OnSetting(Lint &lint, const ProfileLine &p, const std::string &name) {
    const std::string key = Upper(name), raw(p.rawValue, p.rawValueLength);
    const std::string where = " in [" + std::string(kSettingsSection) + "]";
    if (key != kLogKey) {
        const std::string message = "key " + key + where + " is never read";
        if (Nearest(key, {kLogKey}).empty())
            WarnAdvice(lint, code::kUnknownSetting, p.number, message, "delete the line: LOG is the only key of [Quillmet]");
        else
            WarnEdit(lint, code::kUnknownSetting, p.number, message + " (did you mean LOG?)",
                     {std::string(kLogKey) + (p.hasEquals ? "=" + raw : "")});
    } else if (lint.report.log.line > 0) {
        WarnAdvice(lint, code::kSettingAgain, p.number,
                   key + where + " again: the launcher reads the one on line " + Number(lint.report.log.line) + " and ignores this one",
                   "delete this line, or the one on line " + Number(lint.report.log.line));
    } else {
        const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
        lint.report.log = {static_cast<int>(p.number), std::string(p.text, p.length), raw, value, p.quotesRemoved};
        const std::string variable = PercentVariable(value);
        if (!variable.empty()) {
            WarnAdvice(lint, code::kPercentVariable, p.number,
                       "LOG of [Quillmet] holds " + variable +
                           ", which nothing expands: the launcher takes it as part of the name, so the path is relative",
                       "write the path that " + variable + " stands for, such as C:\\ProgramData\\Quillmet\\quillmet.log");
        }
        // Windows' event log is no name on Linux, where the value is a file
        // in the monitor's working folder.
        if (lint.target == Target::kPosix && value == kEventLogName) {
            WarnAdvice(lint, code::kEventLogOnLinux, p.number,
                       "LOG=" + value + " names Windows' event log, but the Linux launcher takes it for a file named " + value +
                           " in the monitor's working folder",
                       "set LOG=syslog, the system log on Linux");
        }
    }
}

// Only the first use of a known key is recorded and has its value judged. An unknown or repeated
// key returns early with its one warning.
void OnEventKey(Lint &lint, const ProfileLine &p, const std::string &name, const std::string &text) {
    const std::string key = Upper(name), where = " in [" + lint.section + "]";
    const std::string raw(p.rawValue, p.rawValueLength);
    if (!Contains(kKeyNames, key)) {
        const std::string near = MeantKey(key), message = "key " + key + where + " is never read";
        // The edit replaces the name and keeps the raw value, so "CMD=run.exe" becomes kProcessKey
        // followed by "=run.exe". A line without "=" gets none added.
        if (near.empty())
            WarnAdvice(lint, code::kUnknownKey, p.number, message);
        else
            WarnEdit(lint, code::kUnknownKey, p.number, message + " (did you mean " + near + "?)", {near + (p.hasEquals ? "=" + raw : "")});
        return;
    }
    if (lint.keyLine.count(key)) {
        WarnAdvice(lint, code::kKeyAgain, p.number,
                   key + where + " again: the launcher reads the one on line " + Number(lint.keyLine[key]) + " and ignores this one",
                   "delete this line, or the one on line " + Number(lint.keyLine[key]));
        return;
    }
    lint.keyLine[key] = static_cast<int>(p.number);
    const std::string value(p.value, std::min<unsigned>(p.valueLength, kValueSize - 1));
    lint.report.keys[lint.section][key] = {static_cast<int>(p.number), text, raw, value, p.quotesRemoved};
    // No edit here: cutting the administrator's text is no fix.
    if (p.valueLength > kValueSize - 1) {
        WarnAdvice(
            lint, code::kValueTooLong, p.number,
            key + where + " is " + Number(static_cast<int>(p.valueLength)) + " characters long: the launcher reads only its first 259",
            key == kArgsKey ? "move the arguments into a script and start that, or shorten them"
                            : "shorten it, or move it to a shorter path");
    }
    if (p.hasNul) {
        WarnAdvice(lint, code::kNulByte, p.number, key + where + " holds a NUL byte: the launcher reads only the text before it",
                   "remove the NUL byte with an editor that shows it");
    }
    if (!p.hasEquals) WarnEdit(lint, code::kNoEquals, p.number, key + where + " has no \"=\": the launcher reads it as empty", {key + "="});
}

// "; quillmet-check: ignore Q123, Q456": the codes it silences, in the
// section in force or, before the first header, in the whole file.
void ReadSilence(Lint &lint, const std::string &text) {
    const std::string mark = "quillmet-check:";
    // The mark must be the first text after the semicolons and blanks; a comment that mentions it
    // further on silences nothing.
    size_t at = text.find_first_not_of("; \t");
    // npos must be ruled out first, because compare throws when its start lies past the end.
    if (at == std::string::npos || text.compare(at, mark.size(), mark) != 0) return;
    at = text.find_first_not_of(" \t", at + mark.size());
    if (at == std::string::npos || text.compare(at, 6, "ignore") != 0) return;
    std::set<std::string> &codes = lint.report.silences[lint.sawHeader ? lint.section : ""];
    // Each code runs to the next comma, blank or tab, so "Q123, Q456" gives Q123 and Q456. For the
    // last code the search returns npos, and substr then takes the rest of the line.
    for (size_t begin = text.find('Q', at); begin != std::string::npos; begin = text.find('Q', begin + 1)) {
        codes.insert(text.substr(begin, text.find_first_of(", \t", begin) - begin));
    }
}

}  // namespace

// Expects user to point to the Lint that gathers the results of the whole file.
void CheckLine(void *user, const ProfileLine &p) {
    Lint &lint = *static_cast<Lint *>(user);
    const std::string text(p.text, p.length);
    if (p.kind == kCommentLine) ReadSilence(lint, text);
    if (p.lineCut) {
        WarnAdvice(lint, code::kLongLine, p.number,
                   "the line is longer than " + Number(kProfileBlockSize) + " bytes: the launcher reads only its first " +
                       Number(kProfileBlockSize) + " bytes (leading white space aside)",
                   "shorten the line: a value is read up to 259 characters, and a comment needs no more");
    }
    // Comments count as text: a file of comments alone is reported as naming no event, not as
    // empty.
    if (p.kind != kBlankLine) lint.sawText = true;
    if (p.kind == kHeaderLine) {
        CheckHeaderShape(lint, p);
        OnHeader(lint, p.number, Upper(std::string(p.name, p.nameLength)));
    }
    if (p.kind != kKeyLine) return;
    const std::string name(p.name, p.nameLength);
    // A line without a name stops here, so WarnAboutNonKey can look at the first character.
    if (name.empty() || WarnAboutNonKey(lint, p, name, text)) return;
    // OnHeader turns on at most one of these three modes, so a key reaches one handler or none.
    if (lint.inSettings) OnSetting(lint, p, name);
    if (lint.inEvent) OnEventKey(lint, p, name, text);
    if (lint.adapter) OnAdapterKey(lint, p, name);
}

namespace {

// The header that the first line of text is when a byte-order mark is
// skipped, or empty.
std::string FirstHeader(const std::string &text) {
    // The lambda captures nothing, so the result travels through the user pointer.
    struct First {
        std::string header;
        bool seen = false;
    } first;
    ProfileText source = {text.data(), text.size(), 0};
    VisitProfileLines(
        ReadProfileText, &source,
        [](void *user, const ProfileLine &p) {
            First &f = *static_cast<First *>(user);
            if (!f.seen && p.kind == kHeaderLine) f.header = "[" + Upper(std::string(p.name, p.nameLength)) + "]";
            f.seen = true;
        },
        &first);
    return first.header;
}

// A UTF-8 byte-order mark: Windows reads it as part of the first line, so a
// header there opens no section; the Linux launcher skips it.
void CheckByteOrderMark(Lint &lint, const std::string &text) {
    if (text.compare(0, 3, kByteOrderMark) != 0 || lint.lines.empty()) return;
    const std::string header = FirstHeader(text);
    // Without a header on the first line no action is lost: Windows still gets the warning,
    // without this clause, and Linux gets none.
    const std::string cost = header.empty() ? "" : ", so " + header + " there is no header and its action never runs";
    if (lint.target == Target::kWindows) {
        WarnEdit(lint, code::kByteOrderMark, 1,
                 "the file begins with a UTF-8 byte-order mark: Windows reads it as part of the first line" + cost,
                 {lint.lines[0].substr(3)});
    } else if (!header.empty()) {
        WarnAdvice(
            lint, code::kByteOrderMark, 1,
            "the file begins with a UTF-8 byte-order mark: the Linux launcher skips it, but Windows reads it as part of the first line" +
                cost + " on Windows",
            "before copying the file to Windows, save it as UTF-8 without a byte-order mark");
    }
}

// A file past the Linux reader's limit: what follows its last whole line
// within the limit is never read, whatever it configures.
void CheckReadLimit(Lint &lint, const std::string &text) {
    ProfileText source = {text.data(), text.size(), 0};
    const int unread =
        FirstLinePast(text, static_cast<size_t>(ProfileReadEnd(ProfileTextAt, &source, static_cast<long long>(text.size()))));
    if (unread == 0) return;
    WarnAdvice(lint, code::kPastReadLimit, unread,
               "the file is larger than " + std::to_string(kProfileReadLimit / (1024 * 1024)) +
                   " MiB: the Linux launcher reads it only up to the last line that ends within them, so this line and every line "
                   "after it are never read",
               "keep only the configuration in the file: move everything else out of it");
}

// The line of the first byte beyond ASCII when the file is all valid UTF-8
// (and so was most likely saved as UTF-8); 0 otherwise.
int FirstUtf8Line(const std::string &text) {
    int line = 0, lines = 1;
    for (size_t i = 0; i < text.size();) {
        const TextUnit unit = TextUnitAt(text.data() + i, text.size() - i);
        if (unit.character && line == 0) line = lines;
        if (!unit.character && static_cast<unsigned char>(text[i]) >= 0x80) return 0;
        lines += text[i] == '\n';
        i += unit.length;
    }
    return line;
}

// UTF-8 without a mark: Windows reads each byte as a letter of the ANSI code
// page, so "\xC3\x9C" is two letters and a path that holds them names no file.
void CheckUtf8OnWindows(Lint &lint, const std::string &text, bool wasWide) {
    if (lint.target != Target::kWindows || wasWide || text.compare(0, 3, kByteOrderMark) == 0) return;
    const int line = FirstUtf8Line(text);
    if (line == 0) return;
    WarnAdvice(lint, code::kUtf8OnWindows, line,
               "the file is UTF-8 and holds letters beyond ASCII (the first here): Windows reads it in the ANSI code page, so each "
               "such letter reads as two or more others, and a path that holds one names no file",
               "save the file in the ANSI code page (Notepad: Save As, Encoding ANSI), or keep paths to ASCII letters");
}

}  // namespace

void CheckWholeFile(Lint &lint, const std::string &text, bool wasWide) {
    CheckByteOrderMark(lint, text);
    CheckUtf8OnWindows(lint, text, wasWide);
    if (lint.target == Target::kPosix && !wasWide) CheckReadLimit(lint, text);
    if (lint.target == Target::kPosix && LooksLikeUtf16(text)) {
        // The command names the file; the check of the file fills it in.
        WarnCommand(lint, code::kUtf16, 0, "the file is UTF-16 (what Notepad calls \"Unicode\"): the Linux launcher reads nothing in it",
                    "");
    } else if (!lint.sawText) {
        WarnAdvice(lint, code::kEmptyFile, 0, std::string("the file is empty") + (wasWide ? " (UTF-16)" : "") + ": nothing would start",
                   "write a section for each event to act on, such as [ALARM_BAT] with PROCESS= and ARGS=");
    } else if (lint.report.eventLine.empty()) {
        WarnAdvice(lint, code::kNoEventSection, 0, "no section of the file names an event: nothing would start",
                   "write a section for each event to act on, such as [ALARM_BAT]");
    }
}
