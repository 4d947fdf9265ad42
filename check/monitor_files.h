// What the monitors' own configuration files say about starting Quillmet:
// upsmon.conf, upssched.conf, smartd.conf and monit's rc files, read as
// text. quillmet-check judges each call they name as the monitor's account.
#pragma once

#include <map>
#include <string>
#include <vector>

// Where the monitors' files are; each an option of quillmet-check.
struct MonitorFiles {
    std::string upsmon = "/etc/nut/upsmon.conf";
    std::string upssched = "/etc/nut/upssched.conf";
    std::string smartd = "/etc/smartd.conf";
    std::string monit = "/etc/monit/monitrc";  // and the rc files its include lines name
};

// upsmon.conf: the command it runs for notifications, the account it runs
// it as, and the flags of each notification type.
struct UpsmonSettings {
    bool read = false;
    std::string notifyCommand;
    int notifyLine = 0;
    std::string runAsUser;
    std::map<std::string, std::string> flags;  // a type's NOTIFYFLAG as written, such as SYSLOG+WALL+EXEC
};

UpsmonSettings ParseUpsmon(const std::string &text);

// Whether upsmon runs NOTIFYCMD for the type: EXEC among its flags (none
// without a NOTIFYFLAG line, whose default is SYSLOG+WALL).
bool UpsmonRunsCommandFor(const UpsmonSettings &settings, const std::string &type);

// An AT line of upssched.conf that runs CMDSCRIPT (START-TIMER or EXECUTE):
// the notification type it waits for and the name it passes.
struct UpsschedAt {
    int line = 0;
    std::string type, name;
};

// One problem the monitors' own files show with a notification, and the
// line that mends it.
struct RouteProblem {
    std::string message, advice;
};

// One command a monitor's file says the monitor runs.
struct MonitorCall {
    std::string monitor;  // upsmon, upssched, smartd or monit
    std::string file;
    int line = 0;
    std::string command;                 // as written
    std::string account;                 // the account it runs as, when the file says so
    std::vector<std::string> words;      // what it is given: upssched's timer names, a monit exec's words
    std::string group;                   // monit: the group of "as gid", when given
    std::string ignored;                 // why the monitor never runs it, empty when it does
    std::string mend;                    // what makes the monitor run it, when ignored
    std::vector<std::string> decidedBy;  // the monitor's files that decide what it runs as whom
    std::vector<UpsschedAt> at;          // upssched: the AT lines that pass a name to CMDSCRIPT
    std::vector<RouteProblem> unpassed;  // upssched: each AT line whose type upsmon never passes on
};

// upssched.conf: CMDSCRIPT, with the names its AT lines pass to it.
std::vector<MonitorCall> ParseUpssched(const std::string &text, const std::string &file);

// Keeps upssched's call to the names upsmon lets through: upsmon runs
// upssched only for a type whose NOTIFYFLAG has EXEC, so an AT line for any
// other type never fires. Each such line is said in call.unpassed, and a
// name no other line passes leaves call.words.
void KeepToPassedTypes(const UpsmonSettings &upsmon, const std::string &upsmonFile, MonitorCall &call);

// What upsmon's files do with a dry run's type: NOTIFYCMD must be
// nut-notify, or upssched with nut-notify as CMDSCRIPT, and then the type
// is a name upssched passes (a timer's, in any case, as nut-notify maps it)
// from an AT line whose type upsmon passes on. upssched: its call from
// upssched.conf, null when that file was not read. adapter gets the
// nut-notify the monitor runs, when its files name one.
std::vector<RouteProblem> NutRouteProblems(const UpsmonSettings &upsmon, const std::string &upsmonFile, const MonitorCall *upssched,
                                           const std::string &upsschedFile, const std::string &type, std::string &adapter);

// smartd.conf: every -M exec program. smartd reads nothing after its first
// DEVICESCAN line, so a call on a later line is ignored, and says which
// line smartd uses.
std::vector<MonitorCall> ParseSmartd(const std::string &text, const std::string &file);

// A monit rc file as monit reads it: keywords in any case, a line end no
// more than a blank, # a comment outside quotes. Every exec action, with
// the account and group of "as uid X and gid Y" (a name or a number, in
// either order, each optional), and an exec that monit would run as a
// program named with its quotes, which does not exist, marked ignored.
// includes, when given, gets the patterns of its include lines.
std::vector<MonitorCall> ParseMonit(const std::string &text, const std::string &file, std::vector<std::string> *includes = nullptr);

// The command's program (its first word, quotes removed) and its words.
std::vector<std::string> CommandWords(const std::string &command);

// Whether the program is one of Quillmet's (the launcher, an adapter or
// once-per), by its name.
bool IsQuillmetProgram(const std::string &program);
