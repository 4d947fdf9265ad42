// Fixes as data: a file's lines as the warnings count them, edits applied
// to them, and the proof that an edit helps: applied in memory, the text is
// read again with the same grammar and judged again, and the edit is kept
// only if its warnings are gone, no other appeared and no event would start
// less than before.
#pragma once

#include <string>
#include <vector>

#include "diagnostics.h"
#include "text_tools.h"

// text with edits applied; an edit that overlaps one before it is left out.
std::string ApplyEdits(const std::string &text, std::vector<Edit> edits);

// Proves the edit of every warning that has one, against text as it is
// read on target; an edit that fails, and has no warning-alone edit that
// passes, becomes advice.
void ProveEdits(const std::string &text, Target target, bool wasWide, const LintContext &context, std::vector<Warning> &warnings);

// The proved edits, each once, in the order of the file.
std::vector<Edit> ProvedEdits(const std::vector<Warning> &warnings);

// The proved edits that --fix applies together, in line order: one that
// overlaps an edit before it, or whose company would fail the proof of the
// whole, goes to left (as the warning it fixes), for a later run. --diff and --fix both take these.
// wanted: the warnings whose edits to take (those no comment silenced);
// warnings: all of them, as the proof counts them.
std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, std::vector<Warning> &left);
// unsafe: take edits that change what runs too; else they go to left.
std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, const std::vector<Warning> &wanted, bool unsafe,
                               std::vector<Warning> &left);

// The proved edits as a unified diff of the file at path.
std::string UnifiedDiff(const std::string &path, const std::string &text, const std::vector<Edit> &edits);
