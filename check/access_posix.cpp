// The checker on POSIX, one concern: the questions the checks ask of the
// judged account's access - what it may read, write and run, what others
// may change on its way, and the commands that mend it. The kernel answers
// them as that account (judge_posix.cpp), the model of modes and access
// control lists where it cannot (access_model_posix.cpp).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "access_shared_posix.h"
#include "check_access.h"
#include "platform_process.h"

FileKind KindOf(const std::string &path) {
    struct stat info;
    if (!StatAs(path, true, info)) return FileKind::kMissing;
    if (S_ISREG(info.st_mode)) return FileKind::kRegular;
    return S_ISDIR(info.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool IsExecutable(const std::string &path) {
    std::string fix;
    return AccountBlocked(path, "X", fix).empty();
}

namespace {

std::string g_launcherFolder;

// A file at path the launcher would take for a program: a regular file
// the account may run, as the judged account sees it.
bool IsProgramAsJudged(const std::string &path) { return KindOf(path) == FileKind::kRegular && IsExecutable(path); }

// The program name in the first absolute folder of search (a PATH) that
// holds one; empty when none does.
std::string FindInFolders(const std::string &search, const std::string &name) {
    for (size_t at = 0; at <= search.size();) {
        size_t end = search.find(':', at);
        if (end == std::string::npos) end = search.size();
        const std::string folder = search.substr(at, end - at);
        if (!folder.empty() && folder[0] == '/' && IsProgramAsJudged(folder + "/" + name)) return folder + "/" + name;
        at = end + 1;
    }
    return "";
}

// A bare name as the launcher in g_launcherFolder looks for it: beside
// itself, then in the absolute folders of the account's PATH.
bool FindBesideLauncher(const std::string &name, std::string &path) {
    // The launcher's folder on its own: its name may hold a colon.
    const std::string &search = JudgingAccount().path;
    path = IsProgramAsJudged(g_launcherFolder + "/" + name) ? g_launcherFolder + "/" + name
                                                            : FindInFolders(search == "(none)" ? "/bin:/usr/bin" : search, name);
    return !path.empty();
}

}  // namespace

void FindProgramsBeside(const std::string &launcherFolder) { g_launcherFolder = launcherFolder; }

bool FindProgramAsJudged(const std::string &name, std::string &path) {
    // Not beside this program: the launcher that reads the file looks beside itself.
    if (!g_launcherFolder.empty() && !name.empty() && name.find('/') == std::string::npos) return FindBesideLauncher(name, path);
    if (AskingTheKernel()) {
        const KernelAnswer a = Ask(kAskFind, 0, name);
        path = a.found;
        return a.error == 0;
    }
    char found[kLongPathSize];
    if (!PlatformFindProgram(name.c_str(), found, sizeof found)) return false;
    path = found;
    return true;
}

std::string ExecRefusedAt(const std::string &path) {
    if (!AskingTheKernel()) return "";
    const KernelAnswer a = Ask(kAskAccess, X_OK, path);
    return a.error != 0 && a.noexec ? path + " lies on a file system mounted noexec, where nothing may be run" : "";
}

std::string RealPath(const std::string &path) { return ResolvedPath(path); }

namespace {

// RealPath as the judged account finds it, in its mounts.
std::string RealPathAsJudged(const std::string &path) {
    if (!AskingTheKernel()) return ResolvedPath(path);
    const KernelAnswer a = Ask(kAskReal, 0, path);
    return a.error == 0 || a.error == EACCES ? std::string(a.found) : path;
}

}  // namespace

std::string ShellWord(const std::string &text) {
    bool plain = !text.empty() &&
                 text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:=@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

namespace {

// Group or others may write it; a group of root alone is root, and a
// folder's sticky bit keeps others from replacing what is in it.
bool WritableByOthers(const struct stat &info) {
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) return false;
    return (info.st_mode & S_IWOTH) || ((info.st_mode & S_IWGRP) && info.st_gid != 0);
}

}  // namespace

// The modes say who may write; the warnings name the group and others.
std::string WhoMayChange(const std::string &) { return ""; }

bool OthersMayChange(const std::string &path, std::string &what, std::string &fix) {
    for (std::string at = path; !at.empty();) {
        struct stat info;
        if (StatAs(at, false, info) && !S_ISLNK(info.st_mode) && WritableByOthers(info)) {
            what = at;
            fix = "chmod go-w " + ShellWord(at);
            return true;
        }
        size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || at == "/") break;
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    return false;
}

namespace {

// The first folder on the way to path that is a link, or empty.
std::string LinkOnTheWay(const std::string &path) {
    struct stat info;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (StatAs(folder, false, info) && S_ISLNK(info.st_mode)) return folder;
    }
    return "";
}

std::string OwnerName(unsigned uid) {
    const passwd *entry = getpwuid(uid);
    return entry ? std::string(entry->pw_name) + " (uid " + std::to_string(uid) + ")" : "uid " + std::to_string(uid);
}

// The first folder on the way to path that belongs to another account than
// root and the judged one, in words: the launcher writes no record below
// it, as that account could move the log away and forge one.
std::string ForeignFolderOnTheWay(const std::string &path) {
    struct stat info;
    for (size_t slash = 0; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        if (StatAs(folder, false, info) && S_ISDIR(info.st_mode) && info.st_uid != 0 && info.st_uid != JudgingAccount().uid) {
            return "the folder " + folder + " on its way belongs to " + OwnerName(info.st_uid) + ", neither root nor the account " +
                   AccountName(JudgingAccount()) +
                   " that the launcher runs as, and the launcher never writes below another account's folder";
        }
    }
    return "";
}

}  // namespace

std::string LogProblem(const std::string &path) {
    if (path.empty() || path[0] != '/') return "it is not a full path: it is taken from the folder the monitor starts quillmet in";
    const std::string link = LinkOnTheWay(path);
    if (!link.empty()) return "the folder " + link + " on its way is a link, and the launcher never writes through a link";
    const std::string foreign = ForeignFolderOnTheWay(path);
    if (!foreign.empty()) return foreign;
    struct stat info;
    if (StatAs(path, false, info)) {
        if (S_ISLNK(info.st_mode)) return "it is a link, and the launcher never writes through a link";
        if (!S_ISREG(info.st_mode)) return "it is not a regular file";
        // The launcher writes only its own account's file or root's.
        if (info.st_uid != 0 && info.st_uid != JudgingAccount().uid) {
            return "it belongs to another user, " + OwnerName(info.st_uid) + ", not to root or the account " +
                   AccountName(JudgingAccount()) + " that the launcher runs as, and the launcher never writes another user's file";
        }
        struct stat older;
        if (static_cast<unsigned long>(info.st_size) >= 1024UL * 1024UL && StatAs(path + ".1", false, older) && !S_ISREG(older.st_mode)) {
            return "it has passed 1 MiB and " + path + ".1, which is no regular file, cannot be replaced, so the record has stopped";
        }
        std::string fix;
        return AccountBlocked(path, "W", fix).empty() ? "" : "the account " + AccountName(JudgingAccount()) + " may not write it";
    }
    const std::string folder = path.substr(0, std::max<size_t>(path.find_last_of('/'), 1));
    if (!StatAs(folder, true, info) || !S_ISDIR(info.st_mode))
        return "its folder " + folder + " does not exist, and the launcher never makes it";
    std::string fix;
    return AccountBlocked(folder, "WX", fix).empty()
               ? ""
               : "the account " + AccountName(JudgingAccount()) + " may not make a file in its folder " + folder;
}

const char kStandardPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

void UseStandardPath() { setenv("PATH", kStandardPath, 1); }

std::string JudgedAs() {
    const Account &a = JudgingAccount();
    char folder[4096];
    const char *path = getenv("PATH");
    std::string groups;
    for (unsigned g : a.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    return (a.pid.empty() ? a.other ? std::string("the account ") : std::string("this account ")
                          : "the monitor (process " + a.pid + "), account ") +
           (a.user.empty() ? "" : a.user + " ") + "(uid " + std::to_string(a.uid) + ", gid " + std::to_string(a.gid) +
           (groups.empty() ? "" : ", groups " + groups) + "), PATH " + (path ? path : "(none)") + ", in " +
           (getcwd(folder, sizeof folder) ? folder : "?");
}

std::string FindInStandardFolders(const std::string &name) { return FindInFolders(kStandardPath, name); }

bool IsInHomeFolder(const std::string &path) {
    const std::string real = RealPathAsJudged(path);
    return real.compare(0, 6, "/root/") == 0 || real.compare(0, 6, "/home/") == 0;
}

std::vector<std::pair<std::string, std::string>> ForeignOwners(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> places;
    const unsigned uid = JudgingAccount().uid;
    for (const std::string &start : {path, RealPathAsJudged(path)}) {
        for (std::string at = start; !at.empty() && at[0] == '/';) {
            struct stat info;
            const bool seen = std::find_if(places.begin(), places.end(), [&at](const auto &p) { return p.first == at; }) != places.end();
            if (!seen && StatAs(at, false, info) && info.st_uid != 0 && info.st_uid != uid) places.push_back({at, OwnerName(info.st_uid)});
            if (at == "/") break;
            const size_t slash = at.find_last_of('/');
            at = slash == 0 ? "/" : at.substr(0, slash);
        }
    }
    return places;
}

bool StampTimeAsJudged(const std::string &path, long long &seconds) {
    struct stat info;
    const unsigned uid = JudgingAccount().uid;
    // As once-per counts one: the account's own regular file with one link,
    // reached without a link through folders of root's or the account's.
    if (!LinkOnTheWay(path).empty() || !ForeignFolderOnTheWay(path).empty()) return false;
    if (!StatAs(path, false, info) || !S_ISREG(info.st_mode) || info.st_uid != uid || info.st_nlink != 1) return false;
    seconds = static_cast<long long>(info.st_mtime);
    return true;
}

bool OthersMayMakeNames(const std::string &folder) {
    struct stat info;
    return StatAs(folder, true, info) && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
}

bool WritesThroughGroupOrOthers(const std::string &path) {
    struct stat info;
    std::string fix;
    const unsigned uid = JudgingAccount().uid;
    return StatAs(path, true, info) && uid != 0 && info.st_uid != uid &&
           AccountBlocked(path, S_ISDIR(info.st_mode) ? "WX" : "W", fix).empty();
}

bool OthersMayOpen(const std::string &path) {
    struct stat info;
    if (!StatAs(path, false, info) || !S_ISREG(info.st_mode)) return false;
    return (info.st_mode & (S_IROTH | S_IWOTH)) || ((info.st_mode & (S_IRGRP | S_IWGRP)) && info.st_gid != 0);
}

namespace {

// The first line of the file at path as the judged account sees it, read
// as it would read it; false where it may not (a program it may only run).
// Nothing the account chose is read with this process's rights or in its
// view of the files.
bool FirstLine(const std::string &path, std::string &line) {
    line.clear();
    if (!AskingTheKernel() && g_account.other && geteuid() == 0) return false;
    const KernelAnswer a = Ask(kAskHead, 0, path);
    line.assign(a.found, a.error == 0 ? static_cast<size_t>(a.size) : 0);
    line.erase(std::min(line.find('\n'), line.size()));
    return a.error == 0;
}

}  // namespace

std::string InterpreterOf(const std::string &path) {
    std::string line;
    FirstLine(path, line);
    if (line.compare(0, 2, "#!") != 0) return "";
    const size_t begin = line.find_first_not_of(" \t", 2);
    return begin == std::string::npos ? "" : line.substr(begin, line.find_first_of(" \t\r", begin) - begin);
}

std::string ScriptProblem(const std::string &path, std::string &fix, std::string &advice) {
    std::string line;
    // A file the account may run but not read: the kernel starts it, as the
    // launcher's start does, and what it holds cannot be told.
    if (!FirstLine(path, line)) return "";
    if (line.compare(0, 4,
                     "\x7f"
                     "ELF") == 0)
        return "";
    if (line.compare(0, 2, "#!") != 0) {
        advice = "begin the script with a #! line that names its interpreter, such as #!/bin/sh";
        return "it is neither a program nor a script with a #! interpreter line";
    }
    if (!line.empty() && line.back() == '\r') {
        fix = "sed -i 's/\\r$//' " + ShellWord(path);
        return "its #! interpreter line ends in a carriage return (the file has Windows line ends)";
    }
    size_t begin = line.find_first_not_of(" \t", 2);
    std::string interpreter = begin == std::string::npos ? "" : line.substr(begin, line.find_first_of(" \t", begin) - begin);
    if (interpreter.empty() || KindOf(interpreter) != FileKind::kRegular || !IsExecutable(interpreter)) {
        // An interpreter of that name in the standard folders is the fix.
        const std::string name = interpreter.substr(interpreter.find_last_of('/') + 1);
        const std::string found = name.empty() || KindOf(interpreter) == FileKind::kRegular ? "" : FindInStandardFolders(name);
        if (!found.empty()) fix = "sed -i " + ShellWord("1s|^#! *" + interpreter + "|#!" + found + "|") + " " + ShellWord(path);
        advice = "install that interpreter, or change the script's #! line to one that exists, such as #!/bin/sh";
        return "its #! interpreter line names " + (interpreter.empty() ? std::string("no program") : interpreter) + ", which cannot be run";
    }
    return "";
}

namespace {

// Whether the judged account has the bits (R_OK, W_OK, X_OK) on the file:
// the kernel's answer where it can be had, else the model's.
bool May(const std::string &path, const struct stat &info, unsigned bits) {
    if (AskingTheKernel()) return Ask(kAskAccess, bits, path).error == 0;
    return Allowed(path, info, JudgingAccount(), (bits & R_OK ? 4 : 0) | (bits & W_OK ? 2 : 0) | (bits & X_OK ? 1 : 0));
}

// The command that gives the judged account need (R, W, X letters) on the
// file: its group gets it, others get nothing more, but for reading and
// running a file of root's, which all get; root lacks only a run bit. Empty where modes are not what refuses it (a noexec mount).
std::string AccessFix(const std::string &real, const struct stat &info, const std::string &need) {
    const Account &a = JudgingAccount();
    if (!ExecRefusedAt(real).empty()) return "";
    const std::string word = ShellWord(real);
    if (a.uid == 0 && need == "X") return "chmod a+x " + word;
    std::string mode;
    for (char c : need) mode += static_cast<char>(tolower(c));
    // A file of root's that accounts read or run is given to all: its group
    // is one, and each account's chgrp would take it from the last.
    if (info.st_uid == 0 && need.find('W') == std::string::npos) return "chmod go+" + mode + " " + word;
    return InGroup(a, info.st_gid) ? "chmod g+" + mode + " " + word
                                   : "chgrp " + ShellWord(GroupName(a.gid)) + " " + word + " && chmod g+" + mode + " " + word;
}

}  // namespace

std::string AccountBlocked(const std::string &path, const std::string &need, std::string &fix) {
    const std::string real = RealPathAsJudged(path);
    struct stat info;
    for (size_t slash = real.find('/', 1); slash != std::string::npos; slash = real.find('/', slash + 1)) {
        const std::string folder = real.substr(0, slash);
        if (StatAs(folder, true, info) && !May(folder, info, X_OK)) {
            fix = "chmod o+x " + ShellWord(folder);
            return folder;
        }
    }
    if (!StatAs(real, true, info)) return "";
    unsigned bits = 0;
    for (char c : need) bits |= c == 'R' ? R_OK : c == 'W' ? W_OK : X_OK;
    if (May(real, info, bits)) return "";
    fix = AccessFix(real, info, need);
    return real;
}
