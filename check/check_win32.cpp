#include <windows.h>

#include <cstdlib>

#include "check_platform.h"
#include "platform.h"
#include "launcher_types.h"

const Target kTarget = Target::kWindows;

FileKind KindOf(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder : FileKind::kRegular;
}

bool IsExecutable(const std::string &) { return true; }

bool OthersMayChange(const std::string &, std::string &what, std::string &fix) {
    what.clear();
    fix.clear();
    return false;
}

std::string RealPath(const std::string &path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : path;
}

// cmd.exe: double quotes group; a path holds no double quote.
std::string ShellWord(const std::string &text) {
    return text.find_first_of(" \t&()^;,=%!") == std::string::npos && !text.empty() ? text : "\"" + text + "\"";
}

std::string LogProblem(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a link, and the launcher never writes through a link";
        return (attributes & FILE_ATTRIBUTE_READONLY) ? "it is read-only" : "";
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return "it is not a full path: it is taken from the folder the monitor starts quillmet in";
    const std::string folder = path.substr(0, slash);
    DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return "its folder " + folder + " does not exist, and the launcher never makes it";
    }
    return "";
}

// CreateProcessA with no application name: a quoted name is the text
// between the quotes; an unquoted one is tried at every blank, shortest
// first, and then whole.
std::vector<std::string> ProgramCandidates(const std::string &commandLine) {
    if (!commandLine.empty() && commandLine[0] == '"') {
        size_t close = commandLine.find('"', 1);
        return {commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1)};
    }
    std::vector<std::string> candidates;
    for (size_t at = 0; at <= commandLine.size(); ++at) {
        if (at < commandLine.size() && commandLine[at] != ' ' && commandLine[at] != '\t') continue;
        std::string prefix = commandLine.substr(0, at);
        if (!prefix.empty() && prefix.back() != ' ' && prefix.back() != '\t') candidates.push_back(prefix);
    }
    return candidates;
}

std::string SearchedPlaces(const std::string &program) {
    const bool drive = program.size() >= 3 && program[1] == ':' && (program[2] == '\\' || program[2] == '/');
    if (drive || program.rfind("\\\\", 0) == 0) return "at that path";
    if (program.find('\\') != std::string::npos || program.find('/') != std::string::npos) {
        return "relative to the folder quillmet is started in";
    }
    const char *path = getenv("PATH");
    return std::string("beside the launcher, in the current folder, the system folders and on PATH: ") + (path ? path : "");
}

std::string ScriptProblem(const std::string &, std::string &, std::string &) { return ""; }

std::string ChildOfAnotherAccount(const std::string &) { return ""; }

bool ProcessRunning(const std::string &) { return false; }

std::string ProcessName(const std::string &) { return ""; }

std::string OwnerOf(const std::string &) { return ""; }

bool AdoptMonitor(const std::string &, std::string &why) {
    why = "--monitor reads a process's environment on Linux only; on Windows, run the check as the monitor's account";
    return false;
}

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

bool ReadJournal(const std::string &, unsigned, std::string &) { return false; }

bool DecodeWideText(const std::string &text, std::string &out) {
    size_t skip = text.compare(0, 2, "\xFF\xFE") == 0 ? 2 : 0;
    const int count = static_cast<int>((text.size() - skip) / 2);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    for (int i = 0; i < count; ++i) {
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[skip + 2 * i]) |
                                       (static_cast<unsigned char>(text[skip + 2 * i + 1]) << 8));
    }
    int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), count, &out[0], size, nullptr, nullptr);
    return true;
}

bool StandardOutputIsTerminal() { return false; }

// Windows searches its own folders; a service's PATH is the machine's.
const char kStandardPath[] = "";

std::string FindInStandardFolders(const std::string &) { return ""; }

void UseStandardPath() {}

const Account &JudgingAccount() {
    static Account own;
    own.kernel = true;
    own.access = "judged by Windows as this account";
    return own;
}

bool AdoptUser(const std::string &, std::string &why) {
    why = "--user judges as another account on Linux only; on Windows, run the check as the monitor's account";
    return false;
}

// Windows decides access by the files' security descriptors: this account's
// own view is the only one judged.
std::string AccountBlocked(const std::string &, const std::string &, std::string &) { return ""; }

std::string JudgedAs() { return "this account, with its PATH and folder"; }

bool FindProgramAsJudged(const std::string &name, std::string &path) {
    char found[kLongPathSize];
    if (!PlatformFindProgram(name.c_str(), found, sizeof found)) return false;
    path = found;
    return true;
}

std::string ExecRefusedAt(const std::string &) { return ""; }

// Windows grants change by security descriptors, not by owners.
std::vector<std::pair<std::string, std::string>> ForeignOwners(const std::string &) { return {}; }

std::string InterpreterOf(const std::string &) { return ""; }

bool OthersMayMakeNames(const std::string &) { return false; }

bool StampTimeAsJudged(const std::string &, long long &) { return false; }

bool OthersMayOpen(const std::string &) { return false; }

bool WritesThroughGroupOrOthers(const std::string &) { return false; }

std::string CommandTakesAway(const std::string &, const Account &, const std::vector<std::string> &, std::string &) { return ""; }

bool IsInHomeFolder(const std::string &) { return false; }

std::string SystemLogProblem(const std::string &) { return "Windows has no system log of this kind, so nothing is recorded"; }

std::FILE *OpenRegularFile(const std::string &path) {
    // A link (a reparse point) or a folder is not read.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return nullptr;
    return std::fopen(path.c_str(), "rb");
}

long long FileSize(std::FILE *file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
    return _ftelli64(file);
}

bool ReadAt(std::FILE *file, long long offset, char *out, size_t size) {
    return _fseeki64(file, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
}

int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process == nullptr) return -1;
    DWORD waited = WaitForSingleObject(process, seconds * 1000);
    DWORD code = 0;
    int result = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) ? 1 : (waited == WAIT_TIMEOUT ? 0 : -1);
    exitStatus = static_cast<int>(code);
    CloseHandle(process);
    return result;
}

std::string ErrorText(unsigned long error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}
