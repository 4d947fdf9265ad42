// The checker on Windows, one concern: the judged account's access. Windows
// judges as this account alone; what POSIX looks for here is not looked at.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "check_access.h"
#include "platform_process.h"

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

std::string ScriptProblem(const std::string &, std::string &, std::string &) { return ""; }

std::string ChildOfAnotherAccount(const std::string &) { return ""; }

bool AdoptMonitor(const std::string &, std::string &why) {
    why = "--monitor reads a process's environment on Linux only; on Windows, run the check as the monitor's account";
    return false;
}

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

// Windows looks in the folder of the program that starts: this one's, which
// lies beside the launcher it is shipped with.
void FindProgramsBeside(const std::string &) {}

std::string ExecRefusedAt(const std::string &) { return ""; }

// Windows grants change by security descriptors, not by owners.
std::vector<std::pair<std::string, std::string>> ForeignOwners(const std::string &) { return {}; }

std::string InterpreterOf(const std::string &) { return ""; }

// No other account's view is taken on Windows: the file as this process reads it.
bool ReadAsJudged(const std::string &path, std::string &text) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return static_cast<bool>(file);
}

bool OthersMayMakeNames(const std::string &) { return false; }

bool StampTimeAsJudged(const std::string &, long long &) { return false; }

bool OthersMayOpen(const std::string &) { return false; }

bool WritesThroughGroupOrOthers(const std::string &) { return false; }

std::string CommandTakesAway(const std::string &, const Account &, const std::vector<std::string> &, std::string &) { return ""; }

bool IsInHomeFolder(const std::string &) { return false; }
