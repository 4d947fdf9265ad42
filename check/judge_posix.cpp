// The checker on POSIX, one concern: the judges that ask the kernel as the
// judged account - in this process for its own account, else in a child
// that took its ids, groups, capabilities and mounts - and adopting that
// account, by its name or from a running monitor.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "access_shared_posix.h"
#include "check_access.h"
#include "platform_process.h"

namespace {

// The first bytes of a regular file. Never waits: a FIFO or device at the
// path opens at once and fstat turns it away.
void ReadHead(const char *path, KernelAnswer &a) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    ssize_t got = -1;
    if (fd >= 0 && fstat(fd, &info) == 0) {
        errno = EINVAL;
        got = S_ISREG(info.st_mode) ? read(fd, a.found, sizeof a.found - 1) : -1;
    }
    a.error = got < 0 ? errno : 0;
    a.size = got < 0 ? 0 : got;
    if (fd >= 0) close(fd);
}

}  // namespace

// The absolute path of the file that path names, links resolved; where the
// last is a link to a file not there yet, where it points; path itself when
// none can be had.
std::string ResolvedPath(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    std::string result = real ? real : "";
    free(real);
    if (!result.empty()) return result;
    char target[4096];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return path;
    std::string link(target, static_cast<size_t>(length));
    return link[0] == '/' ? link : path.substr(0, path.find_last_of('/') + 1) + link;
}

namespace {

KernelAnswer Answer(char op, unsigned mode, const char *path) {
    KernelAnswer a;
    if (op == kAskReal) {
        const std::string real = ResolvedPath(path);
        // A folder the account may not search hides what lies behind it.
        a.error = real == path && faccessat(AT_FDCWD, path, F_OK, AT_EACCESS) != 0 && errno == EACCES ? EACCES : 0;
        snprintf(a.found, sizeof a.found, "%s", real.c_str());
        return a;
    }
    if (op == kAskFind) {
        if (!PlatformFindProgram(path, a.found, sizeof a.found)) a.error = ENOENT;
        return a;
    }
    if (op == kAskHead) {
        ReadHead(path, a);
        return a;
    }
    if (op == kAskAccess) {
        a.error = faccessat(AT_FDCWD, path, static_cast<int>(mode), AT_EACCESS) == 0 ? 0 : errno;
        struct statvfs fs;
        a.noexec = statvfs(path, &fs) == 0 && (fs.f_flag & ST_NOEXEC) != 0;
        return a;
    }
    struct stat info;
    if ((op == kAskLinkStat ? lstat(path, &info) : stat(path, &info)) != 0) {
        a.error = errno;
        return a;
    }
    a.mode = info.st_mode, a.uid = info.st_uid, a.gid = info.st_gid, a.size = info.st_size;
    a.mtime = static_cast<long long>(info.st_mtime), a.links = static_cast<unsigned>(info.st_nlink);
    return a;
}

// A child that answers questions over a socket.
struct Judge {
    int socket = -1;
    pid_t pid = -1;
};

// A judge that does not answer within kAnswerMs, or once all its answers
// took kJudgementMs, is killed: the account it runs as may stop it, and a
// file system in the monitor's mounts may hang it.
constexpr int kAnswerMs = 3000;
constexpr int kJudgementMs = 10000;

struct KernelJudge {
    bool active = false;  // else the model of modes answers for another account
    Judge account;        // asks as the account; socket -1: this process asks
    // stat, lstat and where a path leads alone, with this process's
    // credentials in the same mounts: whether a name the account may not
    // reach is there at all. It never opens a file.
    Judge names;
    int waitedMs = 0;
    std::string stopped;  // why the judges were killed; empty while they answer
    std::map<std::string, KernelAnswer> answers;
};

KernelJudge g_kernel = {true, {}, {}, 0, "", {}};

void StopJudge(Judge &j) {
    if (j.socket >= 0) close(j.socket);
    // Not waited for: a child stuck in a file system may not end at once.
    if (j.pid > 0) kill(j.pid, SIGKILL), waitpid(j.pid, nullptr, WNOHANG);
    j = Judge{};
}

void StopJudges(const std::string &why);

long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits for the judge's next message within what is left of its time; false,
// with the judges killed, when none came.
bool AnswerReady(const Judge &j) {
    for (;;) {
        const int left = std::min(kAnswerMs, kJudgementMs - g_kernel.waitedMs);
        struct pollfd ready = {j.socket, POLLIN, 0};
        const long long before = MonotonicMs();
        const int got = left > 0 ? poll(&ready, 1, left) : 0;
        g_kernel.waitedMs += static_cast<int>(MonotonicMs() - before);
        if (got > 0) return true;
        if (got < 0 && errno == EINTR) continue;
        StopJudges(got < 0     ? "its judge failed (" + std::string(strerror(errno)) + ")"
                   : left <= 0 ? "its judge took more than " + std::to_string(kJudgementMs / 1000) + " seconds in all"
                               : "its judge did not answer within " + std::to_string(kAnswerMs / 1000) + " seconds");
        return false;
    }
}

bool Exchange(const Judge &j, const std::string &question, KernelAnswer &a) {
    return j.socket >= 0 && question.size() < 4096 &&
           send(j.socket, question.data(), question.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(question.size()) &&
           AnswerReady(j) && recv(j.socket, &a, sizeof a, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof a);
}

}  // namespace

KernelAnswer Ask(char op, unsigned mode, const std::string &path) {
    const std::string question = std::string(1, op) + static_cast<char>('0' + mode) + path;
    auto known = g_kernel.answers.find(question);
    if (known != g_kernel.answers.end()) return known->second;
    KernelAnswer a;
    if (g_kernel.account.socket < 0 && g_kernel.stopped.empty()) {
        a = Answer(op, mode, path.c_str());
    } else if (!Exchange(g_kernel.account, question, a)) {
        a = KernelAnswer{};
        a.error = EIO;
    }
    // A name the account may not reach is there all the same: the access
    // checks then name the folder that keeps it out.
    if ((op == kAskStat || op == kAskLinkStat || op == kAskReal) && a.error == EACCES && g_kernel.names.socket >= 0 &&
        !Exchange(g_kernel.names, question, a)) {
        a = KernelAnswer{};
        a.error = EIO;
    }
    a.found[sizeof a.found - 1] = '\0';
    return g_kernel.answers[question] = a;
}

namespace {

// The file the judge opened for kAskOpen, received with its answer; -1 when
// none came.
int ReceiveFile(const Judge &j) {
    KernelAnswer a;
    struct iovec part = {&a, sizeof a};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (!AnswerReady(j) || recvmsg(j.socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != static_cast<ssize_t>(sizeof a)) return -1;
    const struct cmsghdr *header = CMSG_FIRSTHDR(&message);
    int fd = -1;
    if (a.error == 0 && header != nullptr && header->cmsg_type == SCM_RIGHTS) memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace

// stat or lstat as the judged account sees the file: through the kernel, or
// this process's view for the model.
bool StatAs(const std::string &path, bool follow, struct stat &info) {
    if (!g_kernel.active) return (follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0;
    const KernelAnswer a = Ask(follow ? kAskStat : kAskLinkStat, 0, path);
    info = {};
    info.st_mode = a.mode, info.st_uid = a.uid, info.st_gid = a.gid, info.st_size = a.size;
    info.st_mtime = static_cast<time_t>(a.mtime), info.st_nlink = a.links;
    return a.error == 0;
}

bool AskingTheKernel() { return g_kernel.active; }

namespace {

// Everything a child needs to ask the kernel as the judged account.
struct Credentials {
    uid_t uid[3] = {0, 0, 0};  // real, effective, saved
    gid_t gid[3] = {0, 0, 0};
    std::vector<gid_t> groups;
    uint64_t effective = 0, permitted = 0, inheritable = 0;
    int mounts = -1;         // the monitor's mount namespace, when it is not this one's
    int root = -1;           // the monitor's root folder, in those mounts
    bool namesOnly = false;  // keep this process's credentials and answer about names alone
};

// The capabilities the launcher gets when the account starts it: exec
// gives root its bounding and inheritable sets, anyone else only the
// ambient set (the launcher's file carries none of its own).
void CapabilitiesAfterExec(Credentials &c, uint64_t inheritable, uint64_t bounding, uint64_t ambient) {
    c.inheritable = inheritable;
    const bool root = c.uid[0] == 0 || c.uid[1] == 0;
    c.permitted = (root ? (inheritable | bounding) : 0) | ambient;
    c.effective = c.uid[1] == 0 ? c.permitted : ambient;
}

// In the child: takes the mount namespace, then the ids and groups, then
// the capabilities. Null when all were taken, else what failed.
const char *TakeCredentials(const Credentials &c) {
    // The working folder is the monitor's; it stays across the namespace change.
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (c.mounts >= 0 && (setns(c.mounts, CLONE_NEWNS) != 0 || folder < 0 || fchdir(folder) != 0))
        return "cannot enter the monitor's mount namespace";
    // Its paths begin at its own root, which a chroot may have moved.
    if (c.root >= 0 && (fchdir(c.root) != 0 || chroot(".") != 0 || folder < 0 || fchdir(folder) != 0))
        return "cannot take the monitor's root";
    if (c.namesOnly) return nullptr;
    if (prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0 || setgroups(c.groups.size(), c.groups.data()) != 0 ||
        setresgid(c.gid[0], c.gid[1], c.gid[2]) != 0 || setresuid(c.uid[0], c.uid[1], c.uid[2]) != 0) {
        return "cannot take the account's ids and groups";
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    for (int i = 0; i < 2; ++i) {
        data[i].effective = static_cast<uint32_t>(c.effective >> (32 * i));
        data[i].permitted = static_cast<uint32_t>(c.permitted >> (32 * i));
        data[i].inheritable = static_cast<uint32_t>(c.inheritable >> (32 * i));
    }
    if (syscall(SYS_capset, &header, data) != 0) return "cannot take the account's capabilities";
    return nullptr;
}

// The regular file at path opened to read (never waiting: a FIFO or device
// is turned away), or -1 with errno.
int OpenRegularToRead(const char *path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// The judge's answer to kAskOpen: the file opened as the account, in its
// mounts, handed to the checker over the socket; the errno alone when it
// cannot be (null path: the names judge opens nothing).
void HandOverFile(int socket, const char *path) {
    KernelAnswer a;
    const int fd = path ? OpenRegularToRead(path) : -1;
    a.error = fd >= 0 ? 0 : path ? errno : EPERM;
    struct iovec part = {&a, sizeof a};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        struct cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    if (sendmsg(socket, &message, MSG_NOSIGNAL) < 0) _exit(0);
    if (fd >= 0) close(fd);
}

// The child: answers every question as the account until this process
// closes its end.
[[noreturn]] void ServeAnswers(int socket, const Credentials &c) {
    const char *failed = TakeCredentials(c);
    send(socket, failed ? failed : "", failed ? strlen(failed) : 0, MSG_NOSIGNAL);
    if (failed) _exit(1);
    char question[4100];
    for (;;) {
        const ssize_t got = recv(socket, question, sizeof question - 1, 0);
        if (got < 2) _exit(0);
        question[got] = '\0';
        if (question[0] == kAskOpen) {
            HandOverFile(socket, c.namesOnly ? nullptr : question + 2);
            continue;
        }
        KernelAnswer a;
        a.error = EPERM;
        if (!c.namesOnly || question[0] == kAskStat || question[0] == kAskLinkStat || question[0] == kAskReal)
            a = Answer(question[0], static_cast<unsigned>(question[1] - '0'), question + 2);
        if (send(socket, &a, sizeof a, MSG_NOSIGNAL) < 0) _exit(0);
    }
}

// Starts a child that asks with the credentials c; false with why when
// this process may not take them.
bool StartJudge(const Credentials &c, Judge &judge, std::string &why) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return why = "no socket", false;
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pair[0]);
        ServeAnswers(pair[1], c);
    }
    close(pair[1]);
    judge = {pair[0], child};
    if (child < 0) {
        StopJudge(judge);
        return why = "cannot start a process to ask as it", false;
    }
    char said[256];
    const ssize_t got = AnswerReady(judge) ? recv(pair[0], said, sizeof said, MSG_DONTWAIT) : -1;
    if (got != 0) {
        why = got > 0 ? std::string(said, static_cast<size_t>(got)) : "its judge did not start: " + g_kernel.stopped;
        StopJudge(judge);
        return false;
    }
    return true;
}

// The account judge asks as the account; the names judge, in the same
// mounts, tells whether what the account may not reach is there.
bool StartKernelJudges(Credentials &c, std::string &why) {
    bool started = StartJudge(c, g_kernel.account, why);
    if (started) {
        Credentials own;
        own.mounts = c.mounts, own.root = c.root, own.namesOnly = true;
        started = StartJudge(own, g_kernel.names, why);
    }
    if (c.mounts >= 0) close(c.mounts);
    if (c.root >= 0) close(c.root);
    if (!started) StopJudge(g_kernel.account);
    return started;
}

void StopJudges(const std::string &why) {
    StopJudge(g_kernel.account);
    StopJudge(g_kernel.names);
    g_kernel.stopped = why;
    if (!g_account.access.empty()) g_account.access += "; " + why + " and was killed: what it had not answered counts as not found";
    g_account.note += (g_account.note.empty() ? "" : "; ") + why + " and was killed";
}

// Takes the kernel's answers for the adopted account when this process may,
// else the model's, and says which in the account's words.
void JudgeWith(Credentials &c, const std::string &where) {
    std::string why;
    StopJudge(g_kernel.account);  // the last monitor's judges
    StopJudge(g_kernel.names);
    g_kernel.answers.clear();
    g_kernel.waitedMs = 0;
    g_kernel.stopped.clear();
    g_account.access.clear();
    g_kernel.active = StartKernelJudges(c, why);
    g_kernel.stopped.clear();
    g_account.kernel = g_kernel.active;
    g_account.access = g_kernel.active ? "judged by the kernel as uid " + std::to_string(g_account.uid) + where
                                       : "judged from modes and access control lists (" + why + ")" +
                                             (geteuid() == 0 ? "" : ": run as root for the kernel's answer");
}

uint64_t HexField(const std::string &text) { return strtoull(text.c_str(), nullptr, 16); }

}  // namespace

namespace {

bool IsNumber(const std::string &text) {
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The group named, by its name or number; false when there is none.
bool FindGroup(const std::string &name, gid_t &gid) {
    const group *entry = getgrnam(name.c_str());
    if (entry == nullptr && IsNumber(name)) entry = getgrgid(static_cast<gid_t>(std::stoul(name)));
    if (entry != nullptr) gid = entry->gr_gid;
    return entry != nullptr;
}

}  // namespace

bool AccountNamed(const std::string &named, Account &account, std::string &why) {
    // ACCOUNT:GROUP is the account with that group alone, as monit's
    // "as uid" and "as gid" leave its exec.
    const size_t colon = named.find(':');
    const std::string name = named.substr(0, colon), groupName = colon == std::string::npos ? "" : named.substr(colon + 1);
    const passwd *entry = getpwnam(name.c_str());
    // An account by its number, as monit's "as uid 65534" names one.
    if (entry == nullptr && IsNumber(name)) entry = getpwuid(static_cast<uid_t>(std::stoul(name)));
    gid_t only = 0;
    if (entry == nullptr || (!groupName.empty() && !FindGroup(groupName, only))) {
        why = entry == nullptr ? "there is no account " + name : "there is no group " + groupName;
        return false;
    }
    account.user = entry->pw_name;
    account.uid = entry->pw_uid;
    account.gid = groupName.empty() ? entry->pw_gid : only;
    gid_t groups[256];
    int count = 256;
    account.groups.clear();
    if (!groupName.empty()) {
        account.groups.push_back(only);
    } else if (getgrouplist(entry->pw_name, entry->pw_gid, groups, &count) >= 0) {
        for (int i = 0; i < count; ++i) account.groups.push_back(groups[i]);
    }
    return true;
}

bool AdoptUser(const std::string &name, std::string &why) {
    KnowOwnAccount();
    if (!AccountNamed(name, g_account, why)) return false;
    g_account.other = true;
    // An account by name is no process: what a monitor adopted before is not its.
    g_account.pid.clear();
    g_account.note.clear();
    UseStandardPath();
    g_account.path = kStandardPath;
    g_account.folder = "/";
    if (chdir("/") != 0) return why = "cannot enter /", false;
    // Started by that account, the launcher has root's bounding set or no capability.
    Credentials c;
    c.uid[0] = c.uid[1] = c.uid[2] = g_account.uid;
    c.gid[0] = c.gid[1] = c.gid[2] = g_account.gid;
    c.groups.assign(g_account.groups.begin(), g_account.groups.end());
    uint64_t bounding = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapBnd:", 0) == 0) bounding = HexField(line.substr(7));
    }
    CapabilitiesAfterExec(c, 0, g_account.uid == 0 ? bounding : 0, 0);
    g_capable = true;
    JudgeWith(c, ", its groups and " + std::string(g_account.uid == 0 ? "root's capabilities" : "no capability"));
    return true;
}

namespace {

// The ids, groups and capabilities of a running process, from its status:
// the account's for the report, the credentials for the kernel's answers.
bool ReadProcessAccount(const std::string &pid, Account &a, Credentials &c) {
    std::ifstream status("/proc/" + pid + "/status");
    bool uid = false, gid = false;
    uint64_t inheritable = 0, bounding = 0, ambient = 0;
    for (std::string line; std::getline(status, line);) {
        const std::string value = line.substr(line.find(':') + 1);
        std::istringstream fields(value);
        if (line.rfind("Uid:", 0) == 0 && (fields >> c.uid[0] >> c.uid[1] >> c.uid[2])) uid = true, a.uid = c.uid[1];
        if (line.rfind("Gid:", 0) == 0 && (fields >> c.gid[0] >> c.gid[1] >> c.gid[2])) gid = true, a.gid = c.gid[1];
        if (line.rfind("Groups:", 0) == 0) {
            a.groups.clear();
            for (unsigned g; fields >> g;) a.groups.push_back(g);
        }
        if (line.rfind("CapInh:", 0) == 0) inheritable = HexField(value);
        if (line.rfind("CapBnd:", 0) == 0) bounding = HexField(value);
        if (line.rfind("CapAmb:", 0) == 0) ambient = HexField(value);
    }
    c.groups.assign(a.groups.begin(), a.groups.end());
    CapabilitiesAfterExec(c, inheritable, bounding, ambient);
    const passwd *entry = getpwuid(a.uid);
    a.user = entry ? entry->pw_name : "";
    return uid && gid;
}

// The children of process pid that run as another account than root, each
// as its pid and uid.
std::vector<std::pair<std::string, std::string>> ChildrenNotRoot(const std::string &pid) {
    std::vector<std::pair<std::string, std::string>> children;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        const std::string child = entry->d_name;
        if (child.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status("/proc/" + child + "/status");
        std::string parent, uid;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            if (line.rfind("PPid:", 0) == 0) fields >> parent;
            if (line.rfind("Uid:", 0) == 0) fields >> uid >> uid;
        }
        if (parent == pid && !uid.empty() && uid != "0") children.push_back({child, uid});
    }
    if (proc) closedir(proc);
    return children;
}

// For a monitor that runs as root: its children that run as another
// account (upsmon's layout: the root parent runs SHUTDOWNCMD, a child of
// account nut runs NOTIFYCMD), in words; empty when there is none.
std::string ChildrenOfAnotherAccount(const std::string &pid) {
    std::string children;
    for (const auto &[child, uid] : ChildrenNotRoot(pid)) {
        const passwd *account = getpwuid(static_cast<uid_t>(strtoul(uid.c_str(), nullptr, 10)));
        children +=
            (children.empty() ? "" : ", ") + child + " (" + (account ? std::string(account->pw_name) + ", " : "") + "uid " + uid + ")";
    }
    if (children.empty()) return "";
    return "process " + pid + " runs as root, but its child process " + children +
           " runs as another account; if that child starts quillmet (as upsmon's child runs NOTIFYCMD), judge it: --monitor " +
           children.substr(0, children.find(' '));
}

// Why the process's capabilities do not count here, empty when they do: in
// another user namespace than this one they are that namespace's, not the
// machine's (ids in its status are shown as this namespace maps them).
// Unknown counts as another.
std::string CapabilitiesElsewhere(const std::string &pid) {
    struct stat theirs, ours;
    if (stat(("/proc/" + pid + "/ns/user").c_str(), &theirs) != 0 || stat("/proc/self/ns/user", &ours) != 0)
        return "whether it runs in a user namespace of its own cannot be told";
    if (theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) return "";
    return "it runs in a user namespace of its own, whose capabilities are not this machine's";
}

// The monitor's mount namespace, open, when it is not this process's; -1
// when it is, or cannot be told.
int OtherMountNamespace(const std::string &pid) {
    struct stat theirs, ours;
    const std::string path = "/proc/" + pid + "/ns/mnt";
    if (stat(path.c_str(), &theirs) != 0 || stat("/proc/self/ns/mnt", &ours) != 0) return -1;
    if (theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) return -1;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The monitor's root folder, open, when it may not be this process's: in
// other mounts (entering them takes the privilege a chroot needs), or moved
// by a chroot in these; -1 when it is this one's, or cannot be had.
int OtherRoot(const std::string &pid, int mounts) {
    const int fd = open(("/proc/" + pid + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat theirs, ours;
    if (fd >= 0 && mounts < 0 && fstat(fd, &theirs) == 0 && stat("/", &ours) == 0 && theirs.st_dev == ours.st_dev &&
        theirs.st_ino == ours.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool ReadAsJudged(const std::string &path, std::string &text) {
    text.clear();
    const Judge &j = g_kernel.account;
    int fd = -1;
    if (j.socket < 0) {
        fd = OpenRegularToRead(path.c_str());
    } else {
        const std::string question = std::string(1, kAskOpen) + "0" + path;
        const bool sent = question.size() < 4096 && send(j.socket, question.data(), question.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                                                        static_cast<ssize_t>(question.size());
        if (sent) fd = ReceiveFile(j);
    }
    if (fd < 0) return false;
    char block[65536];
    for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(block, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

std::string ChildOfAnotherAccount(const std::string &pid) {
    Account a;
    Credentials c;
    if (!ReadProcessAccount(pid, a, c) || a.uid != 0) return "";
    const std::vector<std::pair<std::string, std::string>> children = ChildrenNotRoot(pid);
    return children.size() == 1 ? children[0].first : "";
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
    Credentials c;
    if (!ReadProcessAccount(pid, g_account, c)) {
        why = "cannot read the account of process " + pid;
        return false;
    }
    g_account.other = true;
    g_account.pid = pid;
    g_account.path = havePath ? path : "(none)";
    char folder[4096];
    const ssize_t length = readlink((proc + "/cwd").c_str(), folder, sizeof folder - 1);
    g_account.folder = length > 0 ? std::string(folder, static_cast<size_t>(length)) : "";
    if (chdir((proc + "/cwd").c_str()) != 0) {
        why = "cannot enter the working folder of process " + pid;
        return false;
    }
    if (havePath)
        setenv("PATH", path.c_str(), 1);
    else
        unsetenv("PATH");
    g_account.note = g_account.uid == 0 ? ChildrenOfAnotherAccount(pid) : "";
    c.mounts = OtherMountNamespace(pid);
    const bool mounts = c.mounts >= 0;
    c.root = OtherRoot(pid, c.mounts);
    // What a user namespace of its own grants counts nowhere here: no
    // capability, for the judge and the model alike.
    const std::string elsewhere = CapabilitiesElsewhere(pid);
    g_capable = elsewhere.empty();
    if (!g_capable) c.effective = c.permitted = c.inheritable = 0;
    JudgeWith(c, (g_capable ? ", its groups and capabilities" : ", its groups and no capability (" + elsewhere + ")") +
                     std::string(mounts ? ", in its mount namespace" : ""));
    return true;
}
