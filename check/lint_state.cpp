#include "lint_state.h"

Warning MakeWarning(const WarningCode &code, int line, const std::string &message, FixKind kind, const std::string &fix) {
    Warning w;
    w.code = code.code;
    w.line = line;
    w.message = message;
    w.kind = fix.empty() && kind != FixKind::kEdit ? FixKind::kNone : kind;
    // A command the kind does not declare is shown as advice, never run.
    if (w.kind == FixKind::kCommand && code.repair != Repair::kCommand) w.kind = FixKind::kAdvice;
    w.fix = fix;
    return w;
}

void WarnEdit(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::vector<std::string> &lines,
              int lastLine) {
    Warning w = MakeWarning(code, line, message, FixKind::kEdit, "");
    w.edit = {line, lastLine ? lastLine : line, lines, ""};
    w.alone = w.edit;
    lint.report.warnings.push_back(w);
}

void WarnCommand(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &command) {
    Warning w = MakeWarning(code, line, message, FixKind::kCommand, command);
    // An empty command is one that names the file: the check of the file fills it in.
    if (command.empty() && code.repair == Repair::kCommand) w.kind = FixKind::kCommand;
    lint.report.warnings.push_back(w);
}

void WarnAdvice(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &advice) {
    lint.report.warnings.push_back(MakeWarning(code, line, message, FixKind::kAdvice, advice));
}
