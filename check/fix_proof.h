// Fixes as data: a file's lines as the warnings count them, edits applied
// to them, and the proof that an edit helps: applied in memory, the text is
// read again with the same grammar and judged again, and the edit is kept
// only if its warnings are gone, no other appeared and no event would start
// less than before.
#pragma once

#include <string>
#include <vector>

#include "config_lint.h"

// A file cut into lines as the reader numbers them: LF, CR and CR LF each
// end one; a UTF-8 byte-order mark is part of the first line, so that an
// edit of that line may remove it.
struct TextLines {
    std::vector<std::string> lines;
    std::vector<std::string> endings;  // the last may be empty
    std::string lineEnd;               // the file's own, for new lines
};

TextLines SplitLines(const std::string &text);
std::string JoinLines(const TextLines &text);

// Lines joined with "\n", as a fix is shown.
std::string JoinedLines(const std::vector<std::string> &lines);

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
// whole, goes to left, for a later run. --diff and --fix both take these.
// wanted: the warnings whose edits to take (those no comment silenced);
// warnings: all of them, as the proof counts them.
std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, std::vector<Edit> &left);
// unsafe: take edits that change what runs too; else they go to left.
std::vector<Edit> EditsToApply(const std::string &text, Target target, bool wasWide, const LintContext &context,
                               const std::vector<Warning> &warnings, const std::vector<Warning> &wanted, bool unsafe,
                               std::vector<Edit> &left);

// The proved edits as a unified diff of the file at path.
std::string UnifiedDiff(const std::string &path, const std::string &text, const std::vector<Edit> &edits);
