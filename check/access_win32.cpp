// The checker on Windows, one concern: the judged account's access. Who may
// change a file is read from its security descriptor, as Windows grants it:
// the DACL's entries for every account but the judged one, SYSTEM,
// Administrators and TrustedInstaller.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "access_win32.h"
#include "check_access.h"
#include "platform_lock.h"
#include "platform_process.h"
#include "launcher_types.h"
#include "text_tools.h"

namespace {

const char kSystemSid[] = "S-1-5-18";
const char kAdministratorsSid[] = "S-1-5-32-544";
const char kUsersSid[] = "S-1-5-32-545";
const char kTrustedInstallerSid[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The service accounts a monitor is run as, by the names sc.exe and the
// Services console use; any other name is asked of LookupAccountNameA.
const struct {
    const char *name, *sid;
} kServiceAccounts[] = {
    {"SYSTEM", kSystemSid},         {"LocalSystem", kSystemSid},     {"NT AUTHORITY\\SYSTEM", kSystemSid},
    {"LocalService", "S-1-5-19"},   {"LOCAL SERVICE", "S-1-5-19"},   {"NT AUTHORITY\\LOCAL SERVICE", "S-1-5-19"},
    {"NetworkService", "S-1-5-20"}, {"NETWORK SERVICE", "S-1-5-20"}, {"NT AUTHORITY\\NETWORK SERVICE", "S-1-5-20"},
};

// What changes what a file holds, or lets its holder take it away or give
// itself that right; for a folder, what replaces or adds what is in it.
const DWORD kFileChange = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;
const DWORD kFolderChange = FILE_ADD_FILE | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

std::string SidText(PSID sid) {
    char *text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "";
    std::string out = text;
    LocalFree(text);
    return out;
}

// The account's name as Windows shows it ("NT AUTHORITY\\Authenticated
// Users"), else its SID.
std::string SidName(const std::string &sidText) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(sidText.c_str(), &sid)) return sidText;
    char name[256], domain[256];
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    SID_NAME_USE use;
    const bool found = LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use);
    LocalFree(sid);
    if (!found) return sidText;
    return domain[0] ? std::string(domain) + "\\" + name : std::string(name);
}

// The SIDs of this process's token: its user, and its enabled groups that
// are no deny-only ones.
std::vector<std::string> OwnSids() {
    std::vector<std::string> sids;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    std::vector<char> buffer(8192);
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer.data(), buffer.size(), &size)) {
        sids.push_back(SidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid));
    }
    if (GetTokenInformation(token, TokenGroups, buffer.data(), buffer.size(), &size)) {
        const TOKEN_GROUPS *groups = reinterpret_cast<TOKEN_GROUPS *>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if ((groups->Groups[i].Attributes & SE_GROUP_ENABLED) && !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY))
                sids.push_back(SidText(groups->Groups[i].Sid));
        }
    }
    CloseHandle(token);
    return sids;
}

// Whom the checks judge as, and whom they trust besides.
struct Judged {
    Account account;
    std::string sid;      // empty: this process's own account
    bool chosen = false;  // by --user
};

Judged &State() {
    static Judged judged = [] {
        Judged j;
        j.account.kernel = true;
        j.account.access = "the files' security descriptors, as Windows grants access to the judged account";
        return j;
    }();
    return judged;
}

std::string JudgedSid() {
    const Judged &j = State();
    if (!j.sid.empty()) return j.sid;
    const std::vector<std::string> own = OwnSids();
    return own.empty() ? "" : own.front();
}

// SYSTEM, Administrators, TrustedInstaller and the judged account may
// change what the judged account runs; so may this process's account when
// it is an administrator, who may take any file anyway.
std::vector<std::string> TrustedSids() {
    std::vector<std::string> trusted = {kSystemSid, kAdministratorsSid, kTrustedInstallerSid, JudgedSid()};
    const std::vector<std::string> own = OwnSids();
    for (const std::string &sid : own) {
        if (sid == kAdministratorsSid && !own.empty()) trusted.push_back(own.front());
    }
    return trusted;
}

bool IsFolder(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder that holds path, "" at a drive's or share's root.
std::string ParentOf(const std::string &path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 == path.size()) return "";
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    if (path.rfind("\\\\", 0) == 0 && std::count(path.begin(), path.end(), '\\') <= 3) return "";
    return path.substr(0, slash);
}

// icacls for one place: only SYSTEM, Administrators and the judged account
// may change it, Users read and run it, and every other account's grant
// goes, inherited or not. cmd.exe runs it, so the path is quoted.
std::string IcaclsFix(const std::string &path, bool folder, const std::vector<Changer> &changers) {
    const std::string inherit = folder ? "(OI)(CI)" : "";
    const std::string judged = JudgedSid();
    std::string grants = " *" + std::string(kAdministratorsSid) + ":" + inherit + "F *" + kSystemSid + ":" + inherit + "F";
    // The judged account keeps the writes it needs (its LOG, its stamp): its
    // own changes are no one else's.
    if (!judged.empty() && judged != kSystemSid && judged != kAdministratorsSid) grants += " *" + judged + ":" + inherit + "M";
    grants += " *" + std::string(kUsersSid) + ":" + inherit + "RX";
    std::string removes, command;
    const std::string word = ShellWord(path);
    for (const Changer &c : changers) {
        // An owner may grant itself again whatever is taken.
        if (c.owner && command.empty()) command = "icacls " + word + " /setowner *" + kAdministratorsSid + " && ";
        if (c.sid != kUsersSid && removes.find(" *" + c.sid) == std::string::npos) removes += " *" + c.sid;
    }
    if (!removes.empty()) command += "icacls " + word + " /remove:g" + removes + " && ";
    return command + "icacls " + word + " /inheritance:r /grant:r" + grants;
}

// Who may change each place OthersMayChange named, in words.
std::map<std::string, std::string> &WhoChanges() {
    static std::map<std::string, std::string> who;
    return who;
}

// What those who may change the place are, in words.
std::string ChangersText(const std::vector<Changer> &changers) {
    std::string text;
    for (size_t i = 0; i < changers.size(); ++i) text += (i == 0 ? "" : i + 1 == changers.size() ? " and " : ", ") + changers[i].name;
    return text;
}

}  // namespace

std::vector<Changer> ChangersOf(void *descriptor, bool folder, const std::vector<std::string> &trusted) {
    std::vector<Changer> changers;
    const auto isTrusted = [&trusted](const std::string &sid) {
        return std::find(trusted.begin(), trusted.end(), sid) != trusted.end() || sid == "S-1-3-0" || sid == "S-1-3-1";
    };
    const DWORD change = folder ? kFolderChange : kFileChange;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // The owner may always rewrite the DACL.
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner != nullptr) {
        const std::string sid = SidText(owner);
        if (!sid.empty() && !isTrusted(sid)) changers.push_back({sid, SidName(sid) + " (its owner)", WRITE_DAC, true});
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return changers;
    // No DACL at all grants everyone everything.
    if (!present || dacl == nullptr) {
        changers.push_back({"S-1-1-0", SidName("S-1-1-0"), change, false});
        return changers;
    }
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    std::vector<std::pair<std::string, DWORD>> denied;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&header))) continue;
        // An entry only for what is made inside applies to nothing here.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
        ACCESS_ALLOWED_ACE *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        DWORD mask = ace->Mask;
        MapGenericMask(&mask, &mapping);
        const std::string sid = SidText(&ace->SidStart);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            denied.emplace_back(sid, mask);
            continue;
        }
        // Entries are read in order: what an earlier one denied that
        // account, or everyone, it does not get.
        for (const auto &[who, bits] : denied) {
            if (who == sid || who == "S-1-1-0") mask &= ~bits;
        }
        if (!(mask & change) || isTrusted(sid)) continue;
        auto known = std::find_if(changers.begin(), changers.end(), [&sid](const Changer &c) { return c.sid == sid; });
        if (known != changers.end())
            known->rights |= mask & change;
        else
            changers.push_back({sid, SidName(sid), mask & change, false});
    }
    return changers;
}

unsigned long ChangeRights(bool folder) { return folder ? kFolderChange : kFileChange; }

FileKind KindOf(const std::string &path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder : FileKind::kRegular;
}

bool IsExecutable(const std::string &) { return true; }

bool OthersMayChange(const std::string &path, std::string &what, std::string &fix) {
    what.clear();
    fix.clear();
    const std::vector<std::string> trusted = TrustedSids();
    for (std::string at = RealPath(path); !at.empty(); at = ParentOf(at)) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        if (GetNamedSecurityInfoA(at.c_str(), SE_FILE_OBJECT, asked, nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
            continue;
        const bool folder = IsFolder(at);
        const std::vector<Changer> changers = ChangersOf(descriptor, folder, trusted);
        LocalFree(descriptor);
        if (changers.empty()) continue;
        what = at;
        fix = IcaclsFix(at, folder, changers);
        WhoChanges()[at] = ChangersText(changers);
        return true;
    }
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

namespace {

bool EndsWith(const std::string &path, const char *tail) {
    const size_t n = strlen(tail);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower(static_cast<unsigned char>(path[path.size() - n + i])) != tail[i]) return false;
    }
    return true;
}

// Scripts that Windows runs through a host program, and the host's words
// that start one.
const struct {
    const char *extension, *host, *options;
} kScriptHosts[] = {
    {".ps1", "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", "-NoProfile -NonInteractive -File"},
    {".vbs", "C:\\Windows\\System32\\wscript.exe", "//B //NoLogo"},
    {".vbe", "C:\\Windows\\System32\\wscript.exe", "//B //NoLogo"},
    {".js", "C:\\Windows\\System32\\wscript.exe", "//B //NoLogo"},
    {".jse", "C:\\Windows\\System32\\wscript.exe", "//B //NoLogo"},
    {".wsf", "C:\\Windows\\System32\\wscript.exe", "//B //NoLogo"},
};

// Whether the file begins as a Windows program does ("MZ").
bool LooksLikeProgram(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;  // what cannot be read is the start's to judge
    char head[2] = {0, 0};
    DWORD read = 0;
    const bool ok = ReadFile(file, head, sizeof head, &read, nullptr) && read == 2;
    CloseHandle(file);
    return !ok || (head[0] == 'M' && head[1] == 'Z');
}

}  // namespace

std::string ScriptProblem(const std::string &path, std::string &, std::string &advice) {
    // CreateProcessA starts cmd.exe for a batch file, and nothing else that
    // is no program: the launcher records the start as not executable.
    if (IsBatchName(path) || LooksLikeProgram(path)) return "";
    advice = "start the program that runs it, with the script as its argument";
    for (const auto &script : kScriptHosts) {
        if (!EndsWith(path, script.extension)) continue;
        const std::string word = path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
        advice = std::string("write PROCESS=") + script.host + " and ARGS=" + script.options + " " + word +
                 " (then the script's own arguments): Windows runs a " + script.extension + " file only through that program";
        break;
    }
    return std::string(kReasonNotExecutable) + ": it is no Windows program (Windows says \"bad EXE format\")";
}

std::string ChildOfAnotherAccount(const std::string &) { return ""; }

bool AdoptMonitor(const std::string &, std::string &why) {
    why = "--monitor reads a process's environment on Linux only; on Windows, run the check as the monitor's account";
    return false;
}

// Windows searches its own folders; a service's PATH is the machine's.
const char kStandardPath[] = "";

std::string FindInStandardFolders(const std::string &) { return ""; }

void UseStandardPath() {}

const Account &JudgingAccount() { return State().account; }

namespace {

// The SID that a name or SID given to --user stands for; empty when none.
std::string SidOfAccount(const std::string &name, std::string &shown) {
    shown = name;
    PSID sid = nullptr;
    if (name.rfind("S-1-", 0) == 0 && ConvertStringSidToSidA(name.c_str(), &sid)) {
        LocalFree(sid);
        shown = SidName(name);
        return name;
    }
    for (const auto &account : kServiceAccounts) {
        if (_stricmp(account.name, name.c_str()) == 0) {
            shown = SidName(account.sid);
            return account.sid;
        }
    }
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    char domain[256];
    DWORD size = sizeof buffer, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountNameA(nullptr, name.c_str(), buffer, &size, domain, &domainSize, &use)) return "";
    shown = SidName(SidText(buffer));
    return SidText(buffer);
}

void Judge(const std::string &sid, const std::string &name, bool chosen) {
    Judged &j = State();
    j.sid = sid;
    j.chosen = chosen;
    j.account.other = chosen;
    j.account.user = name;
    j.account.sid = sid;
}

// Whether path lies in a Program Files folder of this machine, where an
// installed launcher lies and a service starts it.
bool IsUnderProgramFiles(const std::string &path) {
    for (const char *variable : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const char *folder = getenv(variable);
        if (folder == nullptr || folder[0] == '\0') continue;
        const std::string prefix = std::string(folder) + "\\";
        if (path.size() > prefix.size() && _strnicmp(path.c_str(), prefix.c_str(), prefix.size()) == 0) return true;
    }
    return false;
}

}  // namespace

// The monitors' files name Linux accounts: no account of Windows is read there.
bool AccountNamed(const std::string &, Account &, std::string &why) {
    why = "accounts are named on Linux only";
    return false;
}

bool AdoptUser(const std::string &name, std::string &why) {
    std::string shown;
    const std::string sid = SidOfAccount(name, shown);
    if (sid.empty()) {
        why = "no account " + name + " is known to Windows: give its name, DOMAIN\\name, or its SID (SYSTEM is S-1-5-18)";
        return false;
    }
    Judge(sid, shown, true);
    return true;
}

// Windows decides access by the files' security descriptors: this account's
// own view is the only one judged.
std::string AccountBlocked(const std::string &, const std::string &, std::string &) { return ""; }

std::string JudgedAs() {
    const Judged &j = State();
    if (j.sid.empty()) return "this account, with its PATH and folder";
    return j.account.user + " (" + j.sid + ")" + (j.chosen ? "" : ", the account a service runs an installed launcher as") +
           ", with this account's PATH and folder";
}

std::string WhoMayChange(const std::string &place) {
    auto found = WhoChanges().find(place);
    return found == WhoChanges().end() ? "" : found->second;
}

bool FindProgramAsJudged(const std::string &name, std::string &path) {
    char found[kLongPathSize];
    if (!PlatformFindProgram(name.c_str(), found, sizeof found)) return false;
    path = found;
    return true;
}

// Windows looks in the folder of the program that starts: this one's, which
// lies beside the launcher it is shipped with.
// The configuration of an installed launcher is judged as SYSTEM unless
// --user names another account.
void FindProgramsBeside(const std::string &launcherFolder) {
    if (State().chosen) return;
    if (!launcherFolder.empty() && IsUnderProgramFiles(RealPath(launcherFolder)))
        Judge(kSystemSid, SidName(kSystemSid), false);
    else
        Judge("", "", false);
}

std::string ExecRefusedAt(const std::string &) { return ""; }

// Windows grants change by security descriptors, not by owners.
std::vector<std::pair<std::string, std::string>> ForeignOwners(const std::string &) { return {}; }

std::string InterpreterOf(const std::string &path) {
    if (!IsBatchName(path)) return "";
    // What CreateProcessA starts for a batch file.
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) + "\\cmd.exe" : "";
}

// No other account's view is taken on Windows: the file as this process reads it.
bool ReadAsJudged(const std::string &path, std::string &text) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return static_cast<bool>(file);
}

bool OthersMayMakeNames(const std::string &) { return false; }

// once-per's own look at its stamp: this account's view is Windows' answer.
bool StampTimeAsJudged(const std::string &path, long long &seconds) { return PlatformStampTime(path.c_str(), &seconds); }

bool OthersMayOpen(const std::string &) { return false; }

bool WritesThroughGroupOrOthers(const std::string &) { return false; }

std::string CommandTakesAway(const std::string &, const Account &, const std::vector<std::string> &, std::string &,
                             const std::vector<std::string> &) {
    return "";
}

bool IsInHomeFolder(const std::string &) { return false; }
