#include <windows.h>

#include <cstdlib>

#include "check_platform.h"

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

std::string ScriptProblem(const std::string &, std::string &) { return ""; }

bool AdoptMonitor(const std::string &, std::string &why) {
    why = "--monitor reads a process's environment on Linux only; on Windows, run the check as the monitor's account";
    return false;
}

bool ReplaceFileKeepingBackup(const std::string &path, const std::string &text, const std::string &backup,
                              std::string &why) {
    const std::string temporary = path + ".new";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && FlushFileBuffers(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    ok = ok && CopyFileA(path.c_str(), backup.c_str(), FALSE) && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        DeleteFileA(temporary.c_str());
        why = "cannot write " + path + " or its backup " + backup;
    }
    return ok;
}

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
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}
