// Several accounts judged on one file (--monitor, --user given more than
// once) and every monitor of the machine wired to Quillmet (--monitors):
// what one account's fix would take from another is said as advice.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "check_options.h"
#include "monitor_files.h"
#include "report_text.h"

// Takes the account of who as the one the checks judge as; a root monitor
// whose child of another account starts quillmet (upsmon) is judged as
// that child, and note says so. False with why when it cannot be had.
bool Adopt(const Judged &who, std::string &note, std::string &why);

// One call of Quillmet's programs that a monitor's file on this machine
// makes, and what it is judged as.
struct Wiring {
    MonitorCall call;
    std::string program;              // the command's first word
    std::string account;              // the monitor's account, which runs it
    std::string configuration;        // the Quillmet.INI of the launcher beside the program
    std::vector<std::string> passes;  // upsmon: the types it runs NOTIFYCMD for
    std::set<std::string> events;     // the events it can set; empty: not known
    bool eventsKnown = false;
};

// Every call of Quillmet's programs that the monitors' files on this machine
// make: upsmon's NOTIFYCMD (or upssched's CMDSCRIPT behind it), smartd's
// -M exec lines, monit's exec actions. The same call of the same monitor as
// the same account counts once, and kMostWirings in all, as each is judged
// in turn: left, when given, gets how many more there were. monit's rc
// files are read up to kMostRcBytes in all: unread gets how many were not.
constexpr size_t kMostWirings = 64;
constexpr size_t kMostRcBytes = 8u << 20;
std::vector<Wiring> FindWirings(const MonitorFiles &files, size_t *left = nullptr, size_t *unread = nullptr);

// Every account that uses the file judged in turn, one report each, with
// no command that stops another of them; the exit status is the worst.
int ReportForEachAccount(const std::string &path, const Options &options, const Style &style);

// --monitors: every wiring of this machine judged as its monitor's account,
// in one report; no command offered for one stops another; the exit status
// is the worst.
int ReportMachine(const Options &options, const Style &style);
