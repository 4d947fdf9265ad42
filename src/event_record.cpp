#include "event_record.h"

#include <cstring>

#include "event_table.h"
#include "visible_text.h"

namespace {

// Text appended to a fixed record; what does not fit is dropped, and the
// record stays terminated.
struct RecordText {
    char *out;
    unsigned used;
    unsigned size;
};

void Put(RecordText &t, const char *text, unsigned length) {
    if (length > t.size - 1 - t.used) length = t.size - 1 - t.used;
    memcpy(t.out + t.used, text, length);
    t.used += length;
    t.out[t.used] = '\0';
}

void Put(RecordText &t, const char *text) { Put(t, text, static_cast<unsigned>(strlen(text))); }

void PutNumber(RecordText &t, unsigned long value, int width, int base) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value > 0 || count < width);
    while (count > 0) Put(t, &digits[--count], 1);
}

bool IsPlain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("+-.:_/", c) != nullptr;
}

bool IsPlainValue(const char *value) {
    if (*value == '\0') return false;
    for (; *value != '\0'; ++value) {
        if (!IsPlain(static_cast<unsigned char>(*value))) return false;
    }
    return true;
}

// A value as it stands, or quoted with what the checker would not show
// (TextUnitAt's hidden units) escaped byte by byte as \xNN: a reader of the
// file on a terminal sees no control, and the value reads back whole.
void PutValue(RecordText &t, const char *value) {
    if (IsPlainValue(value)) {
        Put(t, value);
        return;
    }
    Put(t, "\"");
    for (unsigned long left = strlen(value); left > 0;) {
        const TextUnit unit = TextUnitAt(value, left);
        for (unsigned i = 0; i < unit.length; ++i) {
            const unsigned char c = static_cast<unsigned char>(value[i]);
            if (unit.hidden) {
                Put(t, "\\x");
                PutNumber(t, c, 2, 16);
                continue;
            }
            if (c == '"' || c == '\\') Put(t, "\\");
            Put(t, value + i, 1);
        }
        value += unit.length;
        left -= unit.length;
    }
    Put(t, "\"");
}

void PutField(RecordText &t, const char *key, const char *value) {
    Put(t, " ");
    Put(t, key);
    Put(t, "=");
    PutValue(t, value);
}

void PutNumberField(RecordText &t, const char *key, unsigned long value, bool hex) {
    Put(t, " ");
    Put(t, key);
    Put(t, hex ? "=0x" : "=");
    PutNumber(t, value, hex ? 8 : 1, hex ? 16 : 10);
}

bool IsUnconfigured(const EventAction &a) { return !a.program[0] && !a.folder[0] && !a.args[0]; }

// Why nothing started, in the words quillmet-check uses.
void PutReason(RecordText &t, const EventOutcome &o) {
    const EventAction &a = o.action;
    const char *known = IsUnconfigured(a)                             ? kReasonNotConfigured
                        : a.program[0] == '\0'                        ? kReasonEmptyProcess
                        : a.program[0] == ' ' || a.program[0] == '\t' ? kReasonBlankProcess
                                                                      : nullptr;
    char text[kValueSize];
    if (known == nullptr) known = PlatformStartFailure(o.start.error, o.commandLine, a.folder[0] ? a.folder : nullptr, text, sizeof text);
    char reason[kValueSize + 32];
    RecordText r = {reason, 0, sizeof reason};
    if (known != nullptr) {
        Put(r, known);
    } else {
        Put(r, "error ");
        PutNumber(r, o.start.error, 1, 10);
        Put(r, ": ");
        Put(r, text);
    }
    PutField(t, "reason", reason);
}

// The time of day in UTC of seconds since 1970, by the civil calendar.
LocalTime UtcTimeOf(long long seconds) {
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1 March of year 0, in eras of 400 years.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long inEra = days - era * 146097;
    const long long yearOfEra = (inEra - inEra / 1460 + inEra / 36524 - inEra / 146096) / 365;
    const long long dayOfYear = inEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), 0};
}

// once-per's skip: when the program last started and the interval.
void PutSkip(RecordText &t, const EventOutcome &o) {
    char last[40];
    FormatRecordTime(UtcTimeOf(o.lastStart), last);
    Put(t, " last=");
    Put(t, last + 5);  // without its "time="
    PutNumberField(t, "interval", static_cast<unsigned long>(o.intervalMinutes), false);
    Put(t, "m");
}

// The values that were cut to 259 characters, by their keys: cut=ARGS,
// cut=PROCESS+ARGS.
void PutCut(RecordText &t, unsigned char cut) {
    const char *keys[] = {kProcessKey, kFolderKey, kArgsKey};
    char names[32];
    RecordText n = {names, 0, sizeof names};
    for (int i = 0; i < 3; ++i) {
        if ((cut & (1 << i)) == 0) continue;
        if (n.used > 0) Put(n, "+");
        Put(n, keys[i]);
    }
    PutField(t, "cut", names);
}

}  // namespace

unsigned FormatRecordTime(const LocalTime &time, char *out) {
    RecordText t = {out, 0, 40};
    out[0] = '\0';
    Put(t, "time=");
    PutNumber(t, static_cast<unsigned long>(time.year), 4, 10);
    const int parts[] = {time.month, time.day, time.hour, time.minute, time.second};
    const char *before = "--T::";
    for (int i = 0; i < 5; ++i) {
        Put(t, &before[i], 1);
        PutNumber(t, static_cast<unsigned long>(parts[i]), 2, 10);
    }
    const int offset = time.offsetMinutes < 0 ? -time.offsetMinutes : time.offsetMinutes;
    Put(t, time.offsetMinutes < 0 ? "-" : "+");
    PutNumber(t, static_cast<unsigned long>(offset / 60), 2, 10);
    Put(t, ":");
    PutNumber(t, static_cast<unsigned long>(offset % 60), 2, 10);
    return t.used;
}

unsigned FormatEventRecord(const RunContext &run, const EventOutcome &o, char *out, unsigned size) {
    RecordText t = {out, 0, size};
    out[0] = '\0';
    Put(t, "launcher=");
    PutNumber(t, run.launcherId, 1, 10);
    PutNumberField(t, "alarm", run.alarm, true);
    PutNumberField(t, "warning", run.warning, true);
    if (run.notification[0] != '\0') PutField(t, "notification", run.notification);
    PutField(t, "event", o.section);
    // A call that set no event has nothing more to say.
    if (strcmp(o.section, kNoEventName) == 0) return t.used;
    if (o.started) {
        PutField(t, "outcome", "started");
        PutNumberField(t, "pid", o.start.processId, false);
        if (o.note) PutField(t, "reason", o.note);
    } else {
        PutField(t, "outcome", o.skipped ? "skipped" : "not started");
        if (o.skipped) PutSkip(t, o);
        if (o.note)
            PutField(t, "reason", o.note);
        else if (!o.skipped)
            PutReason(t, o);
        if (IsUnconfigured(o.action)) return t.used;
    }
    PutField(t, "command", o.commandLine);
    PutField(t, "folder", o.action.folder);
    if (o.action.cut) PutCut(t, o.action.cut);
    if (o.by) PutField(t, "by", o.by);
    return t.used;
}

namespace {

bool IsEventLog(const RunContext &run) { return kHasEventLog && strcmp(run.log, kEventLogName) == 0; }

}  // namespace

EventLogId EventLogIdOf(const EventOutcome &o) {
    if (strcmp(o.section, kNoEventName) == 0) return kEntryNoEvent;
    return o.started ? kEntryStarted : o.skipped ? kEntrySkipped : kEntryNotStarted;
}

unsigned FormatRunRecord(const RunContext &run, const EventOutcome *outcomes, int count, char *out, unsigned size) {
    const bool timed = strcmp(run.log, kSystemLogName) != 0;
    LocalTime now;
    if (timed) PlatformLocalTime(&now);
    unsigned used = 0;
    for (int i = 0; i < count && size - used >= kRecordSize; ++i) {
        char *line = out + used;
        unsigned length = timed ? FormatRecordTime(now, line) : 0;
        if (timed) line[length++] = ' ';
        // Room is left for the line end.
        length += FormatEventRecord(run, outcomes[i], line + length, kRecordSize - 3 - length);
        RecordText t = {line, length, kRecordSize};
        Put(t, kLineEnd);
        used += t.used;
    }
    return used;
}

void RecordEvents(const RunContext &run, const EventOutcome *outcomes, int count) {
    if (run.log[0] == '\0' || count == 0) return;
    // Static: the records are the largest thing the launcher holds.
    static char lines[kEventCount * kRecordSize];
    // The system log and the event log take a line at a time, without its time.
    const bool eventLog = IsEventLog(run);
    if (eventLog || strcmp(run.log, kSystemLogName) == 0) {
        for (int i = 0; i < count; ++i) {
            const unsigned length = FormatEventRecord(run, outcomes[i], lines, kRecordSize);
            if (eventLog)
                PlatformEventLog(EventLogIdOf(outcomes[i]), lines);
            else
                PlatformSystemLog(lines, length);
        }
        return;
    }
    // One append for the run: its lines are never mixed with another run's.
    PlatformAppendLog(run.log, lines, FormatRunRecord(run, outcomes, count, lines, sizeof lines), QUILLMET_LOG_LIMIT);
}

// The event log takes its entries as the record closes: they are written in
// the launcher, as Windows' file record is.
void OpenRecord(const RunContext &run, RecordLines lines, void *context) {
    if (run.log[0] != '\0' && !IsEventLog(run)) PlatformOpenRecord(run.log, QUILLMET_LOG_LIMIT, lines, context);
}

void CloseRecord(const RunContext &run, const EventOutcome *outcomes, int count) {
    if (IsEventLog(run))
        RecordEvents(run, outcomes, count);
    else if (run.log[0] != '\0')
        PlatformCloseRecord();
}

void RecordNoEvent(const RunContext &run) {
    static EventOutcome none;
    none.section = kNoEventName;
    RecordEvents(run, &none, 1);
}
