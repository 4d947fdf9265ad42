// The seam on Windows, one concern: this executable, starting programs and
// waiting for them, the environment they inherit, why a start failed - the
// real KERNEL32 A-functions, called as the launcher has always called them.
#include <windows.h>

#include <cstring>

#include "command_split.h"
#include "platform_process.h"

const char kPathSeparator = '\\';

namespace {
// Process-wide and reused for every start: the start-up record asks for
// nothing, and each start overwrites the process record.
STARTUPINFOA g_startupInfo;
PROCESS_INFORMATION g_processInfo;

HANDLE g_started = nullptr;
}  // namespace

// The query keeps its 260-character buffer: a longer path comes back cut,
// which the caller must see as cut, whatever size it offered.
unsigned PlatformExecutablePath(char *out, unsigned size) {
    out[0] = '\0';
    DWORD length = GetModuleFileNameA(nullptr, out, size < unsigned{kValueSize} ? size : unsigned{kValueSize});
    return length >= kValueSize ? size : length;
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
