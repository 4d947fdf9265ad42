// The seam on Windows, one concern: once-per's lock and stamp.
#include <windows.h>

#include "platform_lock.h"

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

// The folder's owner and who may write it are the ACL's, which once-per
// does not judge on Windows: the checker warns about them.
bool PlatformIsOwnStampFolder(const char *, bool *shared, char *why, unsigned size) {
    *shared = false;
    if (size > 0) why[0] = '\0';
    return true;
}

bool PlatformStampTime(const char *path, long long *seconds, bool *untrusted) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool found = GetFileAttributesExA(path, GetFileExInfoStandard, &data) != 0;
    if (untrusted) *untrusted = found && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!found || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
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
