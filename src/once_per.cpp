#include "once_per.h"

#include <cstring>

#include "command_split.h"
#include "config_file.h"
#include "event_record.h"
#include "platform.h"
#include "records.h"

namespace {

const char kUsage[] = "usage: once-per MINUTES STAMP PROGRAM [ARG...]";
const char kOncePer[] = "once-per";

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

// The record of one failure: PROGRAM and its arguments as a command line,
// why, and the outcome of the start when there was one.
void Report(const char *const *program, int count, const char *reason, bool started, StartOutcome start) {
    static RunContext run;
    static EventOutcome outcome;
    run = {0, 0, PlatformProcessId(), true, ""};
    BuildConfigPath();
    ReadActionValue(kSettingsSection, kLogKey, run.log);
    outcome = {kOncePer, {}, "", started, start, reason};
    if (count > 0) CopyValue(outcome.action.program, program[0]);
    for (int i = 0; i < count; ++i) {
        const size_t used = strlen(outcome.commandLine);
        if (i > 0 && used + 2 < sizeof outcome.commandLine) memcpy(outcome.commandLine + used, " ", 2);
        if (!AppendQuotedArgument(program[i], outcome.commandLine, sizeof outcome.commandLine)) break;
    }
    RecordEvents(run, &outcome, 1);
    // The system log hears of every failure, whatever LOG says.
    if (strcmp(run.log, kSystemLogName) != 0) {
        CopyValue(run.log, kSystemLogName);
        RecordEvents(run, &outcome, 1);
    }
}

// Whether it is PROGRAM's turn: no stamp, a stamp MINUTES old or more, or a
// stamp from the future (a clock set back), which counts as long ago.
bool IsDue(const char *stamp, long long minutes) {
    long long last = 0;
    if (!PlatformStampTime(stamp, &last)) return true;
    const long long now = PlatformNow();
    return last > now || now - last >= minutes * 60;
}

}  // namespace

int RunOncePer(int argc, const char *const *argv) {
    long long minutes = 0;
    if (argc < 3 || !ReadMinutes(argv[0], minutes)) {
        Report(argv, argc, kUsage, false, {0, 0});
        return 2;
    }
    const char *stamp = argv[1];
    const char *const *program = argv + 2;
    const int count = argc - 2;
    static char lock[kLongPathSize];
    if (strlen(stamp) + sizeof ".lock" > sizeof lock) {
        Report(program, count, "STAMP is too long", false, {0, 0});
        return 2;
    }
    memcpy(lock, stamp, strlen(stamp));
    memcpy(lock + strlen(stamp), ".lock", sizeof ".lock");
    // Held until this process ends, however it ends.
    const LockResult locked = PlatformTakeLock(lock);
    if (locked == kLockBusy) return 0;  // it runs now
    // A lock that is not this account's own is not trusted; the action runs
    // all the same, since a lost action is worse than a second one.
    if (locked == kLockRefused) Report(program, count, "lock refused: not a file of this account's own, or not writable", false, {0, 0});
    if (!IsDue(stamp, minutes)) return 0;
    StartOutcome start = {0, 0};
    if (!PlatformStartArguments(program, count, &start)) {
        Report(program, count, nullptr, false, start);
        return 1;
    }
    // The interval counts from a start that happened.
    if (!PlatformWriteStamp(stamp)) Report(program, count, "stamp not written: the next alarm runs it again", true, start);
    PlatformWaitForStarted();
    return 0;
}
