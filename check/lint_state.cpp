#include "lint_state.h"

Warning MakeWarning(const WarningCode &code, int line, const std::string &message, Repair offered, const std::string &fix) {
    Warning w;
    w.code = code.code;
    w.line = line;
    w.message = message;
    // A command the kind does not declare is shown as advice, never run; an
    // empty one is no fix.
    w.repair = Within(code.repair, fix.empty() && !IsEdit(offered) ? Repair::kAdvice : offered);
    w.fix = IsEdit(offered) && !IsEdit(w.repair) ? "edit it by hand: this kind of warning has no edit the check may apply" : fix;
    return w;
}

void WarnEdit(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::vector<std::string> &lines,
              int lastLine) {
    Warning w = MakeWarning(code, line, message, Repair::kKeepingEdit, "");
    w.edit = {line, lastLine ? lastLine : line, lines, ""};
    w.alone = w.edit;
    lint.report.warnings.push_back(w);
}

void WarnCommand(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &command) {
    Warning w = MakeWarning(code, line, message, Repair::kCommand, command);
    // An empty command is one that names the file: the check of the file fills it in.
    w.repair = Within(code.repair, Repair::kCommand);
    lint.report.warnings.push_back(w);
}

void WarnAdvice(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &advice) {
    lint.report.warnings.push_back(MakeWarning(code, line, message, Repair::kAdvice, advice));
}
