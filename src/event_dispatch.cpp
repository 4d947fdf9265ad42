#include "event_dispatch.h"

#include "action_launch.h"
#include "config_file.h"
#include "event_record.h"
#include "platform_process.h"
#include "launcher_types.h"

namespace {

// A cursor over tail parts; the end of every part but the last reads as the
// single blank that joins it to the next.
struct TailCursor {
    const char *const *parts;
    int count;
    int index;
    const char *at;
};

int Peek(const TailCursor &c) {
    if (*c.at != '\0') return static_cast<unsigned char>(*c.at);
    return c.index + 1 < c.count ? ' ' : 0;
}

void Advance(TailCursor &c) {
    if (*c.at != '\0') {
        ++c.at;
    } else if (c.index + 1 < c.count) {
        c.at = c.parts[++c.index];
    }
}

bool IsWhiteSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

int HexDigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "%x": white space, a sign, a 0x prefix, digits. Shifting a 32-bit value
// keeps exactly the last eight digits, which is the modulo 2^32 we want.
bool ReadHexWord(TailCursor &c, uint32_t &word) {
    while (IsWhiteSpace(Peek(c))) Advance(c);
    bool negative = false;
    if (Peek(c) == '+' || Peek(c) == '-') {
        negative = Peek(c) == '-';
        Advance(c);
    }
    bool anyDigit = false;
    if (Peek(c) == '0') {
        Advance(c);
        anyDigit = true;
        if (Peek(c) == 'x' || Peek(c) == 'X') {
            Advance(c);
            anyDigit = false;  // "0x" alone is a prefix, not a digit
        }
    }
    uint32_t value = 0;
    for (int digit; (digit = HexDigitValue(Peek(c))) >= 0; Advance(c)) {
        value = (value << 4) | static_cast<uint32_t>(digit);
        anyDigit = true;
    }
    if (!anyDigit) return false;
    word = negative ? 0u - value : value;
    return true;
}

}  // namespace

StatusWords DecodeStatusWordsFromParts(const char *const *parts, int count, int *wordsRead) {
    StatusWords words = {0, 0};
    int read = 0;
    if (count > 0) {
        TailCursor cursor = {parts, count, 0, parts[0]};
        if (ReadHexWord(cursor, words.alarm)) read = ReadHexWord(cursor, words.warning) ? 2 : 1;
    }
    if (wordsRead) *wordsRead = read;
    return words;
}

StatusWords DecodeStatusWords(const char *tail) { return DecodeStatusWordsFromParts(&tail, 1); }

bool IsEventSet(const EventRow &row, StatusWords words) { return ((row.inWarningWord ? words.warning : words.alarm) & row.mask) != 0; }

void DispatchEvents(StatusWords words, void (*run)(const char *section, void *context), void *context) {
    for (const EventRow &row : kEventTable) {
        if (IsEventSet(row, words)) run(row.section, context);
    }
}

const char *CommandTailOf(const char *commandLine) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(commandLine);
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) {}
        if (*p == '"') ++p;
    } else {
        while (*p > ' ') ++p;
    }
    while (*p != '\0' && *p <= ' ') ++p;
    return reinterpret_cast<const char *>(p);
}

namespace {

// The run and what became of each of its events. Its record's writer,
// made before the first action starts, reads it once the launcher is done
// or has ended, however that came: count says how many outcomes are whole.
// Static: the outcomes are large for a small stack.
struct Run {
    RunContext context;
    EventOutcome outcomes[kEventCount];
    int count;  // the outcomes that are whole
    bool recordOpen;
};

// The writer's lines: every whole outcome, and the one whose start was
// under way when the launcher ended, when its program started.
unsigned LinesOfRun(void *context, int startsBegun, const StartOutcome *unfinished, char *out, unsigned size) {
    Run &run = *static_cast<Run *>(context);
    int count = __atomic_load_n(&run.count, __ATOMIC_ACQUIRE);
    if (unfinished != nullptr && startsBegun > count && count < kEventCount) {
        EventOutcome &last = run.outcomes[count++];
        last.started = true;
        last.start = *unfinished;
    }
    return FormatRunRecord(run.context, run.outcomes, count, out, size);
}

// Called once the first event's action and LOG are read, before its start.
void OpenRunRecord(void *context) {
    Run &run = *static_cast<Run *>(context);
    if (run.recordOpen) return;
    run.recordOpen = true;
    // Only the record names the launcher's process.
    if (run.context.log[0] != '\0') run.context.launcherId = PlatformProcessId();
    OpenRecord(run.context, LinesOfRun, &run);
}

// Each event's action is read as the event is handled, so it is what the
// file says at that moment.
void RunEvent(const char *section, void *context) {
    Run &run = *static_cast<Run *>(context);
    RunEventAction(section, run.context, run.outcomes[run.count], OpenRunRecord, &run);
    // Whole before it counts: the writer may read it the moment after.
    __atomic_store_n(&run.count, run.count + 1, __ATOMIC_RELEASE);
}

}  // namespace

int RunLauncher(const char *const *tailParts, int partCount) {
    const StatusWords words = DecodeStatusWordsFromParts(tailParts, partCount);
    BuildConfigPath();
    static Run run;
    run.context = {words.alarm, words.warning, 0, false, "", ""};
    PlatformGetEnvironment(kNotificationVariable, run.context.notification, sizeof run.context.notification);
    run.count = 0;
    run.recordOpen = false;
    DispatchEvents(words, RunEvent, &run);
    if (run.count > 0) {
        CloseRecord(run.context, run.outcomes, run.count);
    } else {
        // A call that set nothing reads LOG alone, and leaves its line too:
        // "never called" and "called with nothing set" must be told apart.
        ReadLogSetting(run.context.log);
        if (run.context.log[0] != '\0') run.context.launcherId = PlatformProcessId();
        RecordNoEvent(run.context);
    }
    return 0;
}
