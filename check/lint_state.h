// The state of one pass of the line checks, shared by the checks of lines,
// of values and of the adapters' sections, and the warnings they add to it
// (lint_state.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "profile_reader.h"
#include "warning_codes.h"

struct Lint {
    Target target = Target::kPosix;
    LintContext context;
    std::vector<std::string> lines;  // the file's lines, for edits that keep some
    LintReport report;
    std::string section;                            // the header in force, upper case
    bool inEvent = false;                           // its keys are the ones an event reads
    bool inSettings = false;                        // its keys are the launcher's own settings
    const struct NotifyAdapter *adapter = nullptr;  // its keys are an adapter's map
    bool sawHeader = false;
    bool sawText = false;
    bool markHidesHeader = false;           // line 1 begins with a byte-order mark that Windows reads
    std::map<std::string, int> headerLine;  // the first header of each name
    std::map<std::string, int> keyLine;     // the keys of the section in force
};

// A warning of the kind code with the fix offered (no fix when it is advice
// with no text; an edit's lines come after), no more than the kind declares.
Warning MakeWarning(const WarningCode &code, int line, const std::string &message, Repair offered, const std::string &fix);

void WarnEdit(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::vector<std::string> &lines,
              int lastLine = 0);
void WarnCommand(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &command);
void WarnAdvice(Lint &lint, const WarningCode &code, int line, const std::string &message, const std::string &advice = "");
