#include "config_lint.h"

#include <algorithm>

#include "text_tools.h"
#include "adapter_checks.h"
#include "line_checks.h"
#include "value_checks.h"
#include "launcher_types.h"

bool IsFileLog(const LintReport &report) {
    return !report.log.value.empty() && report.log.value != kSystemLogName && report.log.value != kEventLogName;
}

LintReport LintConfiguration(const std::string &text, Target target, bool wasWide, const LintContext &context) {
    Lint lint;
    lint.target = target;
    lint.context = context;
    if (target == Target::kPosix && LooksLikeUtf16(text)) {
        CheckWholeFile(lint, text, wasWide);  // its lines are no lines to this reader
        return lint.report;
    }
    lint.lines = SplitLines(text).lines;
    ProfileText source = {text.data(), text.size(), 0};
    VisitProfileLines(ReadProfileText, &source, CheckLine, &lint, MarkFor(target));
    CheckEvents(lint);
    CheckAdapterEntries(lint);
    CheckWholeFile(lint, text, wasWide);
    for (Warning &w : lint.report.warnings) {
        if (IsEdit(w.repair)) w.fix = JoinedLines(w.edit.lines);
    }
    std::stable_sort(lint.report.warnings.begin(), lint.report.warnings.end(),
                     [](const Warning &a, const Warning &b) { return a.line < b.line; });
    return lint.report;
}

void SilenceWarnings(const LintReport &report, std::vector<Warning> &warnings, std::vector<Warning> &silenced) {
    std::vector<Warning> kept;
    for (const Warning &w : warnings) {
        std::string section;
        for (const auto &[line, name] : report.headers) {
            if (w.line > 0 && line <= w.line) section = name;
        }
        auto inFile = report.silences.find(""), inSection = report.silences.find(section);
        const bool quiet = (inFile != report.silences.end() && inFile->second.count(w.code)) ||
                           (!section.empty() && inSection != report.silences.end() && inSection->second.count(w.code));
        (quiet ? silenced : kept).push_back(w);
    }
    warnings = kept;
}
