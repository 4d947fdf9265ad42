// One configuration file checked whole: its lines, what every event would
// do, the warnings of both with their fixes, and each edit proved.
#pragma once

#include <string>
#include <vector>

#include "action_verdict.h"
#include "config_lint.h"
#include "warning_codes.h"

struct CheckedFile {
    std::string path;  // as the launcher names it
    std::string real;  // the file itself, links resolved
    bool readable = false;
    bool wide = false;  // a UTF-16 file, decoded
    std::string text;
    LintReport lint;
    std::vector<EventReport> events;  // one for each row of the event table
    std::vector<Warning> warnings;    // the lines' and the verdicts', by line
    std::vector<Edit> apply;          // the proved edits that hold together, for --diff and --fix
    std::vector<Warning> left;        // proved edits that wait for a later run, as the warnings they fix
    std::vector<Warning> silenced;    // warnings an ignore comment silences
};

// What others than root and the judged account may change of file, which
// decides what runs as that account (a program a monitor runs, or the
// monitor's own file): a warning of kind for every place on its way they
// may write, and one (Q315) for the places another account owns.
void WhoMayChangeWarnings(std::vector<Warning> &warnings, const std::string &file, const std::string &where, const WarningCode &kind);

// Reads and checks the configuration at path; path empty: there is none.
// unsafe: the edits to apply include those that change what runs.
// text: judge that text as the file's, in place of what the file holds
// (--fix's later passes, before anything is written).
// upsschedNames: the words the machine's upssched.conf passes nut-notify.
CheckedFile CheckFile(const std::string &path, bool unsafe = false, const std::string *text = nullptr,
                      const std::vector<std::string> &upsschedNames = {});
