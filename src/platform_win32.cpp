// The seam on Windows: the real KERNEL32 A-functions, called as the launcher
// has always called them.
#include <windows.h>

#include "platform.h"

const char kPathSeparator = '\\';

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

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size,
                               const char *path) {
    GetPrivateProfileStringA(section, key, nullptr, out, size, path);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action) {
    GetPrivateProfileStringA(section, "PROCESS", nullptr, action->program, kValueSize, path);
    GetPrivateProfileStringA(section, "WORKFOLDER", nullptr, action->folder, kValueSize, path);
    GetPrivateProfileStringA(section, "ARGS", nullptr, action->args, kValueSize, path);
}

// The started program gets no handle of ours either way, so a caller that
// keeps its standard files asks for nothing more here.
bool PlatformStartProcess(char *commandLine, const char *folder, bool, StartOutcome *outcome) {
    g_startupInfo.cb = sizeof g_startupInfo;  // the size is all it holds
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, folder, &g_startupInfo, &g_processInfo)) {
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
