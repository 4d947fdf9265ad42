#include "lint_state.h"

void WarnEdit(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::vector<std::string> &lines,
              int lastLine) {
    Warning w;
    w.code = code.code;
    w.line = line;
    w.message = message;
    w.kind = FixKind::kEdit;
    w.edit = {line, lastLine ? lastLine : line, lines, ""};
    w.alone = w.edit;
    lint.report.warnings.push_back(w);
}

void WarnCommand(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &command) {
    Warning w;
    w.code = code.code;
    w.line = line;
    w.message = message;
    w.kind = code.repair == Repair::kCommand ? FixKind::kCommand : FixKind::kAdvice;
    w.fix = command;
    lint.report.warnings.push_back(w);
}

void WarnAdvice(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &advice) {
    Warning w;
    w.code = code.code;
    w.line = line;
    w.message = message;
    w.kind = advice.empty() ? FixKind::kNone : FixKind::kAdvice;
    w.fix = advice;
    lint.report.warnings.push_back(w);
}
