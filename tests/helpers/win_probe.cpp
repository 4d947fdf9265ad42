// Asks the Windows platform itself, under Wine, what our POSIX layer must
// agree with. Reads a list of hex-encoded, tab-separated requests and prints
// one hex-encoded answer a line:
//   win_probe profile LIST   requests "path section key": the value that
//                            GetPrivateProfileStringA reads (260-byte buffer)
//   win_probe spawn LIST     requests "commandline": CreateProcessA starts it,
//                            waits, and answers "ok PID" or "failed"
//   win_probe argv LIST      the same, each start with QUILLMET_RECORD_NAME
//                            set to its line number from 0, so that a
//                            recorder names its record after the request
//   win_probe version LIST   requests "path": the file's FileVersion and
//                            ProductVersion strings and its fixed version,
//                            as GetFileVersionInfoA reads them
//   win_probe hold LIST      requests "path release how": opens the file only
//                            to read it, as any reader may, and with how
//                            "lock" locks every byte it may ever have, with
//                            "deny" shares it with readers alone; answers
//                            "held", and holds it until the file release
//                            exists (five minutes at most); then answers
//                            "released"
// After LIST, "MILLISECONDS FLOOR" bound a run in time: once MILLISECONDS
// have passed, it stops after at least FLOOR answers.
#include <windows.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hex.h"

namespace {

std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else if (c != '\r')
            fields.back() += c;
    }
    for (std::string &field : fields) field = FromHex(field);
    return fields;
}

// "FileVersion ProductVersion a.b.c.d" of a file, or "none".
std::string VersionOf(const std::string &path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> data(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "none";
    std::string out;
    for (const char *name : {"FileVersion", "ProductVersion"}) {
        char *text = nullptr;
        UINT length = 0;
        std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        out += VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void **>(&text), &length) && text ? text : "?";
        out += " ";
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr) return out + "?";
    char numbers[64];
    snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
             fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    return out + numbers;
}

std::string Answer(const std::string &mode, const std::vector<std::string> &f) {
    if (mode == "profile" && f.size() == 3) {
        char value[260];
        GetPrivateProfileStringA(f[1].c_str(), f[2].c_str(), nullptr, value, sizeof value, f[0].c_str());
        return ToHex(value);
    }
    if ((mode == "spawn" || mode == "argv") && f.size() == 1) {
        static int sequence = 0;
        if (mode == "argv") SetEnvironmentVariableA("QUILLMET_RECORD_NAME", std::to_string(sequence++).c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info;
        // Among thousands of starts under Wine one fails now and then for no
        // reason of its own: one more try tells that from a line that fails.
        bool started = false;
        for (int attempt = 0; attempt < 2 && !started; ++attempt) {
            std::string line = f[0];  // CreateProcessA may write into it
            if (attempt > 0) Sleep(200);
            started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
        }
        if (!started) return ToHex("failed " + std::to_string(GetLastError()));
        WaitForSingleObject(info.hProcess, 30000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return ToHex("ok " + std::to_string(info.dwProcessId));
    }
    if (mode == "version" && f.size() == 1) return ToHex(VersionOf(f[0]));
    if (mode == "hold" && f.size() == 3) {
        const bool lock = f[2] == "lock";
        HANDLE file =
            CreateFileA(f[0].c_str(), GENERIC_READ, lock ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED all{};
        if (file == INVALID_HANDLE_VALUE || (lock && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &all)))
            return ToHex("failed " + std::to_string(GetLastError()));
        printf("%s\n", ToHex("held").c_str());
        fflush(stdout);
        for (int waited = 0; waited < 300000 && GetFileAttributesA(f[1].c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) Sleep(50);
        CloseHandle(file);
        return ToHex("released");
    }
    return ToHex("bad request");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) return 2;
    const ULONGLONG budget = argc == 5 ? strtoull(argv[3], nullptr, 10) : 0;
    const unsigned long least = argc == 5 ? strtoul(argv[4], nullptr, 10) : 0;
    FILE *list = fopen(argv[2], "rb");
    if (list == nullptr) {
        fprintf(stderr, "win_probe: cannot open %s: %s\n", argv[2], strerror(errno));
        return 2;
    }
    const ULONGLONG start = GetTickCount64();
    char buffer[65536];
    for (unsigned long answered = 0; fgets(buffer, sizeof buffer, list); ++answered) {
        if (budget > 0 && answered >= least && GetTickCount64() - start >= budget) break;
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // One line an answer, out at once: a run cut short keeps what it found.
        printf("%s\n", Answer(argv[1], Fields(line)).c_str());
        fflush(stdout);
    }
    fclose(list);
    return 0;
}
