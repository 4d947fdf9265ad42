#include "fix_proof.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "action_verdict.h"
#include "config_lint.h"
#include "event_dispatch.h"
#include "text_tools.h"

namespace {

bool SameEdit(const Edit &a, const Edit &b) { return a.firstLine == b.firstLine && a.lastLine == b.lastLine && a.lines == b.lines; }

bool ByLine(const Edit &a, const Edit &b) { return a.firstLine < b.firstLine; }

// The line ends of an edit's new lines: the file's own, and none after the
// last when the last line it replaces had none.
std::vector<std::string> EndingsOf(const TextLines &t, const Edit &e) {
    std::vector<std::string> endings(e.lines.size(), t.lineEnd);
    if (!endings.empty() && t.endings[static_cast<size_t>(e.lastLine) - 1].empty()) endings.back() = "";
    return endings;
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
    TextLines lines;
};

// Whether the launcher's reader takes nothing from the line: a blank line,
// a comment, or a key whose name begins with # (no section has such a key).
// A NUL or a line near the reader's block size is never taken for one.
bool IsInert(const std::string &line) {
    if (line.size() > 4096 || line.find('\0') != std::string::npos) return false;
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos || line[start] == ';' || line[start] == '#';
}

// Whether an edit replaces inert lines with inert lines, below the first
// line (where a byte-order mark may stand): what the launcher reads stays
// the same, and only the lines it touches can warn. Such an edit is proved
// by itself, in time that does not grow with the file.
bool IsInertEdit(const Before &before, const Edit &edit) {
    if (edit.firstLine < 2 || edit.lastLine < edit.firstLine || static_cast<size_t>(edit.lastLine) > before.lines.lines.size() ||
        edit.lines.empty()) {
        return false;  // a deletion may leave a file of blank lines
    }
    for (int line = edit.firstLine; line <= edit.lastLine; ++line) {
        if (!IsInert(before.lines.lines[static_cast<size_t>(line) - 1])) return false;
    }
    return std::all_of(edit.lines.begin(), edit.lines.end(), IsInert);
}

// Whether the new lines of an inert edit give no warning of their own.
bool WarnsNothing(const Before &before, const Edit &edit) {
    const std::string fragment = "[ALARM_BAT]\n" + JoinedLines(edit.lines) + "\n";
    for (const Warning &w : LintConfiguration(fragment, before.target, before.wasWide, before.context).warnings) {
        if (w.line > 1) return false;
    }
    return true;
}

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
    const TextLines &t = before.lines;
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
// meant: the edit is meant to change what runs (the words a program gets,
// its folder, a shell around it): the proof then checks only that no text
// was dropped; any other edit must keep what runs.
bool Proves(const Before &before, const Edit &edit, bool meant, const std::vector<const Warning *> &cleared) {
    if (IsInertEdit(before, edit)) return WarnsNothing(before, edit) && KeepsTheText(before, edit);
    meant = meant || !edit.program.empty();
    return ProvesAll(before, {edit}, cleared) && KeepsTheText(before, edit) && (meant || KeepsWhatRuns(before, edit));
}

// A rule offered an edit (which its kind may have lowered to advice already).
bool Offered(const Warning &w) { return w.edit.firstLine > 0; }

// No fix is more than its kind declares, whoever made the warning: a code
// with no row has advice at most.
void HoldToItsKind(Warning &w) {
    const WarningCode *kind = FindWarningCode(w.code);
    const Repair most = Within(kind ? kind->repair : Repair::kAdvice, w.repair);
    if (IsEdit(w.repair) && !IsEdit(most)) w.fix = "edit it by hand: this kind of warning has no edit the check may apply";
    w.repair = most;
}

void Unproved(Warning &w) {
    if (!IsEdit(w.repair)) return;  // its kind declares no edit, and its advice says so
    w.repair = Repair::kAdvice;
    w.fix = "edit it by hand: the edit this check found did not read back without a warning";
}

// The proved fixes, one warning for each edit, in the order of the file.
std::vector<const Warning *> ProvedFixes(const std::vector<Warning> &warnings) {
    std::vector<const Warning *> fixes;
    std::set<std::pair<std::pair<int, int>, std::vector<std::string>>> seen;
    for (const Warning &w : warnings) {
        if (IsEdit(w.repair) && seen.insert({{w.edit.firstLine, w.edit.lastLine}, w.edit.lines}).second) fixes.push_back(&w);
    }
    std::stable_sort(fixes.begin(), fixes.end(), [](const Warning *a, const Warning *b) { return ByLine(a->edit, b->edit); });
    return fixes;
}

}  // namespace

std::string ApplyEdits(const std::string &text, std::vector<Edit> edits) {
    const TextLines t = SplitLines(text);
    std::sort(edits.begin(), edits.end(), ByLine);
    // One walk over the lines, each edit's lines in place of those it replaces.
    TextLines out;
    size_t next = 0;  // the first line not yet copied, from 0
    for (const Edit &e : edits) {
        if (e.firstLine < 1 || e.lastLine < e.firstLine || static_cast<size_t>(e.lastLine) > t.lines.size()) continue;
        if (static_cast<size_t>(e.firstLine) <= next) continue;  // overlaps one before it
        out.lines.insert(out.lines.end(), t.lines.begin() + static_cast<long>(next), t.lines.begin() + e.firstLine - 1);
        out.endings.insert(out.endings.end(), t.endings.begin() + static_cast<long>(next), t.endings.begin() + e.firstLine - 1);
        const std::vector<std::string> endings = EndingsOf(t, e);
        out.lines.insert(out.lines.end(), e.lines.begin(), e.lines.end());
        out.endings.insert(out.endings.end(), endings.begin(), endings.end());
        next = static_cast<size_t>(e.lastLine);
    }
    out.lines.insert(out.lines.end(), t.lines.begin() + static_cast<long>(next), t.lines.end());
    out.endings.insert(out.endings.end(), t.endings.begin() + static_cast<long>(next), t.endings.end());
    return JoinLines(out);
}

void ProveEdits(const std::string &text, Target target, bool wasWide, const LintContext &context, std::vector<Warning> &warnings) {
    for (Warning &w : warnings) HoldToItsKind(w);
    Before before = {text, target, wasWide, context, Keys(warnings), JudgeAll(text, target), SplitLines(text)};
    // The warnings that share one edit, found by its place and lines.
    std::map<std::pair<std::pair<int, int>, std::vector<std::string>>, std::vector<size_t>> groups;
    for (size_t j = 0; j < warnings.size(); ++j) {
        if (Offered(warnings[j])) groups[{{warnings[j].edit.firstLine, warnings[j].edit.lastLine}, warnings[j].edit.lines}].push_back(j);
    }
    std::vector<bool> done(warnings.size(), false);
    for (size_t i = 0; i < warnings.size(); ++i) {
        if (!Offered(warnings[i]) || done[i]) continue;
        const std::vector<size_t> group = groups[{{warnings[i].edit.firstLine, warnings[i].edit.lastLine}, warnings[i].edit.lines}];
        std::vector<const Warning *> cleared;
        for (size_t j : group) {
            cleared.push_back(&warnings[j]);
            done[j] = true;
        }
        // A composed edit is meant to change what runs if any of its fixes is,
        // and is no edit at all if one of them may not have one.
        bool changes = false, declared = true;
        for (size_t j : group) {
            changes = changes || warnings[j].repair == Repair::kChangingEdit;
            declared = declared && IsEdit(warnings[j].repair);
        }
        const bool together = declared && Proves(before, warnings[i].edit, changes, cleared);
        for (size_t j : group) {
            Warning &w = warnings[j];
            const bool meantAlone = w.repair == Repair::kChangingEdit;
            if (!together && (!IsEdit(w.repair) || SameEdit(w.alone, w.edit) || !Proves(before, w.alone, meantAlone, {&w}))) {
                Unproved(w);
                continue;
            }
            const bool meant = together ? changes : meantAlone;
            if (!together) w.edit = w.alone;
            // The proof lowers what the kind declares, never raises it.
            const bool keeps = !meant && (IsInertEdit(before, w.edit) || KeepsWhatRuns(before, w.edit, true));
            w.repair = Within(w.repair, keeps ? Repair::kKeepingEdit : Repair::kChangingEdit);
            w.fix = JoinedLines(w.edit.lines);
        }
    }
}

std::vector<Edit> ProvedEdits(const std::vector<Warning> &warnings) {
    std::vector<Edit> edits;
    for (const Warning *w : ProvedFixes(warnings)) edits.push_back(w->edit);
    return edits;
}

std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, std::vector<Warning> &left) {
    return EditsToApply(text, target, wasWide, context, warnings, warnings, true, left);
}

std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, const std::vector<Warning> &wanted, bool unsafe,
                               std::vector<Warning> &left) {
    const Before before = {text, target, wasWide, context, Keys(warnings), JudgeAll(text, target), SplitLines(text)};
    std::map<std::pair<std::pair<int, int>, std::vector<std::string>>, std::vector<const Warning *>> clears;
    for (const Warning &w : warnings) {
        if (IsEdit(w.repair)) clears[{{w.edit.firstLine, w.edit.lastLine}, w.edit.lines}].push_back(&w);
    }
    std::vector<Edit> taken;
    std::vector<const Warning *> cleared;
    for (const Warning *fix : ProvedFixes(wanted)) {
        const Edit &edit = fix->edit;
        // First in line order wins; an overlapping one waits for the next run.
        if ((fix->repair != Repair::kKeepingEdit && !unsafe) || (!taken.empty() && edit.firstLine <= taken.back().lastLine)) {
            left.push_back(*fix);
            continue;
        }
        const size_t clearedBefore = cleared.size();
        taken.push_back(edit);
        const std::vector<const Warning *> &its = clears[{{edit.firstLine, edit.lastLine}, edit.lines}];
        cleared.insert(cleared.end(), its.begin(), its.end());
        // Each edit was proved alone; the set must hold together too (an
        // inert edit changes nothing the others read).
        if (!IsInertEdit(before, edit) && !ProvesAll(before, taken, cleared)) {
            taken.pop_back();
            cleared.resize(clearedBefore);
            left.push_back(*fix);
        }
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
            for (; line < static_cast<size_t>(edits[k].firstLine); ++line, ++oldCount, ++newCount)
                body += HunkLine(' ', t.lines[line - 1], t.endings[line - 1]);
            for (; line <= static_cast<size_t>(edits[k].lastLine); ++line, ++oldCount)
                body += HunkLine('-', t.lines[line - 1], t.endings[line - 1]);
            const std::vector<std::string> endings = EndingsOf(t, edits[k]);
            for (size_t a = 0; a < edits[k].lines.size(); ++a) body += HunkLine('+', edits[k].lines[a], endings[a]), ++newCount;
        }
        for (; line <= to; ++line, ++oldCount, ++newCount) body += HunkLine(' ', t.lines[line - 1], t.endings[line - 1]);
        diff +=
            "@@ -" + Range(from, oldCount) + " +" + Range(static_cast<size_t>(static_cast<long>(from) + offset), newCount) + " @@\n" + body;
        offset += static_cast<long>(newCount) - static_cast<long>(oldCount);
        i = j + 1;
    }
    return diff;
}
