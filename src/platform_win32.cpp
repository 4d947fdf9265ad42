// The seam on Windows: the real KERNEL32 A-functions, called as the launcher
// has always called them.
#include <windows.h>

#include <cstring>

#include "command_split.h"
#include "event_table.h"
#include "platform.h"

const char kPathSeparator = '\\';
const char kLineEnd[] = "\r\n";

namespace {
// Process-wide and reused for every start: the start-up record asks for
// nothing, and each start overwrites the process record.
STARTUPINFOA g_startupInfo;
PROCESS_INFORMATION g_processInfo;
}  // namespace

// The query keeps its 260-character buffer: a longer path comes back cut,
// which the caller must see as cut, whatever size it offered.
unsigned PlatformExecutablePath(char *out, unsigned size) {
    out[0] = '\0';
    DWORD length = GetModuleFileNameA(nullptr, out, size < unsigned{kValueSize} ? size : unsigned{kValueSize});
    return length >= kValueSize ? size : length;
}

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    GetPrivateProfileStringA(section, key, nullptr, out, size, path);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    GetPrivateProfileStringA(section, kProcessKey, nullptr, action->program, kValueSize, path);
    GetPrivateProfileStringA(section, kFolderKey, nullptr, action->folder, kValueSize, path);
    GetPrivateProfileStringA(section, kArgsKey, nullptr, action->args, kValueSize, path);
    if (log) GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}

void PlatformReadLogSetting(const char *path, char *log) {
    GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}

// The started program gets no handle of ours either way, so a caller that
// keeps its standard files asks for nothing more here.
bool PlatformStartProcess(char *commandLine, const char *folder, bool, StartOutcome *outcome) {
    g_startupInfo.cb = sizeof g_startupInfo;  // the size is all it holds
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, folder, &g_startupInfo,
                        &g_processInfo)) {
        if (outcome) *outcome = {0, GetLastError()};
        return false;
    }
    CloseHandle(g_processInfo.hThread);
    CloseHandle(g_processInfo.hProcess);
    if (outcome) *outcome = {g_processInfo.dwProcessId, 0};
    return true;
}

bool PlatformFindProgram(const char *program, char *path, unsigned size) {
    DWORD length = SearchPathA(nullptr, program, ".exe", size, path, nullptr);
    return length > 0 && length < size;
}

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

unsigned long PlatformProcessId() { return GetCurrentProcessId(); }

const char *PlatformStartFailure(unsigned long error, const char *, const char *, char *text, unsigned size) {
    text[0] = '\0';
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kReasonNoProgram;
    if (error == ERROR_DIRECTORY) return kReasonNoFolder;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_BAD_EXE_FORMAT) return kReasonNotExecutable;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, size, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) --length;
    text[length < size ? length : 0] = '\0';
    return nullptr;
}

namespace {

// The log file at path, opened to append, or INVALID_HANDLE_VALUE. Never
// inherited; shared for deleting, so that another launcher may move it
// aside; a link is opened as itself and turned away, like anything that is
// not a plain file on a disk.
HANDLE OpenLog(const char *path) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (file != INVALID_HANDLE_VALUE && (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
                                         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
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
HANDLE OpenLogWaiting(const char *path, DWORD start) {
    for (;;) {
        HANDLE file = OpenLog(path);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || !MayWaitMore(start)) return file;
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

// Lines that could not be written are said in the system's debug messages:
// Windows has no system log that a KERNEL32-only program may write.
void SayLinesLost(const char *path, const char *text, unsigned length) {
    unsigned lines = 0;
    for (unsigned i = 0; i < length; ++i) lines += text[i] == '\n';
    // Formatted by the system: the C library's printf would double the program's size.
    const DWORD_PTR args[] = {lines, reinterpret_cast<DWORD_PTR>(lines == 1 ? "" : "s"), reinterpret_cast<DWORD_PTR>(path)};
    char note[kValueSize + 96];
    if (FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "quillmet: %1!u! record line%2 not written to %3\n", 0,
                       0, note, sizeof note, reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(args))) > 0)
        OutputDebugStringA(note);
}

// Appends line to the log at path; false when it was not written whole.
// A log that cannot be moved past its bound takes no more lines. The look
// at the last line and the write go together under the lock.
bool WriteLogLines(const char *path, const char *line, unsigned length, unsigned long limit) {
    const DWORD start = GetTickCount();
    HANDLE file = OpenLogWaiting(path, start);
    if (file == INVALID_HANDLE_VALUE) return false;
    const MoveResult move = MoveLogAside(file, path, limit);
    if (move == kMoved) {
        CloseHandle(file);
        if ((file = OpenLogWaiting(path, start)) == INVALID_HANDLE_VALUE) return false;
    }
    OVERLAPPED lockRange = {};
    lockRange.OffsetHigh = 0x40000000;
    DWORD written = 0;
    if (move != kCannotMove && LockForWriting(file, &lockRange, start)) {
        EndTornLine(file);
        if (!WriteFile(file, line, length, &written, nullptr)) written = 0;
        UnlockFileEx(file, 0, 1, 0, &lockRange);
    }
    CloseHandle(file);
    return written == length;
}

}  // namespace

void PlatformWriteLog(const char *path, const char *line, unsigned length, unsigned long limit, bool) {
    if (!WriteLogLines(path, line, length, limit)) SayLinesLost(path, line, length);
}

void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    PlatformWriteLog(path, text, length, limit, true);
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

namespace {

// Seconds since 1970 of a file time (100 ns since 1601).
long long UnixSeconds(FILETIME time) {
    const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
}

// A file of path opened without sharing or with, never through a reparse
// point (a link); INVALID_HANDLE_VALUE with the error when not.
HANDLE OpenPlainFile(const char *path, DWORD access, DWORD share) {
    HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (file != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

HANDLE g_started = nullptr;
HANDLE g_lock = nullptr;

}  // namespace

LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds) {
    // Opened without sharing and not inheritable: the system closes it when
    // the process ends, even when the machine stops, so no lock is ever left
    // behind, and no started program holds it.
    for (unsigned waited = 0;; waited += 20) {
        HANDLE file = OpenPlainFile(path, GENERIC_READ | GENERIC_WRITE, 0);
        if (file != INVALID_HANDLE_VALUE) {
            if (g_lock != nullptr) CloseHandle(g_lock);
            g_lock = file;
            return kLockTaken;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) return kLockRefused;
        if (waited >= waitMilliseconds) return kLockBusy;
        Sleep(20);
    }
}

void PlatformReleaseLock() {
    if (g_lock != nullptr) CloseHandle(g_lock);
    g_lock = nullptr;
}

bool PlatformStampTime(const char *path, long long *seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    *seconds = UnixSeconds(data.ftLastWriteTime);
    return true;
}

long long PlatformNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return UnixSeconds(now);
}

bool PlatformWriteStamp(const char *path) {
    HANDLE file = OpenPlainFile(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const bool written = SetFileTime(file, nullptr, nullptr, &now);
    return CloseHandle(file) && written;
}

bool PlatformStartArguments(const char *const *argv, int count, StartOutcome *outcome) {
    // The arguments quoted so that the program's C runtime splits them back.
    static char commandLine[32768];
    commandLine[0] = '\0';
    bool fits = count > 0;
    for (int i = 0; i < count && fits; ++i) {
        const size_t used = strlen(commandLine);
        if (i > 0 && used + 2 < sizeof commandLine) memcpy(commandLine + used, " ", 2);
        fits = AppendQuotedArgument(argv[i], commandLine, sizeof commandLine);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!fits || !CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *outcome = {0, fits ? GetLastError() : static_cast<unsigned long>(ERROR_FILENAME_EXCED_RANGE)};
        return false;
    }
    CloseHandle(process.hThread);
    g_started = process.hProcess;
    *outcome = {process.dwProcessId, 0};
    return true;
}

void PlatformWaitForStarted() {
    if (g_started == nullptr) return;
    WaitForSingleObject(g_started, INFINITE);
    CloseHandle(g_started);
}

void PlatformSetEnvironment(const char *name, const char *value) { SetEnvironmentVariableA(name, value); }

bool PlatformGetEnvironment(const char *name, char *out, unsigned size, bool *cut) {
    // The length without the NUL when it fitted; the size needed otherwise.
    // A value is at most 32,767 characters: one that does not fit is read
    // whole into static storage, then cut.
    static char whole[32768];
    if (cut) *cut = false;
    out[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableA(name, out, size);
    if (length == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (length < size) return true;
    length = GetEnvironmentVariableA(name, whole, sizeof whole);
    if (length == 0 || length >= sizeof whole) return false;
    memcpy(out, whole, size - 1);
    out[size - 1] = '\0';
    if (cut) *cut = true;
    return true;
}

bool PlatformWorkingFolder(char *out, unsigned size) {
    const DWORD length = GetCurrentDirectoryA(size, out);
    if (length > 0 && length < size) return true;
    out[0] = '\0';
    return false;
}

void PlatformWriteStandardError(const char *text, unsigned length) {
    DWORD written = 0;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) WriteFile(error, text, length, &written, nullptr);
}

void PlatformWriteStandardOutput(const char *text, unsigned length) {
    DWORD written = 0;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output != nullptr && output != INVALID_HANDLE_VALUE) WriteFile(output, text, length, &written, nullptr);
}
