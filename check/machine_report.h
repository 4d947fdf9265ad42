// Several accounts judged on one file (--monitor, --user given more than
// once) and every monitor of the machine wired to Quillmet (--monitors):
// what one account's fix would take from another is said as advice.
#pragma once

#include <string>

#include "check_options.h"
#include "report_text.h"

// Takes the account of who as the one the checks judge as; a root monitor
// whose child of another account starts quillmet (upsmon) is judged as
// that child, and note says so. False with why when it cannot be had.
bool Adopt(const Judged &who, std::string &note, std::string &why);

// Every account that uses the file judged in turn, one report each, with
// no command that stops another of them; the exit status is the worst.
int ReportForEachAccount(const std::string &path, const Options &options, const Style &style);

// --monitors: every wiring of this machine judged as its monitor's account,
// in one report; no command offered for one stops another; the exit status
// is the worst.
int ReportMachine(const Options &options, const Style &style);
