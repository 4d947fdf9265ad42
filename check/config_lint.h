// The line checks of quillmet-check: configuration text in, warnings out.
// Every line is seen through the launcher's own INI grammar, so a warning
// about how a value reads is what the launcher reads. A warning's fix is an
// edit of the file's lines, a command, or advice for a decision only the
// administrator can make.
#pragma once

#include <string>
#include <vector>

#include "diagnostics.h"

// Moves the warnings that a "; quillmet-check: ignore Q123[,Q456]" line
// silences from warnings to silenced: such a line before the first header
// silences its codes in the whole file, in a section in that section.
void SilenceWarnings(const LintReport &report, std::vector<Warning> &warnings, std::vector<Warning> &silenced);

// Checks text as a configuration read on target. wasWide: the text was a
// UTF-16 file, decoded by the caller (the Windows reader accepts those).
LintReport LintConfiguration(const std::string &text, Target target, bool wasWide = false, const LintContext &context = {});

// Whether LOG of [Quillmet] names a file (neither nothing nor the system log).
bool IsFileLog(const LintReport &report);
