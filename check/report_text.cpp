// The text printers. Everything the checker did not write goes through
// Visible, so no byte of the file reaches the terminal as a control.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "check_access.h"
#include "check_system.h"
#include "report_text.h"
#include "text_tools.h"
#include "warning_codes.h"

namespace {

int BitOf(uint32_t mask) {
    int bit = 0;
    while ((mask >> bit) != 1) ++bit;
    return bit;
}

void PrintDetails(size_t row, const Run &run, const Style &style) {
    const EventRow &e = kEventTable[row];
    const EventReport &r = run.file.events[row];
    auto line = run.file.lint.eventLine.find(e.section);
    printf("%s  (%s word, bit %d, mask 0x%02X)\n", e.section, e.inWarningWord ? "warning" : "alarm", BitOf(e.mask), e.mask);
    printf("  section:      %s\n", line == run.file.lint.eventLine.end() ? "absent" : ("line " + std::to_string(line->second)).c_str());
    printf("  PROCESS:      [%s]\n  WORKFOLDER:   [%s]\n  ARGS:         [%s]\n", Visible(r.action.program).c_str(),
           Visible(r.action.folder).c_str(), Visible(r.action.args).c_str());
    PrintAction(r);
    const char *colour = r.verdict == Verdict::kStart ? "32" : (r.verdict == Verdict::kNoStart ? "31" : "0");
    printf("  verdict:      %s\n", style.Paint(Visible(VerdictText(r)), colour).c_str());
    auto last = run.last.find(e.section);
    if (last != run.last.end()) printf("  last record:  %s\n", DescribeRecord(last->second).c_str());
    printf("\n");
}

std::string ShortVerdict(Verdict v) {
    return v == Verdict::kStart ? "would start" : (v == Verdict::kNoStart ? "would not start" : "not configured");
}

// The warning that says no record line will be written, or null.
const Warning *RecordLost(const CheckedFile &f) {
    for (const std::vector<Warning> *list : {&f.warnings, &f.silenced}) {
        for (const Warning &w : *list) {
            if (strcmp(w.code, code::kLogUnwritable.code) == 0 || strcmp(w.code, code::kSilentSystemLog.code) == 0) return &w;
        }
    }
    return nullptr;
}

void PrintLogSetting(const CheckedFile &f) {
    const std::string &log = f.lint.log.value;
    const Warning *lost = RecordLost(f);
    const std::string none = lost ? std::string(" - nothing will be written there (warning ") + lost->code + ")" : "";
    if (log.empty())
        printf("record:        none (LOG of [Quillmet] is not set)\n");
    else if (log == kSystemLogName && kTarget == Target::kWindows)
        printf("record:        syslog, which names no log on Windows (LOG=eventlog is the Application log)%s\n", none.c_str());
    else if (log == kSystemLogName)
        printf("record:        the system log (journalctl -t quillmet, or /var/log/syslog with rsyslog)%s\n", none.c_str());
    else if (log == kEventLogName && kTarget == Target::kWindows)
        printf("record:        the Application event log, source %s (Event Viewer)%s\n", kEventSourceName, none.c_str());
    else
        printf("record:        %s%s\n", Visible(log).c_str(), none.c_str());
}

}  // namespace

void PrintAction(const EventReport &r) {
    printf("  command line: [%s]\n  arguments:\n", Visible(r.commandLine).c_str());
    for (const std::string &arg : r.arguments) printf("    [%s]\n", Visible(arg).c_str());
    const std::string &started = JudgingAccount().folder;
    printf("  folder:       %s\n", !r.folder.empty() ? ("[" + Visible(r.folder) + "]").c_str()
                                   : started.empty() ? "(the folder quillmet is started in)"
                                                     : ("[" + Visible(started) + "] (the monitor's folder)").c_str());
}

std::string Lines(const Edit &e) {
    return e.firstLine == e.lastLine ? "line " + std::to_string(e.firstLine)
                                     : "lines " + std::to_string(e.firstLine) + " to " + std::to_string(e.lastLine);
}

void PrintWarnings(const std::vector<Warning> &warnings, const Style &style) {
    for (const Warning &w : warnings) {
        std::string where = w.line > 0 ? "line " + std::to_string(w.line) + ": " : "";
        printf("%s %s%s\n", style.Paint("warning " + std::string(w.code) + ":", "33").c_str(), where.c_str(), Visible(w.message).c_str());
        if (IsEdit(w.repair) && w.edit.lines.empty()) {
            printf("  delete %s\n", Lines(w.edit).c_str());
        } else if (IsEdit(w.repair)) {
            printf("  write in place of %s%s:\n", Lines(w.edit).c_str(),
                   w.repair == Repair::kKeepingEdit ? "" : " (unsafe: it changes what runs)");
            for (const std::string &line : w.edit.lines) printf("    %s\n", Visible(line).c_str());
        } else if (w.repair == Repair::kCommand) {
            printf("  run:    %s\n", Visible(w.fix).c_str());
        } else if (!w.fix.empty()) {
            printf("  advice: %s\n", Visible(w.fix).c_str());
        }
    }
}

void PrintReport(const Options &options, const Run &run, const Style &style) {
    const CheckedFile &f = run.file;
    printf("configuration: %s\n", f.path.empty() ? "(none: the path beside this program is too long)" : Visible(f.path).c_str());
    if (f.real != f.path) printf("file:          %s\n", Visible(f.real).c_str());
    PrintLogSetting(f);
    printf("judged as:     %s\n", Visible(JudgedAs()).c_str());
    printf("access:        %s\n", Visible(JudgingAccount().access).c_str());
    if (!JudgingAccount().note.empty()) printf("note:          %s\n", Visible(JudgingAccount().note).c_str());
    for (const std::string &line : run.plan) printf("wiring:        %s\n", Visible(line).c_str());
    if (options.adapter) {
        printf("notification:  %s=%s, which %s maps by %s\n", options.adapter->typeVariable, Visible(options.notifyType).c_str(),
               options.adapter->name, options.notifySource.c_str());
    }
    if (run.haveWords) {
        printf("status words:  alarm %s warning %s, read from \"%s\"\n", Hex(run.words.alarm).c_str(), Hex(run.words.warning).c_str(),
               Visible(Tail(options.words)).c_str());
    }
    printf("\n");
    if (run.rows.empty()) printf("no event is set in these words: nothing would start\n\n");
    for (size_t row : run.rows) {
        const EventReport &r = f.events[row];
        const long long due = r.wrapped.empty() ? 0 : OncePerDueAt(r, static_cast<long long>(time(nullptr)));
        printf("%-15s %-17s %s%s\n", r.event.c_str(), ShortVerdict(r.verdict).c_str(),
               r.verdict == Verdict::kStart ? Visible(r.program).c_str() : "",
               r.verdict == Verdict::kStart && due != 0 ? " (once-per would skip it: see below)" : "");
    }
    if (!run.rows.empty()) printf("\n");
    for (size_t row : run.rows) {
        if (options.all || f.events[row].verdict != Verdict::kUnconfigured) PrintDetails(row, run, style);
    }
    PrintWarnings(f.warnings, style);
    for (const Warning &w : f.silenced) {
        printf("silenced %s:%s (an ignore comment)\n", w.code, w.line > 0 ? (" line " + std::to_string(w.line)).c_str() : "");
    }
    if (!f.silenced.empty()) printf("%zu warning%s silenced by ignore comments\n", f.silenced.size(), f.silenced.size() == 1 ? "" : "s");
}
