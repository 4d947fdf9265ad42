// The checker on Windows, one concern: --fix's file written in place of the
// one it checked, under a lock, with the original kept as the backup.
#include <windows.h>

#include "check_fix.h"
#include "check_system.h"

namespace {

// The byte that --fix runs lock, far past any configuration's end: a lock on
// the file's text would keep the launcher from reading it.
const DWORD kLockOffset = 0xFFFFFFF0u;

// A new file beside path (CREATE_NEW: never another's, never a link) that
// holds text, written through to the disk; its name in temporary.
bool WriteNewFile(const std::string &path, const std::string &text, std::string &temporary) {
    for (unsigned n = 0; n < 100; ++n) {
        temporary = path + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        DWORD written = 0;
        bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size() &&
                  FlushFileBuffers(file);
        ok = CloseHandle(file) && ok;
        if (!ok) DeleteFileA(temporary.c_str());
        return ok;
    }
    return false;
}

// Whether the file at path still is the locked one and holds expected.
bool StillAsRead(const std::string &path, HANDLE lock, const std::string &expected) {
    BY_HANDLE_FILE_INFORMATION locked, now;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool same = GetFileInformationByHandle(lock, &locked) && GetFileInformationByHandle(file, &now) &&
                locked.dwVolumeSerialNumber == now.dwVolumeSerialNumber && locked.nFileIndexHigh == now.nFileIndexHigh &&
                locked.nFileIndexLow == now.nFileIndexLow && now.nFileSizeHigh == 0 && now.nFileSizeLow == expected.size();
    std::string text(expected.size(), '\0');
    DWORD got = 0;
    same = same && (text.empty() || (ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr) && got == text.size())) &&
           text == expected;
    CloseHandle(file);
    return same;
}

// Why a file with more than one name (hard links) is not replaced: the new
// file would take this name only, and every other name, such as the one the
// launcher reads, would keep the old text. Empty for a single name.
std::string HardLinkProblem(const std::string &path, HANDLE lock) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(lock, &info) || info.nNumberOfLinks <= 1) return "";
    return path + " has " + std::to_string(info.nNumberOfLinks) + " names (hard links; fsutil hardlink list \"" + path +
           "\" shows them): --fix writes a new file, which would take this name only while the others keep the old text. Nothing "
           "was changed: apply the edits in place";
}

}  // namespace

bool LockForFix(const std::string &path, intptr_t &lock, std::string &why) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot open " + path;
        return false;
    }
    OVERLAPPED at = {};
    at.Offset = kLockOffset;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(file);
        why = "another quillmet-check --fix is working on " + path + "; try again when it is done";
        return false;
    }
    lock = reinterpret_cast<intptr_t>(file);
    return true;
}

void UnlockForFix(intptr_t lock) { CloseHandle(reinterpret_cast<HANDLE>(lock)); }

bool ReplaceFileKeepingBackup(const std::string &path, intptr_t lock, const std::string &expected, const std::string &text,
                              const std::string &backup, std::string &why) {
    why = HardLinkProblem(path, reinterpret_cast<HANDLE>(lock));
    if (!why.empty()) return false;
    std::string newFile, oldCopy;
    if (!WriteNewFile(backup, expected, oldCopy)) {
        why = "cannot write a backup of " + path + " beside it; nothing was changed";
        return false;
    }
    if (!WriteNewFile(path, text, newFile)) {
        why = "cannot write the fixed " + path + " beside it; nothing was changed";
        DeleteFileA(oldCopy.c_str());
        return false;
    }
    // MoveFileEx replaces a link at the backup's name, never its target;
    // ReplaceFile keeps the original's access control list and attributes.
    if (!StillAsRead(path, reinterpret_cast<HANDLE>(lock), expected)) {
        why = path + " changed while it was being fixed; nothing was written: run quillmet-check --fix again";
    } else if (!MoveFileExA(oldCopy.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
               !ReplaceFileA(path.c_str(), newFile.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        why = "cannot replace " + path + " (" + ErrorText(GetLastError()) + ")";
    } else {
        return true;
    }
    DeleteFileA(oldCopy.c_str());
    DeleteFileA(newFile.c_str());
    return false;
}
