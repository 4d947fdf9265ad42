// The seam on POSIX systems: our own layer, made so that one Quillmet.INI
// means the same here as on Windows. Linux's own: ExecutableLink, the start
// (Spawn: clone with the kernel's pid and exec words, close_range) and the
// record's writers (clone, futex, set_tid_address); a port to another Unix
// changes those.
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "command_split.h"
#include "event_table.h"
#include "platform.h"
#include "profile_reader.h"

extern char **environ;

const char kPathSeparator = '/';
const char kLineEnd[] = "\n";

namespace {

// Linux: the kernel's link to the running executable, symlinks resolved.
ssize_t ExecutableLink(char *out, size_t size) { return readlink("/proc/self/exe", out, size); }

// One version of the configuration: an open descriptor, and where the reads
// of it end: the size of that version when the reading began, or the end of
// its last line within kProfileReadLimit.
struct ProfileCursor {
    int fd;
    off_t at;
    off_t size;
};

ssize_t ReadAt(int fd, char *out, size_t size, off_t at) {
    for (;;) {
        const ssize_t got = pread(fd, out, size, at);
        if (got >= 0 || errno != EINTR) return got;
    }
}

unsigned ReadFromFile(void *context, char *out, unsigned size) {
    ProfileCursor &cursor = *static_cast<ProfileCursor *>(context);
    if (cursor.at >= cursor.size) return 0;
    if (cursor.size - cursor.at < size) size = static_cast<unsigned>(cursor.size - cursor.at);
    const ssize_t got = ReadAt(cursor.fd, out, size, cursor.at);
    if (got <= 0) return 0;
    cursor.at += got;
    return static_cast<unsigned>(got);
}

// Where the reads of a file of size bytes end: its end, or for a file past
// the limit the end of the last line that ends within it, so that no line
// is read cut. A line over a block long that the limit cuts keeps the limit:
// only its first block is read in any case.
off_t ReadEnd(int fd, off_t size) {
    if (size <= kProfileReadLimit) return size;
    static char tail[4096];
    for (off_t end = kProfileReadLimit; end > kProfileReadLimit - kProfileBlockSize;) {
        const size_t want = sizeof tail;
        const ssize_t got = ReadAt(fd, tail, want, end - static_cast<off_t>(want));
        if (got != static_cast<ssize_t>(want)) break;  // the file shrank since it was opened: its end bounds the reads
        for (size_t i = want; i > 0; --i) {
            if (tail[i - 1] == '\n' || tail[i - 1] == '\r') return end - static_cast<off_t>(want - i);
        }
        end -= static_cast<off_t>(want);
    }
    return kProfileReadLimit;
}

// Opens the regular file at path to read it; -1 for anything else. Only a
// regular file is a configuration: a FIFO or a device could block the
// launcher or feed it endlessly. O_NONBLOCK: the open never waits for a
// FIFO's writer, and fstat then turns it away.
int OpenRegularFile(const char *path, struct stat &opened) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// The configuration file, kept open from one event to the next as the
// Windows reader keeps its file: each event checks once that the path still
// names it, which costs less than opening the file again.
struct OpenProfile {
    int fd;
    dev_t device;
    ino_t inode;
    char path[kLongPathSize];
};
OpenProfile g_profile = {-1, 0, 0, ""};

void ForgetProfile() {
    if (g_profile.fd >= 0) close(g_profile.fd);
    g_profile.fd = -1;
}

// Opens the regular file that now is at path, remembers it, and gives its
// size: that of the version opened, which may be newer than the one looked at.
bool OpenNewProfile(const char *path, off_t &size) {
    struct stat opened;
    const int fd = OpenRegularFile(path, opened);
    if (fd < 0) return false;
    g_profile = {fd, opened.st_dev, opened.st_ino, ""};
    memcpy(g_profile.path, path, strlen(path) + 1);
    size = opened.st_size;
    return true;
}

// A cursor on the regular file that path names as the event begins; its fd
// is -1 when there is none. Only a regular file is a configuration: a FIFO
// or a device could block the launcher or feed it endlessly, so nothing else
// is even opened. Whatever happens to the path after this, the event's reads
// go on in this one version.
ProfileCursor OpenProfileFile(const char *path) {
    struct stat now;
    if (stat(path, &now) != 0 || !S_ISREG(now.st_mode) || strlen(path) >= kLongPathSize) {
        ForgetProfile();
        return {-1, 0, 0};
    }
    bool same = g_profile.fd >= 0 && now.st_dev == g_profile.device && now.st_ino == g_profile.inode && strcmp(path, g_profile.path) == 0;
    off_t size = now.st_size;  // the kept file is the one stat looked at
    if (!same) {
        ForgetProfile();
        if (!OpenNewProfile(path, size)) return {-1, 0, 0};
    }
    return {g_profile.fd, 0, ReadEnd(g_profile.fd, size)};
}

// Reads count keys of section from one version of the file.
void ReadProfileValues(const char *path, const char *section, const char *const *keys, char *const *values, int count, unsigned size) {
    for (int i = 0; i < count; ++i) values[i][0] = '\0';
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd >= 0) ScanProfileValues(ReadFromFile, &cursor, section, keys, values, count, size);
}

enum { kPathSize = kLongPathSize };

bool IsRegularFile(const char *path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// Appends text to out (used characters so far); false when it would not fit.
bool AppendText(char *out, size_t &used, const char *text, size_t length) {
    if (used + length >= kPathSize) return false;
    memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

// Writes folder/name into out; an empty or relative folder is taken from the
// launcher's working folder.
bool JoinPath(const char *folder, size_t folderLength, const char *name, char *out) {
    size_t used = 0;
    out[0] = '\0';
    if (folderLength == 0 || folder[0] != '/') {
        if (getcwd(out, kPathSize) == nullptr) return false;
        used = strlen(out);
        if (folderLength > 0 && !AppendText(out, used, "/", 1)) return false;
    }
    return AppendText(out, used, folder, folderLength) && AppendText(out, used, "/", 1) && AppendText(out, used, name, strlen(name));
}

// The folder of the running executable, without its last "/"; empty when it
// cannot be had.
const char *OwnFolder() {
    static char folder[kPathSize];
    static bool known = false;
    if (!known) {
        ssize_t length = ExecutableLink(folder, kPathSize);
        if (length <= 0 || length >= kPathSize) length = 0;
        while (length > 0 && folder[length - 1] != '/') --length;
        folder[length > 0 ? length - 1 : 0] = '\0';
        known = true;
    }
    return folder;
}

bool IsProgramAt(const char *folder, size_t length, const char *name, char *path) {
    return JoinPath(folder, length, name, path) && IsRegularFile(path) && access(path, X_OK) == 0;
}

// Finds the file that a program name starts. A name with a "/" is a path; a
// relative one is taken from the launcher's working folder, as Windows does,
// and not from the started program's, which the start enters before exec.
// A bare name is looked for beside the launcher first, as Windows looks in
// the application's folder, then in the absolute folders of PATH: never in
// a working folder, which the caller chose.
bool ResolveProgram(const char *name, char *path) {
    if (name[0] == '\0') return false;
    if (strchr(name, '/') != nullptr) {
        size_t used = 0;
        if (name[0] == '/') return AppendText(path, used, name, strlen(name));
        return JoinPath("", 0, name, path);
    }
    const char *own = OwnFolder();
    if (own[0] != '\0' && IsProgramAt(own, strlen(own), name, path)) return true;
    const char *search = getenv("PATH");
    if (search == nullptr) search = "/bin:/usr/bin";
    for (const char *entry = search;; ++entry) {
        const char *end = strchr(entry, ':');
        size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
        if (length > 0 && entry[0] == '/' && IsProgramAt(entry, length, name, path)) return true;
        if (end == nullptr) return false;
        entry = end;
    }
}

// The start under way, which the record's writer shares (CLONE_VM): the
// kernel writes the child's pid before the child runs (CLONE_PARENT_SETTID)
// and clears running when the child has replaced its program or ended
// (CLONE_CHILD_CLEARTID). error is kInCallersGroup until the child has a
// group of its own (a kill of the caller's group until then ends it too),
// 0 after that, and the error of a step that failed. So a writer whose
// launcher was killed during a start still knows whether that program
// started.
struct StartUnderWay {
    pid_t pid;
    pid_t running;
    int error;
};
StartUnderWay g_start;
enum { kInCallersGroup = -1 };
int g_startsBegun = 0;

// What the child is to start, and its stack: it shares the caller's memory
// and runs while the caller waits (CLONE_VFORK), as posix_spawn's does.
struct StartJob {
    const char *path;
    char **argv;
    const char *folder;
    bool keepStandardFiles;
};
StartJob g_startJob;
alignas(16) char g_startStack[32 * 1024];

// name opened with flags as descriptor target; 0 or the error.
int OpenAs(int target, const char *name, int flags) {
    const int fd = open(name, flags);
    if (fd < 0) return errno;
    if (fd == target) return 0;
    const int error = dup2(fd, target) < 0 ? errno : 0;
    close(fd);
    return error;
}

// The null device as standard input, output and error: a caller that reads
// the launcher's output through a pipe must not wait for the started program.
int NullStandardFiles() {
    int error = OpenAs(0, "/dev/null", O_RDONLY);
    if (error == 0) error = OpenAs(1, "/dev/null", O_WRONLY);
    return error != 0 || dup2(1, 2) >= 0 ? error : errno;
}

// No descriptor of the caller's beyond 0 to 2. Where none is open (at a
// limit of 3, say) there is nothing to do, and close_range says so.
void CloseFromThree() {
    if (close_range(3, ~0U, 0) == 0) return;
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < limit; ++fd) close(static_cast<int>(fd));
}

// The child: default handling of every signal, its own process group, its
// standard files and folder, then the program. Every step is checked: a
// program started with half its set-up (the caller's standard files, say)
// is worse than one not started, whose reason the record gives. It ends by
// returning, never by _exit, which a sanitizer would take for a jump off
// its known stack.
int StartChild(void *) {
    const StartJob &job = g_startJob;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    // Some cannot be changed (SIGKILL, the C library's own): no harm.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
    int error = setpgid(0, 0) == 0 ? 0 : errno;
    __atomic_store_n(&g_start.error, error, __ATOMIC_RELEASE);
    if (error == 0 && !job.keepStandardFiles) error = NullStandardFiles();
    if (error == 0 && job.folder != nullptr && chdir(job.folder) != 0) error = errno;
    if (error == 0) {
        CloseFromThree();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(job.path, job.argv, environ);
        error = errno;
    }
    g_start.error = error;
    return 127;
}

// Starts path with argv as the leader of a new process group, with default
// signal handling, nothing blocked, and no descriptor beyond 0 to 2; 0 or
// the error of the start or of its set-up. Every signal is blocked while the
// child shares the caller's memory, so that no handler runs in it.
int Spawn(const char *path, char **argv, const char *folder, bool keepStandardFiles, pid_t &pid) {
    g_startJob = {path, argv, folder, keepStandardFiles};
    sigset_t all, caller;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &caller);
    const pid_t child =
        clone(StartChild, g_startStack + sizeof g_startStack, CLONE_VM | CLONE_VFORK | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID | SIGCHLD,
              nullptr, &g_start.pid, nullptr, &g_start.running);
    // A child that ended before it had a group of its own was killed with the
    // caller's group: no start.
    const int error = child < 0 ? errno : g_start.error == kInCallersGroup ? ECHILD : g_start.error;
    sigprocmask(SIG_SETMASK, &caller, nullptr);
    // A child that failed has ended: it is reaped, as posix_spawn does.
    if (child > 0 && error != 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    }
    pid = child;
    return error;
}

}  // namespace

unsigned PlatformExecutablePath(char *out, unsigned size) {
    ssize_t length = ExecutableLink(out, size);
    if (length <= 0) {
        out[0] = '\0';
        return 0;
    }
    if (static_cast<size_t>(length) >= size) {
        out[size - 1] = '\0';
        return size;
    }
    out[length] = '\0';
    return static_cast<unsigned>(length);
}

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    ReadProfileValues(path, section, &key, &out, 1, size);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    // One pass over the file for the event's keys and the run's setting.
    const ProfileQuery queries[] = {{section, kProcessKey, action->program},
                                    {section, kFolderKey, action->folder},
                                    {section, kArgsKey, action->args},
                                    {kSettingsSection, kLogKey, log}};
    for (const ProfileQuery &q : queries) {
        if (q.value) q.value[0] = '\0';
    }
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd >= 0) ScanProfileQueries(ReadFromFile, &cursor, queries, log ? 4 : 3, kValueSize);
}

// One open and one pass for the whole run, whatever the number of events:
// every action comes from the version of the file opened here, and a call
// with no event costs what reading the file once costs.
void PlatformReadRunActions(const char *const *sections, int count, const char *path, EventAction *const *actions, char *log) {
    static_assert(3 * kEventCount + 1 <= kMaxProfileQueries, "one pass finds every event's action and LOG");
    if (count > kEventCount) count = kEventCount;
    ProfileQuery queries[kMaxProfileQueries];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        queries[used++] = {sections[i], kProcessKey, actions[i]->program};
        queries[used++] = {sections[i], kFolderKey, actions[i]->folder};
        queries[used++] = {sections[i], kArgsKey, actions[i]->args};
    }
    if (log) queries[used++] = {kSettingsSection, kLogKey, log};
    for (int i = 0; i < used; ++i) queries[i].value[0] = '\0';
    struct stat opened;
    const int fd = OpenRegularFile(path, opened);
    if (fd < 0) return;
    ProfileCursor cursor = {fd, 0, ReadEnd(fd, opened.st_size)};
    ScanProfileQueries(ReadFromFile, &cursor, queries, used, kValueSize);
    close(fd);
}

namespace {

// Ends the record's writer before it wrote, so that an action may take its
// place under the account's process limit; false when there is none.
bool StandDownRecordWriter();

}  // namespace

bool PlatformStartProcess(char *commandLine, const char *folder, bool keepStandardFiles, StartOutcome *outcome) {
    // Static: on the stack they took 7 KiB, more than a small stack limit
    // leaves beside the environment.
    static char name[kCommandLineSize];
    static char path[kPathSize];
    static char storage[kCommandLineSize];
    static char *argv[kMaxArguments + 1];
    int error = ENOENT;
    pid_t pid = 0;
    // Forgotten before it counts: a writer never takes the last start's
    // program for this one's.
    __atomic_store_n(&g_start.pid, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&g_start.running, 1, __ATOMIC_RELEASE);
    __atomic_store_n(&g_start.error, static_cast<int>(kInCallersGroup), __ATOMIC_RELEASE);
    __atomic_store_n(&g_startsBegun, g_startsBegun + 1, __ATOMIC_RELEASE);
    if (strlen(commandLine) < kCommandLineSize) {
        ProgramNameOf(commandLine, name);
        // An empty name is a failed start: the arguments are never run instead.
        if (ResolveProgram(name, path)) {
            SplitCommandLine(commandLine, storage, argv, kMaxArguments);
            error = Spawn(path, argv, folder, keepStandardFiles, pid);
            // At the account's process limit an action comes before the
            // record's writer, which the launcher then stands in for.
            if (error == EAGAIN && StandDownRecordWriter()) error = Spawn(path, argv, folder, keepStandardFiles, pid);
        }
    }
    if (outcome) *outcome = {error == 0 ? static_cast<unsigned long>(pid) : 0, static_cast<unsigned long>(error)};
    return error == 0;
}

bool PlatformFindProgram(const char *program, char *path, unsigned size) {
    char found[kPathSize];
    if (!ResolveProgram(program, found) || strlen(found) >= size) return false;
    memcpy(path, found, strlen(found) + 1);
    return true;
}

void PlatformLocalTime(LocalTime *out) {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) memset(&local, 0, sizeof local);
    *out = {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(local.tm_gmtoff / 60)};
}

unsigned long PlatformProcessId() { return static_cast<unsigned long>(getpid()); }

const char *PlatformStartFailure(unsigned long error, const char *commandLine, const char *folder, char *text, unsigned size) {
    struct stat info;
    text[0] = '\0';
    // The start gives one error for the folder, the program and its
    // interpreter alike: a look at each tells them apart.
    if (folder != nullptr && (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))) return kReasonNoFolder;
    if (folder != nullptr && access(folder, X_OK) != 0) return kReasonClosedFolder;
    static char name[kCommandLineSize];
    static char path[kPathSize];
    const bool found =
        strlen(commandLine) < sizeof name && (ProgramNameOf(commandLine, name), ResolveProgram(name, path)) && stat(path, &info) == 0;
    // A program that is there but "not found": its #! line names no file.
    if (error == ENOENT || error == ENOTDIR) return found ? kReasonNoInterpreter : kReasonNoProgram;
    if (error == EACCES || error == ENOEXEC) return kReasonNotExecutable;
    snprintf(text, size, "%s", strerror(static_cast<int>(error)));
    return nullptr;
}

namespace {

// Whether a file or folder of owner may hold the record of a launcher run as
// account: root's or that account's own. kAnyAccount takes the first owner
// that is not root for the account.
bool IsOwnedBy(uid_t owner, unsigned long &account) {
    if (owner == 0) return true;
    if (account == kAnyAccount) account = owner;
    return owner == account;
}

// One folder on the way to the log, opened from at without following a
// link; -1 with why when it is no folder or not root's or account's.
// shown is the path up to it, for why.
int OpenOwnedFolder(int at, const char *part, const char *shown, unsigned long &account, char *why, unsigned size) {
    const int fd = openat(at, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0) {
        const bool link = errno == ELOOP || errno == ENOTDIR;
        snprintf(why, size, "folder %s %s", shown, link ? "is a link or no folder" : strerror(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0 || !IsOwnedBy(info.st_uid, account)) {
        snprintf(why, size, "folder %s belongs to uid %u, neither root nor the account that writes the record", shown,
                 static_cast<unsigned>(info.st_uid));
        close(fd);
        return -1;
    }
    return fd;
}

// The folder that holds the last component of path, opened without
// following a link in any component (a user who may write a folder on the
// way could otherwise point the launcher anywhere), every folder on the way
// root's or account's (another account could move the log away and put a
// forged one in its place); -1 with why when not. name gets the last
// component.
int OpenLogFolder(const char *path, const char *&name, unsigned long &account, char *why, unsigned size) {
    // On the stack: the record's writers share the caller's memory.
    char folders[kLongPathSize];
    const size_t length = strlen(path);
    if (length == 0 || length >= sizeof folders || path[length - 1] == '/') {
        snprintf(why, size, "LOG names no file");
        return -1;
    }
    memcpy(folders, path, length + 1);
    char *last = strrchr(folders, '/');
    name = last ? path + (last - folders) + 1 : path;
    if (last) *last = '\0';
    const char *start = path[0] == '/' ? "/" : ".";
    int folder = OpenOwnedFolder(AT_FDCWD, start, start, account, why, size);
    for (char *part = last ? folders : nullptr; part != nullptr && folder >= 0;) {
        char *slash = strchr(part, '/');
        if (slash) *slash = '\0';
        if (*part != '\0') {
            const int next = OpenOwnedFolder(folder, part, folders, account, why, size);
            close(folder);
            folder = next;
        }
        if (slash) *slash = '/';
        part = slash ? slash + 1 : nullptr;
    }
    return folder;
}

// name in folder opened (made with mode 0600 when missing) without
// following a link, or -1: only a regular file of this account's own.
int OpenOwnFile(int folder, const char *name, int flags) {
    int fd = openat(folder, name, flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The same, for a lock: one that others could open, and so hold open to
// keep every holder out, is replaced by a new file only its owner may open.
int OpenLockFile(int folder, const char *name) {
    int fd = OpenOwnFile(folder, name, O_RDWR);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
        close(fd);
        fd = unlinkat(folder, name, 0) == 0 ? OpenOwnFile(folder, name, O_RDWR | O_EXCL) : -1;
    }
    return fd;
}

// The record's lock: NAME.lock beside the log, which only this account may
// open, so that no reader of the log, whoever it is, can delay or drop a
// line (a lock on the log itself is anyone's who may read it). Held when
// the result is not -1; busy when another writer of this account holds it
// and wait is false. -1 and not busy: there is none to be had (the folder is
// not this account's to write, another account's file stands there).
int TakeRecordLock(int folder, const char *name, bool wait, bool &busy) {
    char lockName[kLongPathSize];
    busy = false;
    if (snprintf(lockName, sizeof lockName, "%s.lock", name) >= static_cast<int>(sizeof lockName)) return -1;
    int fd = OpenLockFile(folder, lockName);
    if (fd >= 0 && flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
        close(fd);
        fd = -1;
    }
    return fd;
}

// The log file name in folder, opened to append (and to read its last
// byte), or -1 with why: only a regular file of root's or account's.
// O_NONBLOCK: a FIFO never holds it up, and fstat turns it away. Another
// user's file is refused: that user could forge or erase the record.
int OpenLog(int folder, const char *name, unsigned long &account, char *why, unsigned size) {
    int fd = openat(folder, name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0640);
    struct stat info;
    if (fd < 0) {
        snprintf(why, size, "%s", errno == ELOOP ? "the file is a link" : strerror(errno));
    } else if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !IsOwnedBy(info.st_uid, account)) {
        snprintf(why, size, "the file is no regular file of root's or of the account that writes the record");
        close(fd);
        fd = -1;
    }
    return fd;
}

// A file whose last line was torn (a write cut short by a full disk or a
// size limit) gets a line end, so that the next line is a line of its own.
void EndTornLine(int fd) {
    struct stat info;
    char last = '\n';
    if (fstat(fd, &info) == 0 && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
        ssize_t written = write(fd, "\n", 1);
        (void)written;
    }
}

// Appends text to the log name in folder, under the record's lock when
// there is one (lock not -1); false with why when it was not written whole.
// A file past limit is moved to NAME.1 first, only under the lock (two
// writers must never move it twice); a log that cannot be moved takes no
// more lines, since it would grow without end.
bool AppendToLog(int folder, const char *name, int lock, const char *text, unsigned length, unsigned long limit, char *why, unsigned size) {
    unsigned long account = geteuid();
    int fd = OpenLog(folder, name, account, why, size);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && static_cast<unsigned long>(info.st_size) >= limit) {
        char older[kLongPathSize];
        close(fd);
        const bool fits = snprintf(older, sizeof older, "%s.1", name) < static_cast<int>(sizeof older);
        const bool moved = lock >= 0 && fits && renameat(folder, name, folder, older) == 0;
        fd = moved ? OpenLog(folder, name, account, why, size) : -1;
        if (!moved) snprintf(why, size, "the file has passed %lu bytes and cannot be moved to .1", limit);
    }
    if (fd < 0) return false;
    EndTornLine(fd);
    const ssize_t written = write(fd, text, length);
    close(fd);
    if (written == static_cast<ssize_t>(length)) return true;
    snprintf(why, size, "%s", written < 0 ? strerror(errno) : "the write was cut short (a full disk or a file size limit)");
    return false;
}

// Appends text to the log at path; false with why when it was not written.
bool WriteLogLines(const char *path, const char *text, unsigned length, unsigned long limit, bool wait, char *why, unsigned size) {
    const char *name = nullptr;
    unsigned long account = geteuid();
    const int folder = OpenLogFolder(path, name, account, why, size);
    if (folder < 0) return false;
    bool busy = false;
    const int lock = TakeRecordLock(folder, name, wait, busy);
    const bool written = !busy && AppendToLog(folder, name, lock, text, length, limit, why, size);
    if (busy) snprintf(why, size, "another writer of this account held the record's lock");
    if (lock >= 0) close(lock);
    close(folder);
    return written;
}

// The system log's datagram for line, as syslog(3) sends it, into out
// (size bytes); its length.
unsigned FormatSystemLogMessage(int priority, const char *line, unsigned length, char *out, unsigned size,
                                unsigned long process = PlatformProcessId()) {
    const int used = snprintf(out, size, "<%d>quillmet[%lu]: %.*s", priority, process, static_cast<int>(length), line);
    return used < static_cast<int>(size) ? static_cast<unsigned>(used) : size - 1;
}

// Sends a datagram to the system log's socket, never waiting: a full or
// absent log drops it. Only calls that a signal handler may make.
bool SendToSystemLog(const char *message, unsigned length) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, "/dev/log", sizeof "/dev/log");
    const ssize_t sent = sendto(fd, message, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    close(fd);
    return sent == static_cast<ssize_t>(length);
}

enum { kDaemonWarning = (3 << 3) | 4, kDaemonInfo = (3 << 3) | 6 };

// The note that says lines of the record were lost, and why: to the system
// log, or to standard error where there is none.
unsigned FormatLossNote(const char *path, const char *text, unsigned length, const char *why, char *out, unsigned size) {
    unsigned lines = 0;
    for (unsigned i = 0; i < length; ++i) lines += text[i] == '\n';
    char note[kRecordSize];
    int used = snprintf(note, sizeof note, "record lost: %u line%s not written to %s: %s", lines, lines == 1 ? "" : "s", path, why);
    if (used >= static_cast<int>(sizeof note)) used = sizeof note - 1;
    // A path with control characters must not end or forge a log line.
    for (int i = 0; i < used; ++i) {
        if (static_cast<unsigned char>(note[i]) < 0x20 || note[i] == 0x7F) note[i] = '?';
    }
    return FormatSystemLogMessage(kDaemonWarning, note, static_cast<unsigned>(used), out, size);
}

void SendLossNote(const char *message, unsigned length) {
    if (SendToSystemLog(message, length)) return;
    const char *text = strchr(message, '>') + 1;
    const ssize_t written = write(2, text, length - static_cast<unsigned>(text - message));
    const ssize_t end = write(2, "\n", 1);
    (void)written;
    (void)end;
}

// How long a writer waits for the file system or the system log to take
// its lines: it holds up no one, but must end.
enum { kWriterBoundSeconds = 60 };

// What the writer says when a frozen file system holds it past its bound.
char g_timeoutNote[kRecordSize + 64];
unsigned g_timeoutNoteLength = 0;

void NoteTimeoutAndEnd(int) {
    SendLossNote(g_timeoutNote, g_timeoutNoteLength);
    _exit(0);
}

// A caller reading a pipe does not wait for the writer.
void LetGoOfStandardFiles() {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (null < 0 || dup2(null, fd) < 0) close(fd);
    }
}

// The writer process: lets go of the caller's standard files, gives the
// file system a minute, and then says that the lines were lost. It returns
// to end, as a clone's function ends its process.
void RunLogWriter(const char *path, const char *text, unsigned length, unsigned long limit) {
    LetGoOfStandardFiles();
    // A file past the account's size limit gives a short write, not death.
    signal(SIGXFSZ, SIG_IGN);
    g_timeoutNoteLength =
        FormatLossNote(path, text, length, "the file system did not answer for 60 seconds", g_timeoutNote, sizeof g_timeoutNote);
    signal(SIGALRM, NoteTimeoutAndEnd);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(kWriterBoundSeconds);
    PlatformWriteLog(path, text, length, limit, true);
}

}  // namespace

bool PlatformIsOwnLogPlace(const char *path, unsigned long account, char *why, unsigned size) {
    const char *name = nullptr;
    const int folder = OpenLogFolder(path, name, account, why, size);
    if (folder < 0) return false;
    struct stat info;
    const bool there = fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    close(folder);
    if (there && (!S_ISREG(info.st_mode) || !IsOwnedBy(info.st_uid, account))) {
        snprintf(why, size, "%s",
                 S_ISLNK(info.st_mode) ? "the file is a link"
                                       : "the file is no regular file of root's or of the account that writes the record");
        return false;
    }
    return true;
}

void PlatformWriteLog(const char *path, const char *text, unsigned length, unsigned long limit, bool wait) {
    // Static: the launcher writes here itself when no writer can be made,
    // on whatever stack it was given. One process at a time writes.
    static char why[kRecordSize];
    if (WriteLogLines(path, text, length, limit, wait, why, sizeof why)) return;
    static char note[kRecordSize + 64];
    SendLossNote(note, FormatLossNote(path, text, length, why, note, sizeof note));
}

namespace {

// The writers are made with clone(CLONE_VM): sharing the caller's memory,
// they copy no page table, and the caller neither waits for them nor pays
// for their page faults, which made fork cost as much as starting an action
// where process creation is slow. So they write from a copy of their own
// (the caller's memory changes as the caller goes on to end) and run on
// stacks of their own; they share the caller's errno, which the caller does
// not read after this but to retry a wait. One job a process: a second call
// writes in the caller. A job with lines waits for the caller first: open
// is 1 until the caller closes the record, and the kernel clears it when
// the caller ends, however it ends (set_tid_address).
struct WriterJob {
    char path[kValueSize];
    char text[kEventCount * kRecordSize];
    unsigned length;
    unsigned long limit;
    bool taken;
    RecordLines lines;
    void *context;
    unsigned long caller;
    pid_t open;
    bool standDown;  // the caller took the writer's place for an action
};
WriterJob g_job;
alignas(16) char g_writerStacks[2][64 * 1024];

long Futex(pid_t *word, int operation, pid_t value) { return syscall(SYS_futex, word, operation, value, nullptr, nullptr, 0); }

// Waits while word is not 0. A plain (shared) futex wait: the kernel's
// wake at a process's end is one.
void WaitForZero(pid_t *word) {
    for (pid_t now; (now = __atomic_load_n(word, __ATOMIC_ACQUIRE)) != 0;) Futex(word, FUTEX_WAIT, now);
}

// The start that was under way when the caller ended, once its child has
// replaced its program or ended; null when none was, or it failed.
const StartOutcome *UnfinishedStart() {
    static StartOutcome started;
    if (__atomic_load_n(&g_start.pid, __ATOMIC_ACQUIRE) == 0) return nullptr;
    WaitForZero(&g_start.running);
    if (g_start.error != 0) return nullptr;
    started = {static_cast<unsigned long>(g_start.pid), 0};
    return &started;
}

// Sends message on fd, connected to the system log, once its queue has
// room, until deadline (CLOCK_MONOTONIC): a full log is not an absent one.
bool SendWhenRoom(int fd, const char *message, unsigned length, const timespec &deadline) {
    for (;;) {
        if (send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length)) return true;
        if (errno == EINTR) continue;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
        if (errno != EAGAIN || left <= 0) return false;
        struct pollfd room = {fd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>(left));
    }
}

// Sends each line of text to the system log, as the caller's. Its socket
// queues few datagrams (net.unix.max_dgram_qlen, 10 by default: fewer than
// two runs' lines), so a writer, which holds up no one, waits for room, up
// to seconds in all, as it waits for a frozen file system; the launcher
// itself waits 0. Where nothing listens, nothing is sent.
void SendLines(const char *text, unsigned length, unsigned long caller, int seconds) {
    static char message[kRecordSize + 64];
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, "/dev/log", sizeof "/dev/log");
    // Connected, so that poll tells when the log's queue has room.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += seconds;
        for (unsigned at = 0; at < length;) {
            const char *end = static_cast<const char *>(memchr(text + at, '\n', length - at));
            const unsigned lineLength = end ? static_cast<unsigned>(end - text) - at : length - at;
            SendWhenRoom(fd, message, FormatSystemLogMessage(kDaemonInfo, text + at, lineLength, message, sizeof message, caller),
                         deadline);
            at += lineLength + 1;
        }
    }
    close(fd);
}

// The job, once its lines are known: after the caller is done with them
// when they are asked for.
void RunJob() {
    if (g_job.lines != nullptr) {
        WaitForZero(&g_job.open);
        if (__atomic_load_n(&g_job.standDown, __ATOMIC_ACQUIRE)) return;
        g_job.length =
            g_job.lines(g_job.context, __atomic_load_n(&g_startsBegun, __ATOMIC_ACQUIRE), UnfinishedStart(), g_job.text, sizeof g_job.text);
    }
    if (strcmp(g_job.path, kSystemLogName) == 0) {
        LetGoOfStandardFiles();
        SendLines(g_job.text, g_job.length, g_job.caller, kWriterBoundSeconds);
    } else {
        RunLogWriter(g_job.path, g_job.text, g_job.length, g_job.limit);
    }
}

// They end by returning, never by _exit or another call that does not
// return, which a sanitizer would take for a jump off its known stack.
int SecondWriter(void *) {
    setsid();
    RunJob();
    return 0;
}

int FirstWriter(void *) {
    setpgid(0, 0);
    // The leader of a group cannot leave the session; a second process,
    // which leads none, does, and the first ends at once. Without a second
    // one, the first writes, out of the caller's group all the same.
    if (clone(SecondWriter, g_writerStacks[1] + sizeof g_writerStacks[1], CLONE_VM | SIGCHLD, nullptr) < 0) RunJob();
    return 0;
}

// Makes the writer of the job set up in g_job; false when none can be made.
// The writer is out of the caller's process group before the caller goes
// on, set from both sides as a shell sets a job's: a kill of the caller's
// group cannot reach it.
pid_t g_writer = -1;

bool MakeWriter() {
    g_job.caller = PlatformProcessId();
    g_writer = clone(FirstWriter, g_writerStacks[0] + sizeof g_writerStacks[0], CLONE_VM | SIGCHLD, nullptr);
    if (g_writer < 0) return false;
    setpgid(g_writer, g_writer);
    return true;
}

// path into the job; false when it does not fit or the job is taken.
bool TakeJob(const char *path, unsigned long limit) {
    const size_t pathLength = strlen(path);
    if (g_job.taken || pathLength >= sizeof g_job.path) return false;
    g_job.taken = true;
    memcpy(g_job.path, path, pathLength + 1);
    g_job.limit = limit;
    return true;
}

bool g_recordWriter = false;

bool StandDownRecordWriter() {
    if (!g_recordWriter) return false;
    g_recordWriter = false;
    __atomic_store_n(&g_job.standDown, true, __ATOMIC_RELEASE);
    __atomic_store_n(&g_job.open, 0, __ATOMIC_RELEASE);
    Futex(&g_job.open, FUTEX_WAKE, 2);
    // The first writer is this process's child: once it is reaped, its place
    // under the account's process limit is free.
    while (waitpid(g_writer, nullptr, 0) < 0 && errno == EINTR) {}
    return true;
}

}  // namespace

void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    // Every action was started before this; the writer is a process of its
    // own, so that the caller is not held up by a frozen file system.
    bool made = false;
    if (length <= sizeof g_job.text && TakeJob(path, limit)) {
        memcpy(g_job.text, text, length);
        g_job.length = length;
        made = MakeWriter();
    }
    // No process can be made (the account at its process limit): the lines
    // are written here, without waiting for the lock.
    if (!made) PlatformWriteLog(path, text, length, limit, false);
}

void PlatformOpenRecord(const char *path, unsigned long limit, RecordLines lines, void *context) {
    if (!TakeJob(path, limit)) return;
    g_job.lines = lines;
    g_job.context = context;
    g_startsBegun = 0;
    __atomic_store_n(&g_job.open, 1, __ATOMIC_RELEASE);
    // The kernel clears open and wakes its waiter when this process ends.
    syscall(SYS_set_tid_address, &g_job.open);
    // The time zone is read here, once: the writer asks for the time later,
    // on the heap it shares with this process, which must not be in use by
    // both at once.
    LocalTime now;
    PlatformLocalTime(&now);
    g_recordWriter = MakeWriter();
}

void PlatformCloseRecord() {
    if (!g_job.taken || g_job.lines == nullptr) return;
    if (g_recordWriter) {
        __atomic_store_n(&g_job.open, 0, __ATOMIC_RELEASE);
        Futex(&g_job.open, FUTEX_WAKE, 1);
        return;
    }
    // No writer: the lines are written here, without waiting for the lock.
    g_job.length = g_job.lines(g_job.context, g_startsBegun, nullptr, g_job.text, sizeof g_job.text);
    if (strcmp(g_job.path, kSystemLogName) == 0)
        SendLines(g_job.text, g_job.length, g_job.caller, 0);
    else
        PlatformWriteLog(g_job.path, g_job.text, g_job.length, g_job.limit, false);
}

namespace {

pid_t g_started = -1;
int g_lock = -1;

}  // namespace

namespace {

// Whether a file is one once-per may count on: a regular file of this
// account's own with one link. A file another account made, or a second
// name of a file it may write, could be held or kept fresh by that account.
bool IsOwnFile(const struct stat &info) { return S_ISREG(info.st_mode) && info.st_uid == geteuid(); }
bool IsTrustedFile(const struct stat &info) { return IsOwnFile(info) && info.st_nlink == 1; }

// flock on fd, waiting up to waitMilliseconds for another holder.
LockResult HoldLock(int fd, unsigned waitMilliseconds) {
    for (unsigned waited = 0;; waited += 20) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kLockTaken;
        if (errno != EWOULDBLOCK || waited >= waitMilliseconds) return errno == EWOULDBLOCK ? kLockBusy : kLockRefused;
        usleep(20 * 1000);
    }
}

// The lock file at path (made when missing) when once-per may trust it as
// it stands, else -1; mine is set when what stands there is a file of this
// account's that it may replace (one others may open, or a second name).
int OpenTrustedLock(const char *path, bool &mine) {
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    const bool known = fd >= 0 && fstat(fd, &info) == 0;
    mine = known && IsOwnFile(info);
    if (known && IsTrustedFile(info) && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The folder that holds path, opened to be locked.
int OpenFolderOf(const char *path) {
    static char folder[kLongPathSize];
    const char *slash = strrchr(path, '/');
    const size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) return -1;
    memcpy(folder, length == 0 ? "." : path, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void KeepLock(int fd) {
    if (g_lock >= 0) close(g_lock);
    g_lock = fd;  // close-on-exec: no started program ever holds it
}

}  // namespace

// A lock that cannot be trusted (another account's file, a link, one that
// others may open) is not used; the calls of this account then take turns
// on the stamp's folder instead, so that two at once still start one
// program. Under that lock a file of this account's that others may open
// is replaced, which no other call can race, and the calls after it use
// the new file again.
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds) {
    bool mine = false;
    int fd = OpenTrustedLock(path, mine);
    if (fd >= 0) {
        const LockResult result = HoldLock(fd, waitMilliseconds);
        if (result == kLockTaken)
            KeepLock(fd);
        else
            close(fd);
        return result;
    }
    const int folder = OpenFolderOf(path);
    if (folder < 0) return kLockRefused;
    const LockResult onFolder = HoldLock(folder, waitMilliseconds);
    if (onFolder != kLockTaken) {
        close(folder);
        return onFolder == kLockBusy ? kLockBusy : kLockRefused;
    }
    // Another call may have replaced it while this one waited.
    fd = OpenTrustedLock(path, mine);
    if (fd < 0 && mine && unlink(path) == 0) fd = OpenTrustedLock(path, mine);
    if (fd >= 0) {
        close(folder);
        const LockResult result = HoldLock(fd, waitMilliseconds);
        if (result == kLockTaken)
            KeepLock(fd);
        else
            close(fd);
        return result;
    }
    KeepLock(folder);
    return kLockRefused;
}

void PlatformReleaseLock() {
    if (g_lock >= 0) close(g_lock);
    g_lock = -1;
}

bool PlatformStampTime(const char *path, long long *seconds) {
    // Only a stamp of this account's own counts, even root's for another
    // account: another account could keep it fresh, and the program from
    // ever running. A second link could be one that account may write.
    struct stat info;
    if (lstat(path, &info) != 0 || !IsTrustedFile(info)) return false;
    *seconds = static_cast<long long>(info.st_mtime);
    return true;
}

long long PlatformNow() { return static_cast<long long>(time(nullptr)); }

bool PlatformWriteStamp(const char *path) {
    int fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !IsTrustedFile(info))) {
        close(fd);
        fd = -1;
    }
    // What stands there and is not this account's own file with one link
    // (another's, a link, a second name of another file) is replaced by one
    // that is: its time is never set through another name.
    if (fd < 0 && unlink(path) == 0) fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY | O_EXCL);
    if (fd < 0) return false;
    const bool written = futimens(fd, nullptr) == 0;
    return close(fd) == 0 && written;
}

bool PlatformStartArguments(const char *const *argv, int count, StartOutcome *outcome) {
    static char path[kPathSize];
    static char *vector[kMaxArguments + 1];
    int error = ENOENT;
    pid_t pid = -1;
    if (count > 0 && count <= kMaxArguments && ResolveProgram(argv[0], path)) {
        for (int i = 0; i < count; ++i) vector[i] = const_cast<char *>(argv[i]);
        vector[count] = nullptr;
        error = Spawn(path, vector, nullptr, true, pid);
    }
    g_started = error == 0 ? pid : -1;
    *outcome = {error == 0 ? static_cast<unsigned long>(pid) : 0, static_cast<unsigned long>(error)};
    return error == 0;
}

void PlatformWaitForStarted() {
    while (g_started > 0 && waitpid(g_started, nullptr, 0) < 0 && errno == EINTR) {}
}

// The system log's protocol spoken directly, as syslog(3) speaks it, but on a
// socket that never waits: a full or absent log drops the line.
void PlatformSystemLog(const char *line, unsigned length) {
    static char message[kRecordSize + 64];
    SendToSystemLog(message, FormatSystemLogMessage(kDaemonInfo, line, length, message, sizeof message));
}

namespace {

// The variables set for the started programs live in static buffers that
// environ points to: setenv would copy every value to the heap, for every
// event. A few names are ever set; environ gets a static copy when a name
// must be added, and setenv is left for an environment too large for it.
struct Variable {
    const char *name;  // null while the slot is free
    char text[kValueSize + 64];
};
Variable g_variables[4];
char *g_environment[256];

// Points environ's entry for text's name at text, adding one when there is
// none; false when environ has no room left for it. Any later entry of the
// same name goes: a shell takes the last one.
bool PlaceVariable(char *text, size_t nameLength) {
    size_t count = 0;
    bool placed = false;
    for (size_t i = 0; environ != nullptr && environ[i] != nullptr; ++i) {
        const bool same = strncmp(environ[i], text, nameLength + 1) == 0;
        if (same && placed) continue;
        environ[count++] = same ? text : environ[i];
        placed = placed || same;
    }
    if (environ != nullptr) environ[count] = nullptr;
    if (placed) return true;
    const size_t room = sizeof g_environment / sizeof g_environment[0];
    if (count + 2 > room) return false;
    if (environ != g_environment) {
        if (count > 0) memcpy(g_environment, environ, count * sizeof environ[0]);
        environ = g_environment;
    }
    environ[count] = text;
    environ[count + 1] = nullptr;
    return true;
}

// The slot that holds name, else a free one, else null.
Variable *SlotFor(const char *name) {
    Variable *free = nullptr;
    for (Variable &v : g_variables) {
        if (v.name != nullptr && strcmp(v.name, name) == 0) return &v;
        if (v.name == nullptr && free == nullptr) free = &v;
    }
    return free;
}

}  // namespace

void PlatformSetEnvironment(const char *name, const char *value) {
    const size_t nameLength = strlen(name), valueLength = strlen(value);
    Variable *slot = SlotFor(name);
    if (slot == nullptr || nameLength + valueLength + 2 > sizeof slot->text) {
        // setenv takes the entry over: the slot no longer holds it.
        if (slot != nullptr) slot->name = nullptr;
        setenv(name, value, 1);
        return;
    }
    memcpy(slot->text, name, nameLength);
    slot->text[nameLength] = '=';
    memcpy(slot->text + nameLength + 1, value, valueLength + 1);
    if (slot->name != nullptr) return;  // environ points at it already
    if (PlaceVariable(slot->text, nameLength))
        slot->name = name;
    else
        setenv(name, value, 1);
}

bool PlatformGetEnvironment(const char *name, char *out, unsigned size, bool *cut) {
    const char *value = getenv(name);
    out[0] = '\0';
    if (cut) *cut = false;
    if (value == nullptr) return false;
    size_t length = strnlen(value, size);
    if (length == size) {
        if (cut) *cut = true;
        length = size - 1;
    }
    memcpy(out, value, length);
    out[length] = '\0';
    return true;
}

bool PlatformWorkingFolder(char *out, unsigned size) {
    if (getcwd(out, size) != nullptr) return true;
    out[0] = '\0';
    return false;
}

void PlatformWriteStandardError(const char *text, unsigned length) {
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

void PlatformWriteStandardOutput(const char *text, unsigned length) {
    ssize_t written = write(STDOUT_FILENO, text, length);
    (void)written;
}
