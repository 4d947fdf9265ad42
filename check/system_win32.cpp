// The checker on Windows, one concern: the system's other answers.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "check_system.h"
#include "platform_process.h"

const Target kTarget = Target::kWindows;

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

bool ProcessRunning(const std::string &) { return false; }

std::string ProcessName(const std::string &) { return ""; }

std::string OwnerOf(const std::string &) { return ""; }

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

std::string SystemTextToUtf8(const std::string &text) {
    if (text.empty()) return text;
    const int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0) return text;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], count);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return text;
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, &out[0], size, nullptr, nullptr);
    return out;
}

bool StandardOutputIsTerminal() { return false; }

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

// No monitor of Windows includes files by pattern.
std::vector<std::string> MatchingPaths(const std::string &) { return {}; }

namespace {

// The entries of one block that ReadEventLogA filled (size bytes), checked
// against its bounds: a record or string that runs past them ends the block.
void TakeEntries(const char *block, DWORD size, size_t most, std::vector<EventLogEntry> &entries) {
    for (DWORD at = 0; entries.size() < most && size - at >= sizeof(EVENTLOGRECORD);) {
        const EVENTLOGRECORD *record = reinterpret_cast<const EVENTLOGRECORD *>(block + at);
        if (record->Length < sizeof(EVENTLOGRECORD) || record->Length > size - at || record->StringOffset > record->Length) return;
        const char *start = block + at, *end = start + record->Length;
        EventLogEntry entry;
        const char *source = start + sizeof(EVENTLOGRECORD);
        entry.source.assign(source, strnlen(source, static_cast<size_t>(end - source)));
        entry.id = record->EventID & 0xFFFF;
        entry.type = record->EventType;
        entry.time = record->TimeGenerated;
        const char *text = start + record->StringOffset;
        for (WORD i = 0; i < record->NumStrings && text < end; ++i) {
            const size_t length = strnlen(text, static_cast<size_t>(end - text));
            entry.strings.emplace_back(text, length);
            text += length + 1;
        }
        entries.push_back(entry);
        at += record->Length;
    }
}

}  // namespace

bool ReadApplicationLog(size_t most, std::vector<EventLogEntry> &entries, std::string &why) {
    HANDLE log = OpenEventLogA(nullptr, "Application");
    if (log == nullptr) {
        why = "the Application event log cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::vector<char> block(64 * 1024);
    DWORD read = 0, needed = 0;
    while (entries.size() < most) {
        if (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, block.data(), static_cast<DWORD>(block.size()), &read,
                          &needed)) {
            TakeEntries(block.data(), read, most, entries);
        } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > block.size() && needed <= 1024 * 1024) {
            block.resize(needed);
        } else {
            break;  // ERROR_HANDLE_EOF: every entry was read
        }
    }
    CloseEventLog(log);
    return true;
}
