// The seam on Windows, one concern: the record of what ran - the local
// time, the log file and its writer.
#include <windows.h>

#include <cstring>

#include "event_log_table.h"
#include "event_table.h"
#include "platform_record.h"

const char kLineEnd[] = "\r\n";

void PlatformLocalTime(LocalTime *out) {
    SYSTEMTIME local;
    TIME_ZONE_INFORMATION zone;
    GetLocalTime(&local);
    DWORD mode = GetTimeZoneInformation(&zone);
    // The bias is what is added to local time to give UTC.
    LONG bias = zone.Bias + (mode == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : mode == TIME_ZONE_ID_STANDARD ? zone.StandardBias : 0);
    if (mode == TIME_ZONE_ID_INVALID) bias = 0;
    *out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, static_cast<int>(-bias)};
}

namespace {

// The log file at path, opened to append, or INVALID_HANDLE_VALUE and why
// in error. Never inherited; shared for deleting, so that another launcher
// may move it aside; a link is opened as itself and turned away, like
// anything that is not a plain file on a disk.
HANDLE OpenLog(const char *path, DWORD *error) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (file != INVALID_HANDLE_VALUE && (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
                                         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        *error = ERROR_BAD_FILE_TYPE;
    } else if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
    }
    return file;
}

bool HasPassed(DWORD high, DWORD low, unsigned long limit) { return high != 0 || low >= limit; }

enum MoveResult { kNotDue, kMoved, kMovedByAnother, kCannotMove };

// Moves the log aside when it has passed limit, under a lock taken without
// waiting (see the POSIX layer); the path is looked at again under the lock.
MoveResult MoveLogAside(HANDLE file, const char *path, unsigned long limit) {
    DWORD high = 0, low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE || !HasPassed(high, low, limit)) return kNotDue;
    OVERLAPPED lockRange = {};
    lockRange.OffsetHigh = 0x40000000;  // a byte no line is ever written to
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lockRange)) return kMovedByAnother;
    WIN32_FILE_ATTRIBUTE_DATA now;
    char older[kValueSize + 2];
    const size_t length = strlen(path);
    MoveResult result = kMovedByAnother;
    if (length < kValueSize && GetFileAttributesExA(path, GetFileExInfoStandard, &now) &&
        HasPassed(now.nFileSizeHigh, now.nFileSizeLow, limit)) {
        memcpy(older, path, length);
        memcpy(older + length, ".1", 3);
        result = MoveFileExA(path, older, MOVEFILE_REPLACE_EXISTING) ? kMoved : kCannotMove;
    }
    UnlockFileEx(file, 0, 1, 0, &lockRange);
    return result;
}

// A file whose last line was torn (a full disk cut a write short) gets a
// line end, so that the next line is a line of its own.
void EndTornLine(HANDLE file) {
    DWORD high = 0, low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE || (low == 0 && high == 0)) return;
    const unsigned long long size = (static_cast<unsigned long long>(high) << 32) | low;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD got = 0, written = 0;
    if (ReadFile(file, &last, 1, &got, &at) && got == 1 && last != '\n') WriteFile(file, kLineEnd, 2, &written, nullptr);
}

// How long a launcher waits for another to finish its lines: theirs take
// microseconds, so only a lock or an open held on purpose lasts this long.
const DWORD kLogWaitMilliseconds = 5000;

// Whether the wait that began at start may go on, after a pause.
bool MayWaitMore(DWORD start) {
    if (GetTickCount() - start >= kLogWaitMilliseconds) return false;
    Sleep(20);
    return true;
}

// OpenLog, tried again while another holds the file without sharing it
// (any reader may open it so), until the wait that began at start is over.
HANDLE OpenLogWaiting(const char *path, DWORD start, DWORD *error) {
    for (;;) {
        HANDLE file = OpenLog(path, error);
        if (file != INVALID_HANDLE_VALUE || *error != ERROR_SHARING_VIOLATION || !MayWaitMore(start)) return file;
    }
}

// Takes the writers' lock, waiting a bounded time: any account that may read
// the log may lock a range of it too, and the launcher must never wait on
// that for ever.
bool LockForWriting(HANDLE file, OVERLAPPED *range, DWORD start) {
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, range)) return true;
        if (!MayWaitMore(start)) return false;
    }
}

// Why a write of the log failed with error, as the system says it, into
// out (size bytes); a log past its bound that cannot be moved aside is
// ERROR_FILE_TOO_LARGE, anything that is no plain file ERROR_BAD_FILE_TYPE.
const char *WhyNotWritten(DWORD error, char *out, unsigned size) {
    const DWORD_PTR args[] = {error};
    DWORD used = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "error %1!u!: ", 0, 0, out, size,
                                reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(args)));
    used += FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, error, 0,
                           out + used, size - used, nullptr);
    // The system's text ends with a full stop and blanks.
    while (used > 0 && (out[used - 1] == ' ' || out[used - 1] == '.' || out[used - 1] == ':')) --used;
    out[used] = '\0';
    return out;
}

// The event log entry of lines lost: what, where and why (the longest path
// and reason fit the note), then the lines.
const DWORD kLostNoteSize = kValueSize + 256;
char g_lostEntry[kLostNoteSize + kEventCount * kRecordSize];

// Lines that could not be written are said in the Application event log,
// with the lines themselves, and in the system's debug messages.
void SayLinesLost(const char *path, const char *text, unsigned length, DWORD error) {
    unsigned lines = 0;
    for (unsigned i = 0; i < length; ++i) lines += text[i] == '\n';
    char why[160];
    // Formatted by the system: the C library's printf would double the program's size.
    const DWORD_PTR args[] = {lines, reinterpret_cast<DWORD_PTR>(lines == 1 ? "" : "s"), reinterpret_cast<DWORD_PTR>(path),
                              reinterpret_cast<DWORD_PTR>(WhyNotWritten(error, why, sizeof why))};
    const DWORD said = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                      "quillmet: %1!u! record line%2 not written to %3: %4\r\n", 0, 0, g_lostEntry, kLostNoteSize,
                                      reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(args)));
    if (said == 0) return;
    OutputDebugStringA(g_lostEntry);
    if (length > sizeof g_lostEntry - 1 - said) length = sizeof g_lostEntry - 1 - said;
    memcpy(g_lostEntry + said, text, length);
    g_lostEntry[said + length] = '\0';
    PlatformEventLog(kEntryRecordLost, g_lostEntry);
}

// Appends line to the log at path; gives 0 when it was written whole, else
// why not. A log that cannot be moved past its bound takes no more lines.
// The look at the last line and the write go together under the lock.
DWORD WriteLogLines(const char *path, const char *line, unsigned length, unsigned long limit) {
    const DWORD start = GetTickCount();
    DWORD written = 0, error = ERROR_SUCCESS;
    HANDLE file = OpenLogWaiting(path, start, &error);
    if (file == INVALID_HANDLE_VALUE) return error;
    const MoveResult move = MoveLogAside(file, path, limit);
    if (move == kMoved) {
        CloseHandle(file);
        if ((file = OpenLogWaiting(path, start, &error)) == INVALID_HANDLE_VALUE) return error;
    }
    OVERLAPPED lockRange = {};
    lockRange.OffsetHigh = 0x40000000;
    error = move == kCannotMove ? ERROR_FILE_TOO_LARGE : ERROR_LOCK_VIOLATION;
    if (move != kCannotMove && LockForWriting(file, &lockRange, start)) {
        EndTornLine(file);
        error = WriteFile(file, line, length, &written, nullptr) ? ERROR_SUCCESS : GetLastError();
        UnlockFileEx(file, 0, 1, 0, &lockRange);
    }
    CloseHandle(file);
    // A write cut short without an error: the disk is full.
    return written == length ? ERROR_SUCCESS : error == ERROR_SUCCESS ? ERROR_DISK_FULL : error;
}

}  // namespace

void PlatformWriteLog(const char *path, const char *line, unsigned length, unsigned long limit, bool) {
    const DWORD error = WriteLogLines(path, line, length, limit);
    if (error != ERROR_SUCCESS) SayLinesLost(path, line, length, error);
}

void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    PlatformWriteLog(path, text, length, limit, true);
}

namespace {

// ADVAPI32 from the system's own folder, never one of that name beside the
// launcher or on the PATH: by the search flag where Windows has it, else by
// the full path of the folder KERNEL32 came from, which is always the
// system's.
HMODULE LoadAdvapi() {
    HMODULE module = LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    char path[kValueSize + 16];
    DWORD end = GetModuleFileNameA(GetModuleHandleA("kernel32.dll"), path, kValueSize);
    if (end == 0 || end >= kValueSize) return nullptr;
    while (end > 0 && path[end - 1] != '\\') --end;
    memcpy(path + end, "advapi32.dll", 13);
    return end > 0 ? LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
}

// The event log's calls, found once (the launcher imports KERNEL32 alone):
// RegisterEventSourceA, ReportEventA, DeregisterEventSource; null when any
// is missing.
FARPROC *EventLogCalls() {
    static FARPROC calls[3];
    static bool tried, found;
    if (!tried) {
        tried = true;
        static const char *const names[] = {"RegisterEventSourceA", "ReportEventA", "DeregisterEventSource"};
        HMODULE advapi = LoadAdvapi();
        found = advapi != nullptr;
        for (int i = 0; i < 3 && found; ++i) found = (calls[i] = GetProcAddress(advapi, names[i])) != nullptr;
    }
    return found ? calls : nullptr;
}

// A call GetProcAddress found, as the call it is: through void (*)(), which
// every function pointer is cast to and from alike.
template <typename Call>
Call As(FARPROC found) {
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

const bool kHasEventLog = true;

bool PlatformEventLog(unsigned id, const char *text) {
    FARPROC *calls = EventLogCalls();
    const WORD type = EventLogTypeOf(id);
    HANDLE source = calls && type != 0 ? As<decltype(&RegisterEventSourceA)>(calls[0])(nullptr, kEventSourceName) : nullptr;
    if (source == nullptr) return false;
    const char *strings[] = {text};
    const bool reported = As<decltype(&ReportEventA)>(calls[1])(source, type, 0, id, nullptr, 1, 0, strings, nullptr);
    As<decltype(&DeregisterEventSource)>(calls[2])(source);
    return reported;
}

namespace {

// The run's record, written in the launcher when it closes the record: a
// launcher ended before that leaves no line here.
struct OpenRecordJob {
    const char *path;
    unsigned long limit;
    RecordLines lines;
    void *context;
};
OpenRecordJob g_record;
char g_recordText[kEventCount * kRecordSize];

}  // namespace

void PlatformOpenRecord(const char *path, unsigned long limit, RecordLines lines, void *context) {
    g_record = {path, limit, lines, context};
}

void PlatformCloseRecord() {
    if (g_record.lines == nullptr || lstrcmpA(g_record.path, kSystemLogName) == 0) return;
    const unsigned length = g_record.lines(g_record.context, 0, nullptr, g_recordText, sizeof g_recordText);
    PlatformWriteLog(g_record.path, g_recordText, length, g_record.limit, true);
}

// Windows: no owner of the folders on the way is looked at (the system's
// access lists decide who may change them).
bool PlatformIsOwnLogPlace(const char *, unsigned long, char *why, unsigned size) {
    if (size > 0) why[0] = '\0';
    return true;
}

// Windows has no system log of this kind: LOG=syslog records nothing here.
void PlatformSystemLog(const char *, unsigned) {}
