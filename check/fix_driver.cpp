// Edits are applied only as proved: each pass judges the fixed text again,
// and the file is replaced once, under a lock, with a backup.
#include <cstdint>
#include <cstdio>

#include "check_access.h"
#include "check_fix.h"
#include "check_run.h"
#include "check_system.h"
#include "fix_driver.h"
#include "fix_proof.h"
#include "machine_wiring.h"
#include "report_json.h"
#include "text_tools.h"

int Report(const std::string &path, const Options &options, const Style &style) {
    Run run = Check(path, options);
    FitToTheMachine(path, options, run);
    if (options.json)
        PrintJson(options, run);
    else
        PrintReport(options, run, style);
    return ExitStatus(run);
}

namespace {

// Applies f's edits, judges the fixed text again and applies what is then
// proved, until nothing is left or ten passes are done; f becomes the last
// text's check. Returns the passes, and counts the edits in applied.
int FixToFixedPoint(const std::string &path, const Options &options, CheckedFile &f, size_t &applied) {
    int passes = 0;
    for (; passes < 10 && !f.apply.empty() && !f.wide; ++passes) {
        applied += f.apply.size();
        const std::string fixed = ApplyEdits(f.text, f.apply);
        f = CheckFile(path, options.unsafeFixes, &fixed, UpsschedNames(options));
    }
    return passes;
}

// The change from text to fixed as one edit: the lines between what they
// begin and end with alike.
Edit WholeChange(const std::string &text, const std::string &fixed) {
    const TextLines a = SplitLines(text), b = SplitLines(fixed);
    size_t head = 0, tail = 0;
    while (head < a.lines.size() && head < b.lines.size() && a.lines[head] == b.lines[head] && a.endings[head] == b.endings[head]) ++head;
    while (tail + head < a.lines.size() && tail + head < b.lines.size() &&
           a.lines[a.lines.size() - 1 - tail] == b.lines[b.lines.size() - 1 - tail] &&
           a.endings[a.lines.size() - 1 - tail] == b.endings[b.lines.size() - 1 - tail]) {
        ++tail;
    }
    // An edit replaces one line at least: a pure insertion takes a line along.
    if (head + tail >= a.lines.size()) (head > 0 ? head : tail) -= 1;
    Edit e;
    e.firstLine = static_cast<int>(head) + 1;
    e.lastLine = static_cast<int>(a.lines.size() - tail);
    e.lines.assign(b.lines.begin() + static_cast<long>(head), b.lines.end() - static_cast<long>(tail));
    return e;
}

// The proved edits --fix did not apply, and why.
void PrintLeft(const CheckedFile &f, const Options &options) {
    for (const Warning &w : f.left) {
        const Edit &e = w.edit;
        if (w.repair != Repair::kKeepingEdit && !options.unsafeFixes)
            printf("left: the edit of %s changes what runs; apply it with --unsafe-fixes\n", Lines(e).c_str());
        else
            printf("left for the next run: the edit of %s, which overlaps another or does not hold with them\n", Lines(e).c_str());
    }
}

}  // namespace

int Diff(const std::string &path, const Options &options) {
    CheckedFile f = CheckFile(path, options.unsafeFixes, nullptr, UpsschedNames(options));
    if (f.apply.empty()) return 0;
    const std::string text = f.text;
    std::vector<Edit> edits = f.apply;
    size_t applied = 0;
    if (FixToFixedPoint(path, options, f, applied) > 1) edits = {WholeChange(text, f.text)};
    const std::string diff = UnifiedDiff(f.real, text, edits);
    // patch(1) needs the file's own bytes, CRs too; a terminal gets none of
    // its control bytes.
    if (!StandardOutputIsTerminal()) fputs(diff.c_str(), stdout);
    for (size_t at = 0; StandardOutputIsTerminal() && at < diff.size();) {
        const size_t end = diff.find('\n', at);
        printf("%s\n", Visible(diff.substr(at, end - at)).c_str());
        at = end + 1;
    }
    return 1;
}

int FixFile(const std::string &path, const Options &options, const Style &style) {
    std::string why;
    intptr_t lock = -1;
    if (KindOf(path) == FileKind::kRegular && !LockForFix(RealPath(path), lock, why)) {
        fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
        return 1;
    }
    CheckedFile f = CheckFile(path, options.unsafeFixes, nullptr, UpsschedNames(options));
    const std::string original = f.text;
    size_t applied = 0;
    const int passes = FixToFixedPoint(path, options, f, applied);
    if (applied == 0) {
        if (f.wide)
            printf("%s is UTF-16: save it as ANSI or UTF-8 first, then run --fix again\n", Visible(f.real).c_str());
        else
            printf("no edit to apply to %s\n", Visible(f.real).c_str());
        PrintLeft(f, options);
        printf("\n");
    } else {
        const bool replaced = ReplaceFileKeepingBackup(f.real, lock, original, f.text, f.real + ".bak", why);
        UnlockForFix(lock);
        lock = -1;
        if (!replaced) {
            fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
            return 1;
        }
        printf("fixed %s: %zu edit%s applied in %d pass%s; the previous version is %s.bak\n", Visible(f.real).c_str(), applied,
               applied == 1 ? "" : "s", passes, passes == 1 ? "" : "es", Visible(f.real).c_str());
        PrintLeft(f, options);
        printf("\n");
    }
    if (lock != -1) UnlockForFix(lock);
    return Report(path, options, style);
}
