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
//   win_probe dacl LIST      requests "sddl folder": the SIDs the checker finds may
//                            change a file ("folder" 0) or folder ("1") with that
//                            security descriptor, SYSTEM, Administrators and
//                            TrustedInstaller trusted, then after "|" "change" or "none": what
//                            AccessCheck grants, of the same rights asked one by
//                            one, to a token of this process's with only
//                            Everyone, LOCAL, INTERACTIVE, Authenticated Users
//                            and Users enabled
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

#include <sddl.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access_win32.h"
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

// This process's token for AccessCheck with every SID but those of anyone
// signed in made deny-only; null when it cannot be had.
HANDLE TokenOfOthers() {
    static const char *const kept[] = {"S-1-1-0", "S-1-2-0", "S-1-5-4", "S-1-5-11", "S-1-5-32-545"};
    HANDLE own = nullptr, restricted = nullptr, impersonation = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return nullptr;
    std::vector<char> buffer(8192), user(1024);
    DWORD size = 0;
    std::vector<SID_AND_ATTRIBUTES> disabled;
    if (GetTokenInformation(own, TokenUser, user.data(), user.size(), &size))
        disabled.push_back({reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, 0});
    if (GetTokenInformation(own, TokenGroups, buffer.data(), buffer.size(), &size)) {
        const TOKEN_GROUPS *groups = reinterpret_cast<TOKEN_GROUPS *>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            char *text = nullptr;
            if (!ConvertSidToStringSidA(groups->Groups[i].Sid, &text)) continue;
            bool keep = false;
            for (const char *sid : kept) keep = keep || strcmp(sid, text) == 0;
            LocalFree(text);
            if (!keep) disabled.push_back({groups->Groups[i].Sid, 0});
        }
    }
    const bool made =
        CreateRestrictedToken(own, 0, static_cast<DWORD>(disabled.size()), disabled.data(), 0, nullptr, 0, nullptr, &restricted) &&
        DuplicateToken(restricted, SecurityImpersonation, &impersonation);
    CloseHandle(own);
    if (restricted) CloseHandle(restricted);
    return made ? impersonation : nullptr;
}

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::string DaclVerdict(const std::string &sddl, bool folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return "bad sddl " + std::to_string(GetLastError());
    std::string out;
    for (const Changer &c : ChangersOf(descriptor, folder, {"S-1-5-18", "S-1-5-32-544", kTrustedInstaller}))
        out += (out.empty() ? "" : ",") + c.sid;
    static HANDLE token = TokenOfOthers();
    if (token == nullptr) return out + "|no token " + std::to_string(GetLastError());
    // Each right asked for alone, as a program that opens the file for it
    // asks: the DACL's entries in order, until one grants or denies it.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    bool change = false;
    for (DWORD right = 1; right != 0; right <<= 1) {
        if (!(ChangeRights(folder) & right)) continue;
        PRIVILEGE_SET privileges;
        DWORD privilegesSize = sizeof privileges, granted = 0;
        BOOL status = FALSE;
        if (!AccessCheck(descriptor, token, right, &mapping, &privileges, &privilegesSize, &granted, &status))
            return out + "|no access check " + std::to_string(GetLastError());
        change = change || status;
    }
    out += change ? "|change" : "|none";
    LocalFree(descriptor);
    return out;
}

std::string Answer(const std::string &mode, const std::vector<std::string> &f) {
    if (mode == "dacl" && f.size() == 2) return ToHex(DaclVerdict(f[0], f[1] == "1"));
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
