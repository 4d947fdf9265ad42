// The reports of several accounts judged on one file (--monitor, --user
// given more than once) and of every monitor of the machine wired to
// Quillmet (--monitors), as text or JSON, from machine_judgement's
// judgements: they only print.
#pragma once

#include <string>

#include "check_options.h"
#include "report_text.h"

// Every account that uses the file judged in turn, one report each, with
// no command that stops another of them; the exit status is the worst.
int ReportForEachAccount(const std::string &path, const Options &options, const Style &style);

// --monitors: every wiring of this machine judged as its monitor's account,
// in one report; no command offered for one stops another; the exit status
// is the worst.
int ReportMachine(const Options &options, const Style &style);
