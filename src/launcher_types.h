// The launcher's types and names: the fixed sizes, the configuration's and
// the environment's names, one event's action (EventAction), what one run
// knows (RunContext) and the start reasons. It lies below the seam, so that
// every layer may use it.
#pragma once

#include <cstdint>

enum {
    // Every path and configuration value: 259 characters and a NUL.
    kValueSize = 260,
    // PROCESS, one blank and ARGS: both values whole and a NUL.
    kCommandLineSize = 2 * (kValueSize - 1) + 1 + 1,
    // Every argument takes a character and a separator.
    kMaxArguments = kCommandLineSize / 2 + 1,
    // The executable's own path as the platform gives it; only the
    // configuration path made from it must fit a value record.
    kLongPathSize = 4096,
    // One line of the record: the longest command line and folder, every
    // byte escaped, fit with room to spare. One line is one write of at most
    // this.
    kRecordSize = 4096,
    // The notification named in the record: the monitor's name, a colon and
    // the type, cut to this less one; escaped, it still leaves a line room.
    kNotificationSize = 80,
};

// One event's action, its three values read from one version of the file.
struct EventAction {
    char program[kValueSize];  // PROCESS
    char folder[kValueSize];   // WORKFOLDER
    char args[kValueSize];     // ARGS
    unsigned char cut;         // which of them were cut to fit, as kProcessCut and the others
};

// The values of an action that were cut to fit kValueSize, for the record,
// in the order of its keys.
enum : unsigned char { kProcessCut = 1, kFolderCut = 2, kArgsCut = 4 };

// The configuration's own names, written once.
inline constexpr char kProcessKey[] = "PROCESS";
inline constexpr char kFolderKey[] = "WORKFOLDER";
inline constexpr char kArgsKey[] = "ARGS";
// The section that names no event holds the launcher's own settings.
inline constexpr char kSettingsSection[] = "Quillmet";
inline constexpr char kLogKey[] = "LOG";
// The LOG value that means the system log rather than a file.
inline constexpr char kSystemLogName[] = "syslog";
// The LOG value that means Windows' Application event log, and the event
// source its entries name there.
inline constexpr char kEventLogName[] = "eventlog";
inline constexpr char kEventSourceName[] = "Quillmet";
// The record's event name for a call that set no event.
inline constexpr char kNoEventName[] = "none";

// What every started program finds in its environment: the event that
// started it and the two words as the launcher read them ("0x%08X"), so
// that one script can serve several events.
inline constexpr char kEventVariable[] = "QUILLMET_EVENT";
inline constexpr char kAlarmVariable[] = "QUILLMET_ALARM";
inline constexpr char kWarningVariable[] = "QUILLMET_WARNING";
// The configuration the launcher read, so that a companion it starts
// (once-per) records where that launcher records, whatever lies beside the
// companion.
inline constexpr char kConfigVariable[] = "QUILLMET_CONFIG";
// Set by an adapter for the launcher it starts: the monitor's own name for
// the notification, such as nut:ONLINE. Read only for the record, never for
// what runs: two notifications that set no event must still differ there.
inline constexpr char kNotificationVariable[] = "QUILLMET_NOTIFICATION";

// What one run knows, built once by the entry and read by every event's
// launch and record.
struct RunContext {
    uint32_t alarm;
    uint32_t warning;
    unsigned long launcherId;
    bool logRead;                          // LOG is read with the first event's action
    char log[kValueSize];                  // LOG of [Quillmet]: a file, the system log, or empty for no record
    char notification[kNotificationSize];  // the caller's QUILLMET_NOTIFICATION, cut; empty for none
};

// Why a start did not happen, in the record's words: one table for the
// launcher, its checker and the docs. Any other failure is recorded as the
// system's error code and text.
inline constexpr char kReasonNotConfigured[] = "not configured";
inline constexpr char kReasonEmptyProcess[] = "PROCESS is empty";
inline constexpr char kReasonBlankProcess[] = "PROCESS begins with a blank";
inline constexpr char kReasonNoProgram[] = "program not found";
inline constexpr char kReasonNoInterpreter[] = "interpreter not found";
inline constexpr char kReasonNotExecutable[] = "not executable";
inline constexpr char kReasonNoFolder[] = "folder not found";
inline constexpr char kReasonClosedFolder[] = "folder not accessible";
inline constexpr const char *kStartReasons[] = {kReasonNotConfigured, kReasonEmptyProcess,  kReasonBlankProcess, kReasonNoProgram,
                                                kReasonNoInterpreter, kReasonNotExecutable, kReasonNoFolder,     kReasonClosedFolder};
