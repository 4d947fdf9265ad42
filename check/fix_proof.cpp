#include "fix_proof.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "action_verdict.h"
#include "event_dispatch.h"
#include "text_tools.h"

TextLines SplitLines(const std::string &text) {
    TextLines t;
    size_t at = 0;
    size_t crlf = 0, lf = 0, cr = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            t.lines.push_back(text.substr(at));
            t.endings.push_back("");
            break;
        }
        size_t length = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        (length == 2 ? crlf : text[end] == '\n' ? lf : cr)++;
        t.lines.push_back(text.substr(at, end - at));
        t.endings.push_back(text.substr(end, length));
        at = end + length;
    }
    t.lineEnd = crlf > lf && crlf >= cr ? "\r\n" : (cr > lf ? "\r" : "\n");
    return t;
}

std::string JoinLines(const TextLines &t) {
    std::string text;
    for (size_t i = 0; i < t.lines.size(); ++i) text += t.lines[i] + t.endings[i];
    return text;
}

std::string JoinedLines(const std::vector<std::string> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

namespace {

bool SameEdit(const Edit &a, const Edit &b) {
    return a.firstLine == b.firstLine && a.lastLine == b.lastLine && a.lines == b.lines;
}

bool ByLine(const Edit &a, const Edit &b) { return a.firstLine < b.firstLine; }

// The line ends of an edit's new lines: the file's own, and none after the
// last when the last line it replaces had none.
std::vector<std::string> EndingsOf(const TextLines &t, const Edit &e) {
    std::vector<std::string> endings(e.lines.size(), t.lineEnd);
    if (!endings.empty() && t.endings[static_cast<size_t>(e.lastLine) - 1].empty()) endings.back() = "";
    return endings;
}

void ApplyOne(TextLines &t, const Edit &e) {
    const size_t first = static_cast<size_t>(e.firstLine - 1), last = static_cast<size_t>(e.lastLine);
    const std::vector<std::string> endings = EndingsOf(t, e);
    t.lines.erase(t.lines.begin() + first, t.lines.begin() + last);
    t.endings.erase(t.endings.begin() + first, t.endings.begin() + last);
    t.lines.insert(t.lines.begin() + first, e.lines.begin(), e.lines.end());
    t.endings.insert(t.endings.begin() + first, endings.begin(), endings.end());
}

// A warning as the proof compares them: its code, or for one without a code
// its text without line numbers, which an edit above it may shift.
std::string KeyOf(const Warning &w) {
    if (w.code[0] != '\0') return w.code;
    std::string key;
    for (char c : w.message) {
        if (c >= '0' && c <= '9') {
            if (key.empty() || key.back() != '#') key += '#';
        } else {
            key += c;
        }
    }
    return key;
}

std::map<std::string, int> Keys(const std::vector<Warning> &warnings) {
    std::map<std::string, int> keys;
    for (const Warning &w : warnings) ++keys[KeyOf(w)];
    return keys;
}

struct Judged {
    Verdict verdict;
    std::string program;
    std::vector<std::string> arguments;
    std::string folder;
};

std::vector<Judged> JudgeAll(const std::string &text, Target target) {
    std::vector<Judged> judged;
    for (const EventRow &row : kEventTable) {
        EventReport r = JudgeAction(row.section, ActionFromText(text, row.section, MarkFor(target)));
        judged.push_back({r.verdict, r.program, r.arguments, r.folder});
    }
    return judged;
}

struct Before {
    const std::string &text;
    Target target;
    bool wasWide;
    const LintContext &context;
    std::map<std::string, int> keys;
    std::vector<Judged> judged;
};

// Whether edits, applied together and meant to clear the warnings cleared,
// are safe: their warnings are gone, no other appeared, and every event that
// would start still starts the same program, or the one an edit means.
bool ProvesAll(const Before &before, const std::vector<Edit> &edits, const std::vector<const Warning *> &cleared) {
    std::string meant;
    for (const Edit &edit : edits) {
        if (edit.firstLine <= 0) return false;
        if (!edit.program.empty()) meant = edit.program;
    }
    const std::string after = ApplyEdits(before.text, edits);
    std::map<std::string, int> allowed = before.keys;
    for (const Warning *w : cleared) --allowed[KeyOf(*w)];
    for (const auto &[key, count] : Keys(LintConfiguration(after, before.target, before.wasWide, before.context).warnings)) {
        if (count > allowed[key]) return false;
    }
    const std::vector<Judged> judged = JudgeAll(after, before.target);
    for (size_t i = 0; i < judged.size(); ++i) {
        const Judged &was = before.judged[i], &now = judged[i];
        if (was.verdict != Verdict::kStart) continue;
        bool same = now.verdict == Verdict::kStart && now.program == was.program;
        bool shell = !meant.empty() && now.verdict == Verdict::kStart && ProgramBaseName(now.program) == ProgramBaseName(meant);
        if (!same && !shell) return false;
    }
    return true;
}

// What each adapter entry starts, as a comparable list.
std::vector<std::string> AdapterMap(const std::string &text, const Before &before) {
    std::vector<std::string> map;
    for (const AdapterEntry &e : LintConfiguration(text, before.target, before.wasWide, before.context).adapterEntries) {
        std::string entry = e.adapter + " " + Upper(e.type);
        for (const std::string &event : e.events) entry += " " + event;
        map.push_back(entry);
    }
    std::sort(map.begin(), map.end());
    return map;
}

// Whether edit keeps what runs: every event that would start still starts
// the same program (its name may become a full path), with the same
// arguments after it, in the same folder, and no shell is put around it,
// and every adapter's notification starts the same events; and, for an edit
// to be safe (applied unasked), no event starts that did not (a section
// renamed to an event's name turns that event on).
bool KeepsWhatRuns(const Before &before, const Edit &edit, bool safe = false) {
    if (!edit.program.empty()) return false;
    const std::string after = ApplyEdits(before.text, {edit});
    // A notification that starts other events changes what runs too.
    if (AdapterMap(after, before) != AdapterMap(before.text, before)) return false;
    const std::vector<Judged> judged = JudgeAll(after, before.target);
    for (size_t i = 0; i < judged.size(); ++i) {
        const Judged &was = before.judged[i], &now = judged[i];
        if (safe && was.verdict != Verdict::kStart && now.verdict == Verdict::kStart) return false;
        if (was.verdict != Verdict::kStart) continue;
        const bool sameArguments = was.arguments.size() == now.arguments.size() &&
                                   std::equal(was.arguments.begin() + (was.arguments.empty() ? 0 : 1), was.arguments.end(),
                                              now.arguments.begin() + (now.arguments.empty() ? 0 : 1));
        if (now.verdict != Verdict::kStart || now.program != was.program || now.folder != was.folder || !sameArguments) return false;
    }
    return true;
}

// The characters of the values (and comments) of lines that carry the
// administrator's text, as a count of each: blanks, quotes, backslashes and
// what a word processor puts for them aside, which an edit may add or
// remove to make the value read as meant.
std::map<char, int> TextOf(const std::vector<std::string> &lines) {
    std::map<char, int> count;
    for (std::string line : lines) {
        for (const char *pasted : {"\xEF\xBB\xBF", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99", "\xC2\xA0"}) {
            for (size_t at; (at = line.find(pasted)) != std::string::npos;) line.erase(at, strlen(pasted));
        }
        // A comment's text, or a value: a header or a bare key name is none.
        const size_t start = line.find_first_not_of(" \t");
        const size_t equals = line.find('=');
        const bool comment = start != std::string::npos && (line[start] == ';' || line[start] == '#');
        if (!comment && equals == std::string::npos) continue;
        const std::string text = comment ? line.substr(start) : line.substr(equals + 1);
        for (char ch : text) {
            if (!strchr(" \t\"'\\;#\x93\x94\x91\x92\xA0", ch)) ++count[ch];
        }
    }
    return count;
}

// Whether the edit keeps every character of the administrator's text that
// stood in the lines it replaces: a fix may move, quote or wrap the text,
// never drop it.
bool KeepsTheText(const Before &before, const Edit &edit) {
    const TextLines t = SplitLines(before.text);
    if (edit.lastLine > static_cast<int>(t.lines.size())) return false;
    const std::vector<std::string> old(t.lines.begin() + edit.firstLine - 1, t.lines.begin() + edit.lastLine);
    const std::map<char, int> was = TextOf(old), now = TextOf(edit.lines);
    for (const auto &[ch, n] : was) {
        auto found = now.find(ch);
        if (found == now.end() || found->second < n) return false;
    }
    return true;
}

// Whether edit, meant to clear the warnings cleared, is safe to print: and
// it keeps the administrator's text, and an edit that is not meant to
// change what runs does not.
bool Proves(const Before &before, const Edit &edit, const std::vector<const Warning *> &cleared) {
    const bool meant = edit.changesWhatRuns || !edit.program.empty();
    return ProvesAll(before, {edit}, cleared) && KeepsTheText(before, edit) && (meant || KeepsWhatRuns(before, edit));
}


// The warnings whose fixes are meant to change what runs: the words a
// program gets, its folder, or the program (a shell or env around it).
bool ChangesWhatRuns(const char *code) {
    static const std::set<std::string> codes = {
        code::kCommentInValue.code, code::kOuterQuotes.code, code::kEnvironmentSetting.code, code::kTrailingBlank.code,
        code::kCmdCutsPath.code,    code::kSingleQuotes.code, code::kNoShell.code,           code::kQuotedFolder.code,
        code::kTypographicQuotes.code, code::kNoBreakSpace.code, code::kUnquotedScript.code, code::kUnknownKey.code,
        code::kUnknownNotifyType.code,
    };
    return codes.count(code) != 0;
}

void Unproved(Warning &w) {
    w.kind = FixKind::kAdvice;
    w.proved = false;
    w.fix = "edit it by hand: the edit this check found did not read back without a warning";
}

}  // namespace

std::string ApplyEdits(const std::string &text, std::vector<Edit> edits) {
    TextLines t = SplitLines(text);
    std::sort(edits.begin(), edits.end(), ByLine);
    std::vector<Edit> kept;
    for (const Edit &e : edits) {
        if (e.firstLine < 1 || e.lastLine < e.firstLine || static_cast<size_t>(e.lastLine) > t.lines.size()) continue;
        if (!kept.empty() && e.firstLine <= kept.back().lastLine) continue;
        kept.push_back(e);
    }
    for (auto e = kept.rbegin(); e != kept.rend(); ++e) ApplyOne(t, *e);
    return JoinLines(t);
}

void ProveEdits(const std::string &text, Target target, bool wasWide, const LintContext &context,
                std::vector<Warning> &warnings) {
    Before before = {text, target, wasWide, context, Keys(warnings), JudgeAll(text, target)};
    std::vector<bool> done(warnings.size(), false);
    for (size_t i = 0; i < warnings.size(); ++i) {
        if (warnings[i].kind != FixKind::kEdit || done[i]) continue;
        std::vector<size_t> group;
        std::vector<const Warning *> cleared;
        for (size_t j = i; j < warnings.size(); ++j) {
            if (warnings[j].kind != FixKind::kEdit || !SameEdit(warnings[j].edit, warnings[i].edit)) continue;
            group.push_back(j);
            cleared.push_back(&warnings[j]);
            done[j] = true;
        }
        // A composed edit is meant to change what runs if any of its fixes is.
        bool changes = false;
        for (size_t j : group) changes = changes || ChangesWhatRuns(warnings[j].code);
        for (size_t j : group) {
            warnings[j].edit.changesWhatRuns = changes;
            warnings[j].alone.changesWhatRuns = ChangesWhatRuns(warnings[j].code);
        }
        const bool together = Proves(before, warnings[i].edit, cleared);
        for (size_t j : group) {
            Warning &w = warnings[j];
            if (!together && (SameEdit(w.alone, w.edit) || !Proves(before, w.alone, {&w}))) {
                Unproved(w);
                continue;
            }
            if (!together) w.edit = w.alone;
            w.proved = true;
            w.edit.safe = KeepsWhatRuns(before, w.edit, true);
            w.fix = JoinedLines(w.edit.lines);
        }
    }
}

std::vector<Edit> ProvedEdits(const std::vector<Warning> &warnings) {
    std::vector<Edit> edits;
    for (const Warning &w : warnings) {
        if (w.kind != FixKind::kEdit || !w.proved) continue;
        bool seen = false;
        for (const Edit &e : edits) seen = seen || SameEdit(e, w.edit);
        if (!seen) edits.push_back(w.edit);
    }
    std::sort(edits.begin(), edits.end(), ByLine);
    return edits;
}

std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, std::vector<Edit> &left) {
    return EditsToApply(text, target, wasWide, context, warnings, warnings, true, left);
}

std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, const std::vector<Warning> &wanted, bool unsafe,
                               std::vector<Edit> &left) {
    const Before before = {text, target, wasWide, context, Keys(warnings), JudgeAll(text, target)};
    std::vector<Edit> taken;
    std::vector<const Warning *> cleared;
    for (const Edit &edit : ProvedEdits(wanted)) {
        // First in line order wins; an overlapping one waits for the next run.
        if ((!edit.safe && !unsafe) || (!taken.empty() && edit.firstLine <= taken.back().lastLine)) {
            left.push_back(edit);
            continue;
        }
        std::vector<Edit> with = taken;
        with.push_back(edit);
        std::vector<const Warning *> alsoCleared = cleared;
        for (const Warning &w : warnings) {
            if (w.kind == FixKind::kEdit && w.proved && SameEdit(w.edit, edit)) alsoCleared.push_back(&w);
        }
        // Each edit was proved alone; the set must hold together too.
        if (!ProvesAll(before, with, alsoCleared)) {
            left.push_back(edit);
            continue;
        }
        taken = with;
        cleared = alsoCleared;
    }
    return taken;
}

namespace {

std::string Range(size_t start, size_t count) { return std::to_string(count ? start : start - 1) + "," + std::to_string(count); }

// One line of a hunk with its own line end, as patch(1) compares it: a CR
// stays; a line without an end is marked.
std::string HunkLine(char mark, const std::string &line, const std::string &ending) {
    if (ending.empty()) return mark + line + "\n\\ No newline at end of file\n";
    return mark + line + (ending == "\r" ? "\r\n" : ending);
}

}  // namespace

std::string UnifiedDiff(const std::string &path, const std::string &text, const std::vector<Edit> &edits) {
    const TextLines t = SplitLines(text);
    const size_t n = t.lines.size();
    std::string diff = "--- " + path + "\n+++ " + path + "\n";
    long offset = 0;  // new line number minus old, before the hunk
    for (size_t i = 0; i < edits.size();) {
        size_t j = i;
        while (j + 1 < edits.size() && static_cast<size_t>(edits[j + 1].firstLine) <= static_cast<size_t>(edits[j].lastLine) + 6) ++j;
        const size_t from = std::max<size_t>(1, static_cast<size_t>(edits[i].firstLine) > 3 ? edits[i].firstLine - 3 : 1);
        const size_t to = std::min(n, static_cast<size_t>(edits[j].lastLine) + 3);
        std::string body;
        size_t oldCount = 0, newCount = 0, line = from;
        for (size_t k = i; k <= j; ++k) {
            for (; line < static_cast<size_t>(edits[k].firstLine); ++line, ++oldCount, ++newCount) body += HunkLine(' ', t.lines[line - 1], t.endings[line - 1]);
            for (; line <= static_cast<size_t>(edits[k].lastLine); ++line, ++oldCount) body += HunkLine('-', t.lines[line - 1], t.endings[line - 1]);
            const std::vector<std::string> endings = EndingsOf(t, edits[k]);
            for (size_t a = 0; a < edits[k].lines.size(); ++a) body += HunkLine('+', edits[k].lines[a], endings[a]), ++newCount;
        }
        for (; line <= to; ++line, ++oldCount, ++newCount) body += HunkLine(' ', t.lines[line - 1], t.endings[line - 1]);
        diff += "@@ -" + Range(from, oldCount) + " +" + Range(static_cast<size_t>(static_cast<long>(from) + offset), newCount) + " @@\n" + body;
        offset += static_cast<long>(newCount) - static_cast<long>(oldCount);
        i = j + 1;
    }
    return diff;
}
