// The report of one account, and --diff and --fix, which apply the edits
// that the proof kept and end with that report.
#pragma once

#include <string>

#include "check_options.h"
#include "report_text.h"

// The report, as text or JSON; returns the exit status.
int Report(const std::string &path, const Options &options, const Style &style);

// --diff: the proved edits as a diff; 1 when there are any, as diff(1).
// With edits that later passes of --fix apply, the diff is of the whole
// change, so that patch(1) gives what --fix writes.
int Diff(const std::string &path, const Options &options);

// --fix: the proved edits written to the file itself, then the report. The
// file is read, fixed and replaced under a lock, and only if it is still the
// version read. Edits that overlapping ones held back are judged again on
// the fixed text and applied in further passes, until none is left (ten at
// most), and written once.
int FixFile(const std::string &path, const Options &options, const Style &style);
