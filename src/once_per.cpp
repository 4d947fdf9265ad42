#include "once_per.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_split.h"
#include "config_file.h"
#include "event_record.h"
#include "platform_lock.h"
#include "platform_process.h"
#include "platform_record.h"
#include "launcher_types.h"

namespace {

const char kUsage[] = "usage: once-per MINUTES STAMP PROGRAM [ARG...]";
const char kHelp[] =
    "usage: once-per MINUTES STAMP PROGRAM [ARG...]\n"
    "Starts PROGRAM with its arguments unless it started less than MINUTES ago\n"
    "(the time of the file STAMP); any other call does nothing and exits 0.\n"
    "Put it in front of an action in Quillmet.INI. See once-per(1).\n";
const char kOncePer[] = "once-per";
// How long a call waits for another call of this account that holds the
// lock, which it does only between its look at the stamp and its start.
const unsigned kLockWaitMilliseconds = 2000;

// MINUTES: decimal digits only, seven at most, so that no count overflows.
bool ReadMinutes(const char *text, long long &minutes) {
    size_t length = strlen(text);
    if (length == 0 || length > 7) return false;
    minutes = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        minutes = minutes * 10 + (*text - '0');
    }
    return true;
}

// text, cut to fit a value record.
void CopyValue(char *out, const char *text) {
    size_t length = strlen(text);
    if (length > kValueSize - 1) length = kValueSize - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

// A word as the launcher gives it to its programs, "0x%08X"; 0 for anything
// else.
uint32_t ReadWord(const char *text) {
    if (text == nullptr || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || strlen(text) != 10) return 0;
    uint32_t word = 0;
    for (const char *p = text + 2; *p != '\0'; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        word = word << 4 | static_cast<uint32_t>(digit);
    }
    return word;
}

// The event that the launcher started this call for, from the environment
// it gives its programs; empty when called by hand. Cut to a value record.
struct Caller {
    char event[kValueSize];
    uint32_t alarm;
    uint32_t warning;
    char notification[kNotificationSize];
};

Caller ReadCaller() {
    Caller caller = {"", 0, 0, ""};
    const char *event = getenv(kEventVariable);
    if (event != nullptr) CopyValue(caller.event, event);
    caller.alarm = ReadWord(getenv(kAlarmVariable));
    caller.warning = ReadWord(getenv(kWarningVariable));
    PlatformGetEnvironment(kNotificationVariable, caller.notification, sizeof caller.notification);
    return caller;
}

// The configuration whose LOG takes the line: the one the launcher that
// started this call read, else (run by hand) the one beside this program.
void FindConfiguration() {
    static char path[kValueSize];
    bool cut = false;
    if (PlatformGetEnvironment(kConfigVariable, path, sizeof path, &cut) && path[0] != '\0' && !cut) {
        UseConfigPath(path);
        return;
    }
    BuildConfigPath();
}

// What one call did, for its line: the program's start, what went wrong on
// the way (notes joined by "; "), and a skip.
struct CallOutcome {
    bool started;
    StartOutcome start;
    char notes[kValueSize];
    bool skipped;
    long long lastStart;
    long long minutes;
};

// Appends text to a note of notes joined by "; ", cut to fit size bytes.
void JoinNote(char *note, unsigned size, const char *text) {
    size_t used = strlen(note);
    if (text == nullptr || text[0] == '\0') return;
    if (used > 0 && used + 2 < size) {
        memcpy(note + used, "; ", 3);
        used += 2;
    }
    size_t length = strlen(text);
    if (used + length >= size) length = size - 1 - used;
    memcpy(note + used, text, length);
    note[used + length] = '\0';
}

// The command line of PROGRAM and its arguments, as the launcher's record
// writes a command: one blank between words, quotes only where a word needs
// them.
void BuildArgumentsLine(const char *const *program, int count, char *out, unsigned size) {
    out[0] = '\0';
    for (int i = 0; i < count; ++i) {
        if (!AppendCommandWord(program[i], out, size)) break;
    }
}

// Why the start failed, in the record's words or as the system's error.
void StartFailureText(const CallOutcome &call, const char *commandLine, char *out, unsigned size) {
    char text[kValueSize];
    const char *known = PlatformStartFailure(call.start.error, commandLine, nullptr, text, sizeof text);
    if (known != nullptr) {
        JoinNote(out, size, known);
        return;
    }
    char number[48];
    snprintf(number, sizeof number, "error %lu: ", call.start.error);
    JoinNote(out, size, number);
    const size_t used = strlen(out);
    if (used + strlen(text) < size) memcpy(out + used, text, strlen(text) + 1);
}

// The record of one call: its line for the calling event, when the launcher
// started it for one and LOG names a record; called by hand, only a failure
// is recorded, as event=once-per. The system log hears of every failure,
// whatever LOG says. reason: why the arguments cannot be used, or null.
void Report(const char *const *program, int count, const char *reason, const CallOutcome &call) {
    static RunContext run;
    static EventOutcome outcome;
    static char note[2 * kValueSize];
    const Caller caller = ReadCaller();
    const bool forEvent = caller.event[0] != '\0';
    outcome = {forEvent ? caller.event : kOncePer,
               {},
               "",
               call.started,
               call.start,
               nullptr,
               forEvent ? kOncePer : nullptr,
               call.skipped,
               call.lastStart,
               call.minutes};
    if (count > 0) CopyValue(outcome.action.program, program[0]);
    // The folder the program was started in: this call's own.
    PlatformWorkingFolder(outcome.action.folder, sizeof outcome.action.folder);
    BuildArgumentsLine(program, count, outcome.commandLine, sizeof outcome.commandLine);
    note[0] = '\0';
    JoinNote(note, sizeof note, reason);
    if (reason == nullptr && !call.started && !call.skipped) StartFailureText(call, outcome.commandLine, note, sizeof note);
    JoinNote(note, sizeof note, call.notes);
    const bool failure = note[0] != '\0';
    if (failure) outcome.note = note;
    if (!forEvent && !failure) return;
    run = {caller.alarm, caller.warning, PlatformProcessId(), true, "", ""};
    memcpy(run.notification, caller.notification, sizeof run.notification);
    FindConfiguration();
    ReadActionValue(kSettingsSection, kLogKey, run.log);
    RecordEvents(run, &outcome, 1);
    if (failure && strcmp(run.log, kSystemLogName) != 0) {
        CopyValue(run.log, kSystemLogName);
        RecordEvents(run, &outcome, 1);
    }
}

// Whether it is PROGRAM's turn: no stamp (or none of this account's), a
// stamp MINUTES old or more, or a stamp from the future (a clock set back),
// which counts as long ago. last gets the stamp's time. A stamp that stands
// there but cannot be counted goes to call's notes: this call may come
// within the interval.
bool IsDue(const char *stamp, CallOutcome &call) {
    bool untrusted = false;
    if (!PlatformStampTime(stamp, &call.lastStart, &untrusted)) {
        if (untrusted)
            JoinNote(call.notes, sizeof call.notes, "interval not kept: the stamp is no file of this account's own with one link");
        return true;
    }
    const long long now = PlatformNow();
    return call.lastStart > now || now - call.lastStart >= call.minutes * 60;
}

// Takes the lock beside stamp (a short wait for another call of this
// account); what stood in the way goes to call's notes. The action runs
// whatever the lock says, since a lost action is worse than a second one;
// without a lock that calls take turns on, two at once may both run it.
void TakeLock(const char *lock, CallOutcome &call) {
    const LockResult locked = PlatformTakeLock(lock, kLockWaitMilliseconds);
    if (locked == kLockInTurns || locked == kLockRefused)
        JoinNote(call.notes, sizeof call.notes, "lock refused: not a file of this account's own with one link, or not writable");
    if (locked == kLockRefused) JoinNote(call.notes, sizeof call.notes, "interval not kept: no lock to take turns on");
    if (locked == kLockBusy)
        JoinNote(call.notes, sizeof call.notes, "lock busy for 2 seconds: another process held it; interval not kept: went on without it");
}

// Whether the stamp's folder may be used at all; what makes the interval
// uncertain goes to call's notes either way.
bool MayUseStampFolder(const char *stamp, CallOutcome &call) {
    char why[kValueSize], note[kValueSize + 32];
    bool shared = false;
    const bool usable = PlatformIsOwnStampFolder(stamp, &shared, why, sizeof why);
    if (usable && !shared) return true;
    snprintf(note, sizeof note, "interval not kept: %s", why);
    JoinNote(call.notes, sizeof call.notes, note);
    return usable;
}

}  // namespace

int RunOncePer(int argc, const char *const *argv) {
    CallOutcome call = {false, {0, 0}, "", false, 0, 0};
    // Asked by a person: the usage on standard output, as any tool answers.
    if (argc == 1 && (strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0)) {
        PlatformWriteStandardOutput(kHelp, sizeof kHelp - 1);
        return 0;
    }
    if (argc < 3 || !ReadMinutes(argv[0], call.minutes)) {
        // A person who typed it sees why; a monitor's standard error is
        // nowhere, so the record and the system log hear of it too.
        PlatformWriteStandardError(kUsage, sizeof kUsage - 1);
        PlatformWriteStandardError("\n", 1);
        Report(argv, argc, kUsage, call);
        return 2;
    }
    const char *stamp = argv[1];
    const char *const *program = argv + 2;
    const int count = argc - 2;
    static char lock[kLongPathSize];
    if (strlen(stamp) + sizeof ".lock" > sizeof lock) {
        Report(program, count, "STAMP is too long", call);
        return 2;
    }
    memcpy(lock, stamp, strlen(stamp));
    memcpy(lock + strlen(stamp), ".lock", sizeof ".lock");
    // A folder once-per may not trust is never acted in: no lock, no stamp,
    // and the program runs.
    const bool kept = MayUseStampFolder(stamp, call);
    // Held from the look at the stamp to its write, never while the program
    // runs: a stopped or hung program holds no later call hostage.
    if (kept) TakeLock(lock, call);
    if (kept && !IsDue(stamp, call)) {
        PlatformReleaseLock();
        call.skipped = true;
        Report(program, count, nullptr, call);
        return 0;
    }
    if (!PlatformStartArguments(program, count, &call.start)) {
        PlatformReleaseLock();
        Report(program, count, nullptr, call);
        return 1;
    }
    call.started = true;
    // The interval counts from a start that happened.
    if (kept && !PlatformWriteStamp(stamp)) JoinNote(call.notes, sizeof call.notes, "stamp not written: the next alarm runs it again");
    PlatformReleaseLock();
    Report(program, count, nullptr, call);
    PlatformWaitForStarted();
    return 0;
}
