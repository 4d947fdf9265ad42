#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "check_platform.h"
#include "command_split.h"
#include "platform.h"

extern char **environ;

const Target kTarget = Target::kPosix;

FileKind KindOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return FileKind::kMissing;
    if (S_ISREG(info.st_mode)) return FileKind::kRegular;
    return S_ISDIR(info.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool IsExecutable(const std::string &path) {
    std::string fix;
    return AccountBlocked(path, "X", fix).empty();
}

std::string RealPath(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    std::string result = real ? real : "";
    free(real);
    if (!result.empty()) return result;
    // A link to a file that is not there yet: where the link points.
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return path;
    std::string link(target, static_cast<size_t>(length));
    return link[0] == '/' ? link : path.substr(0, path.find_last_of('/') + 1) + link;
}

std::string ShellWord(const std::string &text) {
    bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:=@%") == std::string::npos;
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

bool OthersMayChange(const std::string &path, std::string &what, std::string &fix) {
    for (std::string at = path; !at.empty();) {
        struct stat info;
        if (lstat(at.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && WritableByOthers(info)) {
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
        if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return folder;
    }
    return "";
}

}  // namespace

std::string LogProblem(const std::string &path) {
    if (path.empty() || path[0] != '/') return "it is not a full path: it is taken from the folder the monitor starts quillmet in";
    const std::string link = LinkOnTheWay(path);
    if (!link.empty()) return "the folder " + link + " on its way is a link, and the launcher never writes through a link";
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return "it is a link, and the launcher never writes through a link";
        if (!S_ISREG(info.st_mode)) return "it is not a regular file";
        if (info.st_uid != 0 && info.st_uid != geteuid()) return "it belongs to another user, whose file the launcher never writes";
        struct stat older;
        if (static_cast<unsigned long>(info.st_size) >= 1024UL * 1024UL && lstat((path + ".1").c_str(), &older) == 0 &&
            !S_ISREG(older.st_mode)) {
            return "it has passed 1 MiB and " + path + ".1, which is no regular file, cannot be replaced, so the record has stopped";
        }
        std::string fix;
        return AccountBlocked(path, "W", fix).empty() ? "" : "the account uid " + std::to_string(JudgingAccount().uid) + " may not write it";
    }
    const std::string folder = path.substr(0, std::max<size_t>(path.find_last_of('/'), 1));
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "its folder " + folder + " does not exist, and the launcher never makes it";
    std::string fix;
    return AccountBlocked(folder, "WX", fix).empty() ? "" : "the account uid " + std::to_string(JudgingAccount().uid) + " may not make a file in its folder " + folder;
}

const char kStandardPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

void UseStandardPath() { setenv("PATH", kStandardPath, 1); }

std::string JudgedAs() {
    const Account &a = JudgingAccount();
    char folder[4096];
    const char *path = getenv("PATH");
    std::string groups;
    for (unsigned g : a.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    return (a.pid.empty() ? a.other ? std::string("the account ") : std::string("this account ") : "the monitor (process " + a.pid + "), account ") +
           (a.user.empty() ? "" : a.user + " ") + "(uid " + std::to_string(a.uid) + ", gid " + std::to_string(a.gid) +
           (groups.empty() ? "" : ", groups " + groups) + "), PATH " + (path ? path : "(none)") + ", in " +
           (getcwd(folder, sizeof folder) ? folder : "?");
}

std::string FindInStandardFolders(const std::string &name) {
    const std::string path = kStandardPath;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        const std::string file = path.substr(at, end - at) + "/" + name;
        if (KindOf(file) == FileKind::kRegular && access(file.c_str(), X_OK) == 0) return file;
        at = end + 1;
    }
    return "";
}

bool IsInHomeFolder(const std::string &path) {
    const std::string real = RealPath(path);
    return real.compare(0, 6, "/root/") == 0 || real.compare(0, 6, "/home/") == 0;
}

std::string SystemLogProblem(const std::string &socketPath) {
    struct sockaddr_un address = {};
    if (socketPath.size() >= sizeof address.sun_path) return "its socket path is too long";
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool listens = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return listens ? "" : "nothing accepts messages at " + socketPath + " (no system log runs)";
}

std::vector<std::string> ProgramCandidates(const std::string &commandLine) {
    std::vector<char> name(commandLine.size() + 1);
    ProgramNameOf(commandLine.c_str(), name.data());
    return {name.data()};
}

std::string SearchedPlaces(const std::string &program) {
    if (program[0] == '/') return "at that path";
    if (program.find('/') != std::string::npos) {
        char cwd[4096];
        return std::string("relative to the folder quillmet is started in (here ") +
               (getcwd(cwd, sizeof cwd) ? cwd : "?") + ")";
    }
    char self[4096];
    unsigned length = PlatformExecutablePath(self, sizeof self);
    std::string own = length > 0 && length < sizeof self ? std::string(self, length) : "";
    own = own.substr(0, own.rfind('/'));
    const char *path = getenv("PATH");
    return "beside the launcher (" + own + "), then in the absolute folders of PATH (" +
           (path ? path : "unset: /bin:/usr/bin") + "), never in the working folder";
}

std::string ScriptProblem(const std::string &path, std::string &fix) {
    std::ifstream file(path, std::ios::binary);
    std::string line;
    std::getline(file, line);
    if (line.compare(0, 4, "\x7f" "ELF") == 0) return "";
    if (line.compare(0, 2, "#!") != 0) return "it is neither a program nor a script with a #! interpreter line";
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
        return "its #! interpreter line names " + (interpreter.empty() ? std::string("no program") : interpreter) + ", which cannot be run";
    }
    return "";
}

namespace {

Account g_account;

// This process's account, until a monitor's is adopted.
void KnowOwnAccount() {
    static bool known = false;
    if (known) return;
    known = true;
    g_account.uid = geteuid();
    g_account.gid = getegid();
    gid_t groups[256];
    const int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) g_account.groups.push_back(groups[i]);
    if (const passwd *entry = getpwuid(g_account.uid)) g_account.user = entry->pw_name;
}

bool InGroup(const Account &a, unsigned gid) {
    return a.gid == gid || std::find(a.groups.begin(), a.groups.end(), gid) != a.groups.end();
}

// The permission bits (4 read, 2 write, 1 run) the account has on a file:
// owner, then the access control list's named users and groups under its
// mask, then the group, then others.
unsigned Permissions(const std::string &path, const struct stat &info, const Account &a) {
    if (info.st_uid == a.uid) return (info.st_mode >> 6) & 7;
    unsigned char acl[1024];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size >= 4) {
        unsigned mask = 7, named = 0, group = 0;
        bool user = false, anyGroup = false;
        for (ssize_t at = 4; at + 8 <= size; at += 8) {
            const unsigned tag = acl[at] | (acl[at + 1] << 8), perm = acl[at + 2] & 7;
            const unsigned id = acl[at + 4] | (acl[at + 5] << 8) | (acl[at + 6] << 16) | (static_cast<unsigned>(acl[at + 7]) << 24);
            if (tag == 0x10) mask = perm;
            if (tag == 0x02 && id == a.uid) user = true, named = perm;
            if ((tag == 0x04 && InGroup(a, info.st_gid)) || (tag == 0x08 && InGroup(a, id))) anyGroup = true, group |= perm;
        }
        if (user) return named & mask;
        if (anyGroup) return group & mask;
        return info.st_mode & 7;
    }
    return InGroup(a, info.st_gid) ? (info.st_mode >> 3) & 7 : info.st_mode & 7;
}

// Whether the account has the bits on the file; root has all but running a
// file that no one may run.
bool Allowed(const std::string &path, const struct stat &info, const Account &a, unsigned bits) {
    if (a.uid == 0) return !(bits & 1) || S_ISDIR(info.st_mode) || (info.st_mode & 0111) != 0;
    return (Permissions(path, info, a) & bits) == bits;
}

std::string GroupName(unsigned gid) {
    const group *entry = getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

}  // namespace

const Account &JudgingAccount() {
    KnowOwnAccount();
    return g_account;
}

std::string AccountBlocked(const std::string &path, const std::string &need, std::string &fix) {
    const Account &a = JudgingAccount();
    const std::string real = RealPath(path);
    struct stat info;
    for (size_t slash = real.find('/', 1); slash != std::string::npos; slash = real.find('/', slash + 1)) {
        const std::string folder = real.substr(0, slash);
        if (stat(folder.c_str(), &info) == 0 && !Allowed(folder, info, a, 1)) {
            fix = "chmod o+x " + ShellWord(folder);
            return folder;
        }
    }
    if (stat(real.c_str(), &info) != 0) return "";
    unsigned bits = 0;
    for (char c : need) bits |= c == 'R' ? 4 : c == 'W' ? 2 : 1;
    if (Allowed(real, info, a, bits)) return "";
    if (a.uid == 0) {
        fix = "chmod a+x " + ShellWord(real);  // root lacks only the right to run
        return real;
    }
    // The account's group gets what it needs; others get nothing more.
    std::string mode;
    for (char c : need) mode += static_cast<char>(tolower(c));
    const std::string word = ShellWord(real);
    fix = InGroup(a, info.st_gid) ? "chmod g+" + mode + " " + word
                                  : "chgrp " + ShellWord(GroupName(a.gid)) + " " + word + " && chmod g+" + mode + " " + word;
    return real;
}

bool AdoptUser(const std::string &name, std::string &why) {
    const passwd *entry = getpwnam(name.c_str());
    if (entry == nullptr) {
        why = "there is no account " + name;
        return false;
    }
    KnowOwnAccount();
    g_account.other = entry->pw_uid != geteuid();
    g_account.user = entry->pw_name;
    g_account.uid = entry->pw_uid;
    g_account.gid = entry->pw_gid;
    gid_t groups[256];
    int count = 256;
    g_account.groups.clear();
    if (getgrouplist(entry->pw_name, entry->pw_gid, groups, &count) >= 0) {
        for (int i = 0; i < count; ++i) g_account.groups.push_back(groups[i]);
    }
    UseStandardPath();
    g_account.path = kStandardPath;
    g_account.folder = "/";
    return chdir("/") == 0;
}

// The effective ids and the groups of a running process, from its status.
bool ReadProcessAccount(const std::string &pid, Account &a) {
    std::ifstream status("/proc/" + pid + "/status");
    bool uid = false, gid = false;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        unsigned real = 0, effective = 0;
        if (line.rfind("Uid:", 0) == 0 && (fields >> real >> effective)) uid = true, a.uid = effective;
        if (line.rfind("Gid:", 0) == 0 && (fields >> real >> effective)) gid = true, a.gid = effective;
        if (line.rfind("Groups:", 0) == 0) {
            a.groups.clear();
            for (unsigned g; fields >> g;) a.groups.push_back(g);
        }
    }
    const passwd *entry = getpwuid(a.uid);
    a.user = entry ? entry->pw_name : "";
    return uid && gid;
}

bool AdoptMonitor(const std::string &pid, std::string &why) {
    const std::string proc = "/proc/" + pid;
    std::ifstream file(proc + "/environ", std::ios::binary);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || !file) {
        why = "cannot read the environment of process " + pid;
        return false;
    }
    std::string path;
    bool havePath = false;
    for (std::string entry; std::getline(file, entry, '\0');) {
        // The first PATH, as getenv in the monitor's launcher takes it.
        if (!havePath && entry.compare(0, 5, "PATH=") == 0) {
            path = entry.substr(5);
            havePath = true;
        }
    }
    KnowOwnAccount();
    if (!ReadProcessAccount(pid, g_account)) {
        why = "cannot read the account of process " + pid;
        return false;
    }
    g_account.other = g_account.uid != geteuid();
    g_account.pid = pid;
    g_account.path = havePath ? path : "(none)";
    char folder[4096];
    const ssize_t length = readlink((proc + "/cwd").c_str(), folder, sizeof folder - 1);
    g_account.folder = length > 0 ? std::string(folder, static_cast<size_t>(length)) : "";
    if (chdir((proc + "/cwd").c_str()) != 0) {
        why = "cannot enter the working folder of process " + pid;
        return false;
    }
    if (havePath) setenv("PATH", path.c_str(), 1);
    else unsetenv("PATH");
    return true;
}

bool LockForFix(const std::string &path, intptr_t &lock, std::string &why) {
    // A file replaced between the open and the lock is opened again: the
    // lock must be on the file that the path names.
    for (int tries = 0; tries < 3; ++tries) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) break;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            why = "another quillmet-check --fix is working on " + path + "; try again when it is done";
            return false;
        }
        struct stat locked, now;
        if (fstat(fd, &locked) == 0 && stat(path.c_str(), &now) == 0 && locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
            lock = fd;
            return true;
        }
        close(fd);
    }
    why = "cannot open " + path;
    return false;
}

void UnlockForFix(intptr_t lock) { close(static_cast<int>(lock)); }

namespace {

// Owner, group, then every extended attribute of from (the access control
// list among them), then its mode, onto the open file fd. An access control
// list the new file inherited from its folder's default one, and the original
// has not, goes: the same accounts may read both. A namespace the file system
// does not keep is no failure: the original cannot have it either.
bool CopyAttributes(int from, int fd) {
    struct stat info;
    if (fstat(from, &info) != 0 || fchown(fd, info.st_uid, info.st_gid) != 0) return false;
    const char kAcl[] = "system.posix_acl_access";
    if (fgetxattr(from, kAcl, nullptr, 0) < 0 && fremovexattr(fd, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0 && errno != ENOTSUP) return false;
    std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const ssize_t got = size > 0 ? flistxattr(from, &names[0], names.size()) : 0;
    if (got < 0) return false;
    for (size_t at = 0; at < static_cast<size_t>(got); at = names.find('\0', at) + 1) {
        const char *name = names.c_str() + at;
        const ssize_t length = fgetxattr(from, name, nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length < 0 || fgetxattr(from, name, &value[0], value.size()) != length) return false;
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP) return false;
    }
    // Last: the mode sets the access control list's mask, as in the original.
    return fchmod(fd, info.st_mode & 07777) == 0;
}

// A new file beside path (made with O_EXCL, so never another's and never a
// link) with from's attributes, then text, synced; its name in temporary.
// It is made with mode 0600, which masks what a default access control list
// grants, and is given the original's access before it holds a byte.
bool WriteNewFile(const std::string &path, int from, const std::string &text, std::string &temporary) {
    temporary = path + "-XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = CopyAttributes(from, fd) && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

// Whether the file at path is the locked one, unchanged since it was read as
// expected.
bool StillAsRead(const std::string &path, int lock, const std::string &expected) {
    struct stat locked, now;
    if (fstat(lock, &locked) != 0 || lstat(path.c_str(), &now) != 0 || locked.st_dev != now.st_dev ||
        locked.st_ino != now.st_ino || static_cast<size_t>(locked.st_size) != expected.size()) {
        return false;
    }
    std::string text(expected.size(), '\0');
    return pread(lock, &text[0], text.size(), 0) == static_cast<ssize_t>(text.size()) && text == expected;
}

void SyncFolder(const std::string &path) {
    const int folder = open(path.substr(0, std::max<size_t>(path.rfind('/'), 1)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// The names in folder of the file that lock holds open, as "folder/name".
std::vector<std::string> NamesIn(const std::string &folder, int lock) {
    struct stat locked, entry;
    std::vector<std::string> names;
    DIR *dir = fstat(lock, &locked) == 0 ? opendir(folder.c_str()) : nullptr;
    while (dirent *e = dir ? readdir(dir) : nullptr) {
        if (fstatat(dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == locked.st_dev &&
            entry.st_ino == locked.st_ino) {
            names.push_back((folder == "/" ? "" : folder) + "/" + e->d_name);
        }
    }
    if (dir) closedir(dir);
    return names;
}

// Why a file with more than one name (hard links) is not replaced: a new
// file would take this name only, and every other name, such as the one the
// launcher reads, would keep the old text. Names the ones found in the
// file's folder and the configuration's usual one; empty for a single name.
std::string HardLinkProblem(const std::string &path, int lock) {
    struct stat info;
    if (fstat(lock, &info) != 0 || info.st_nlink <= 1) return "";
    const std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    std::vector<std::string> names = NamesIn(folder, lock);
    if (folder != "/etc/quillmet") {
        for (const std::string &name : NamesIn("/etc/quillmet", lock)) names.push_back(name);
    }
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ", ") + name;
    const size_t elsewhere = info.st_nlink > names.size() ? info.st_nlink - names.size() : 0;
    if (elsewhere > 0) {
        list += (list.empty() ? "" : ", and ") + std::to_string(elsewhere) + " elsewhere (find / -xdev -samefile " +
                ShellWord(path) + ")";
    }
    return path + " has " + std::to_string(info.st_nlink) + " names (hard links): " + list +
           "; --fix writes a new file, which would take this name only while the others keep the old text. Nothing was "
           "changed: make the other names symbolic links to it (ln -sf), or apply the edits in place";
}

// Swaps the files at two names in one step; false with errno, EINVAL among
// others where the file system cannot.
bool ExchangeNames(const std::string &one, const std::string &other) {
    return renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
}

const char kChangedMeanwhile[] =
    " changed while it was being fixed; nothing was written: run quillmet-check --fix again";

// Replaces path by newFile where names cannot be exchanged: the backup is a
// copy, and an edit made between the last look and the rename is lost.
bool ReplaceByRenames(const std::string &path, int from, const std::string &expected, const std::string &newFile,
                      const std::string &backup, std::string &why) {
    std::string oldCopy;
    if (!WriteNewFile(backup, from, expected, oldCopy)) {
        why = "cannot write a backup of " + path + " beside it (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    if (!StillAsRead(path, from, expected)) {
        why = path + kChangedMeanwhile;
    } else if (rename(oldCopy.c_str(), backup.c_str()) != 0 || rename(newFile.c_str(), path.c_str()) != 0) {
        why = "cannot replace " + path + " (" + strerror(errno) + ")";
    } else {
        return true;
    }
    unlink(oldCopy.c_str());
    return false;
}

// Puts newFile at path by exchanging their names; the file that stood at
// path becomes the backup (the original itself, with all its access) only
// if it is still the one read as expected, else an edit came after the last
// look and it goes back. Where names cannot be exchanged, by renames. When
// it cannot go back, stranded says that newFile names what stood at path.
bool SwapIn(const std::string &path, int from, const std::string &expected, const std::string &newFile,
            const std::string &backup, std::string &why, bool &stranded) {
    if (!ExchangeNames(newFile, path)) {
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            return ReplaceByRenames(path, from, expected, newFile, backup, why);
        }
        why = "cannot replace " + path + " (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    const bool asRead = StillAsRead(newFile, from, expected);
    if (asRead && rename(newFile.c_str(), backup.c_str()) == 0) return true;
    why = asRead ? "cannot keep the backup " + backup + " (" + strerror(errno) + "); nothing was changed"
                 : path + kChangedMeanwhile;
    stranded = !ExchangeNames(newFile, path);
    if (stranded) {
        why = "cannot put back " + path + " (" + strerror(errno) + "): the fixed text is at " + path +
              ", what stood there is " + newFile;
    }
    return false;
}

}  // namespace

void (*g_fixWindowHook)(const std::string &path) = nullptr;

bool ReplaceFileKeepingBackup(const std::string &path, intptr_t lock, const std::string &expected, const std::string &text,
                              const std::string &backup, std::string &why) {
    const int from = static_cast<int>(lock);
    why = HardLinkProblem(path, from);
    if (!why.empty()) return false;
    std::string newFile;
    if (!WriteNewFile(path, from, text, newFile)) {
        why = "cannot write the fixed " + path + " beside it (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    bool replaced = false, stranded = false;
    if (!StillAsRead(path, from, expected)) {
        why = path + kChangedMeanwhile;
    } else {
        if (g_fixWindowHook) g_fixWindowHook(path);
        replaced = SwapIn(path, from, expected, newFile, backup, why, stranded);
    }
    if (!replaced && !stranded) unlink(newFile.c_str());
    SyncFolder(path);
    return replaced;
}

bool ReadJournal(const std::string &match, unsigned limit, std::string &entries) {
    const std::string journalctl = FindInStandardFolders("journalctl");
    const bool journal =
        KindOf("/run/systemd/journal") == FileKind::kFolder || KindOf("/var/log/journal") == FileKind::kFolder;
    if (journalctl.empty() || !journal) return false;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string count = std::to_string(limit);
    const char *argv[] = {journalctl.c_str(), "--no-pager", "-q", "-o", "export", "-n", count.c_str(), match.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    pid_t pid = -1;
    const bool started = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                         posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0 &&
                         posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                         posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    entries.clear();
    char buffer[65536];
    // Bounded: entries past 64 MiB are not read.
    for (ssize_t got; started && (got = read(out[0], buffer, sizeof buffer)) > 0 && entries.size() < (64u << 20);) {
        entries.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool DecodeWideText(const std::string &, std::string &) { return false; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::FILE *OpenRegularFile(const std::string &path) {
    // O_NONBLOCK: a FIFO planted there opens at once, and fstat turns it away.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (std::FILE *file = fdopen(fd, "rb")) return file;
    }
    if (fd >= 0) close(fd);
    return nullptr;
}

long long FileSize(std::FILE *file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

bool ReadAt(std::FILE *file, long long offset, char *out, size_t size) {
    return pread(fileno(file), out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus) {
    const pid_t pid = static_cast<pid_t>(processId);
    for (unsigned tenths = 0;; ++tenths) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done < 0) return -1;
        if (done == pid) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return 1;
        }
        if (tenths >= seconds * 10) return 0;
        usleep(100000);
    }
}

std::string ErrorText(unsigned long error) { return strerror(static_cast<int>(error)); }
