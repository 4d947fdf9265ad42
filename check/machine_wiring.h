// The machine's wiring, one model that every mode asks: which account each
// monitor's file runs Quillmet's programs as, the events each can set and
// the places each must write; and the rule every command offered keeps to,
// that what mends one account never stops another.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_access.h"
#include "check_options.h"
#include "check_run.h"
#include "monitor_files.h"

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
// -M exec lines, monit's exec actions (in its rc file and every file its
// include lines name). The same call of the same monitor as
// the same account counts once, and kMostWirings in all, as each is judged
// in turn: left, when given, gets how many more there were. monit's rc
// files are read up to kMostRcBytes in all: unread gets how many were not.
constexpr size_t kMostWirings = 64;
constexpr size_t kMostRcBytes = 8u << 20;
std::vector<Wiring> FindWirings(const MonitorFiles &files, size_t *left = nullptr, size_t *unread = nullptr);

// An account that monitors run the launcher of one configuration as.
struct WiredAccount {
    std::string name;
    std::vector<std::string> monitors;  // each wiring's monitor and account, in words
    bool known = true;                  // every wiring's events are known
    std::set<std::string> events;       // what its wirings can set
};

// The accounts the wirings run the configuration's launcher as (configuration
// with links resolved), in the order first found.
std::vector<WiredAccount> WiredAccountsOf(const std::vector<Wiring> &wirings, const std::string &configuration);

// The places the judged account must write: its LOG (or LOG's folder before
// the first line) and once-per's stamp folders, each with what it is. rows:
// the events a monitor's wiring can set, when known; another event's stamp
// is never this account's to write.
std::map<std::string, std::string> WritePlaces(const CheckedFile &f, const std::vector<size_t> *rows = nullptr);

// What an account judged or wired holds and needs, for the commands
// offered to the others.
struct Needs {
    Account account;
    std::string who;                            // in messages: "the account nut (uid 102)"
    std::map<std::string, std::string> writes;  // its write places, with what each is
};

// Every command among warnings, offered for the account mine (whose write
// places are mineWrites), that would take from another what it holds and
// needs becomes advice that says what serves all.
void KeepOthersAccess(std::vector<Warning> &warnings, const Account &mine, const std::map<std::string, std::string> &mineWrites,
                      const std::vector<Needs> &others);

// Keeps a judgement to the events given: the others' rows and the warnings
// about their lines are left out.
void KeepToEvents(const std::set<std::string> &events, Run &run);

// One account's judgement fitted to the machine, for every mode that judges
// one account: when monitors are wired to the configuration at path, it
// keeps to the events the judged account sets, says which it left to whom
// (run.plan), and no command it offers takes from another wired account
// what that account needs.
// Returns the judged account's write places, as far as its wirings tell.
std::map<std::string, std::string> FitToTheMachine(const std::string &path, const Options &options, Run &run);

// The account a dry run (words, --nut, --smartd) of the configuration at
// path judges as when none is named: the one account of the wirings that
// run the adapter, or that can set an event of the words. Empty when no
// wiring or several accounts do; note then says whom it judged as and what
// differs, or else why it judges as the account returned.
std::string DryRunAccount(const std::string &path, const Options &options, std::string &note);
