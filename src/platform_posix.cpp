// The seam on POSIX systems: our own layer, made so that one Quillmet.INI
// means the same here as on Windows. Three calls are Linux's own, each kept
// in one function below: ExecutableLink and AddSpawnFolderAndClose; a port to
// another Unix changes those two.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "command_split.h"
#include "platform.h"
#include "profile_reader.h"

extern char **environ;

const char kPathSeparator = '/';
const char kLineEnd[] = "\n";

namespace {

// Linux: the kernel's link to the running executable, symlinks resolved.
ssize_t ExecutableLink(char *out, size_t size) { return readlink("/proc/self/exe", out, size); }

// Linux (glibc): the started program's folder, and no descriptor of ours
// beyond 0 to 2.
int AddSpawnFolderAndClose(posix_spawn_file_actions_t *actions, const char *folder) {
    posix_spawn_file_actions_addclosefrom_np(actions, 3);
    return folder == nullptr ? 0 : posix_spawn_file_actions_addchdir_np(actions, folder);
}

// One version of the configuration: an open descriptor, and the size of that
// version when the event began, which bounds the reads.
struct ProfileCursor {
    int fd;
    off_t at;
    off_t size;
};

unsigned ReadFromFile(void *context, char *out, unsigned size) {
    ProfileCursor &cursor = *static_cast<ProfileCursor *>(context);
    if (cursor.at >= cursor.size) return 0;
    for (;;) {
        ssize_t got = pread(cursor.fd, out, size, cursor.at);
        if (got >= 0) {
            cursor.at += got;
            return static_cast<unsigned>(got);
        }
        if (errno != EINTR) return 0;
    }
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
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open does not wait for a writer, and fstat turns it away.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (fd >= 0) close(fd);
        return false;
    }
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
    bool same = g_profile.fd >= 0 && now.st_dev == g_profile.device && now.st_ino == g_profile.inode &&
                strcmp(path, g_profile.path) == 0;
    off_t size = now.st_size;  // the kept file is the one stat looked at
    if (!same) {
        ForgetProfile();
        if (!OpenNewProfile(path, size)) return {-1, 0, 0};
    }
    return {g_profile.fd, 0, size};
}

// Reads count keys of section from one version of the file.
void ReadProfileValues(const char *path, const char *section, const char *const *keys, char *const *values,
                       int count, unsigned size) {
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
    return AppendText(out, used, folder, folderLength) && AppendText(out, used, "/", 1) &&
           AppendText(out, used, name, strlen(name));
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
// and not from the started program's, which posix_spawn enters before exec.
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

// The null device as standard input, output and error: a caller that reads
// the launcher's output through a pipe must not wait for the started program.
void AddNullStandardFiles(posix_spawn_file_actions_t *actions) {
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions, 1, 2);
}

// Spawns path with argv as the leader of a new process group, with default
// signal handling, nothing blocked, and no descriptor beyond 0 to 2; returns
// 0 or the error of the start.
int Spawn(const char *path, char **argv, const char *folder, bool keepStandardFiles, pid_t &pid) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawn_file_actions_init(&actions);
    if (!keepStandardFiles) AddNullStandardFiles(&actions);
    int error = AddSpawnFolderAndClose(&actions, folder);
    if (error == 0) error = posix_spawn(&pid, path, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size,
                               const char *path) {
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

bool PlatformStartProcess(char *commandLine, const char *folder, bool keepStandardFiles, StartOutcome *outcome) {
    char name[kCommandLineSize];
    char path[kPathSize];
    int error = ENOENT;
    pid_t pid = 0;
    if (strlen(commandLine) < kCommandLineSize) {
        ProgramNameOf(commandLine, name);
        // An empty name is a failed start: the arguments are never run instead.
        if (ResolveProgram(name, path)) {
            char storage[kCommandLineSize];
            char *argv[kMaxArguments + 1];
            SplitCommandLine(commandLine, storage, argv, kMaxArguments);
            error = Spawn(path, argv, folder, keepStandardFiles, pid);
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
    *out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(local.tm_gmtoff / 60)};
}

unsigned long PlatformProcessId() { return static_cast<unsigned long>(getpid()); }

const char *PlatformStartFailure(unsigned long error, const char *commandLine, const char *folder, char *text, unsigned size) {
    struct stat info;
    text[0] = '\0';
    // posix_spawn gives one error for the folder, the program and its
    // interpreter alike: a look at each tells them apart.
    if (folder != nullptr && (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))) return kReasonNoFolder;
    if (folder != nullptr && access(folder, X_OK) != 0) return kReasonClosedFolder;
    static char name[kCommandLineSize];
    static char path[kPathSize];
    const bool found = strlen(commandLine) < sizeof name && (ProgramNameOf(commandLine, name), ResolveProgram(name, path)) &&
                       stat(path, &info) == 0;
    // A program that is there but "not found": its #! line names no file.
    if (error == ENOENT || error == ENOTDIR) return found ? kReasonNoInterpreter : kReasonNoProgram;
    if (error == EACCES || error == ENOEXEC) return kReasonNotExecutable;
    snprintf(text, size, "%s", strerror(static_cast<int>(error)));
    return nullptr;
}

namespace {

// The folder that holds the last component of path, opened without
// following a link in any component (a user who may write a folder on the
// way could otherwise point the launcher anywhere); -1 when that fails.
// name gets the last component.
int OpenLogFolder(const char *path, const char *&name) {
    static char folders[kLongPathSize];
    const size_t length = strlen(path);
    if (length == 0 || length >= sizeof folders || path[length - 1] == '/') return -1;
    memcpy(folders, path, length + 1);
    char *last = strrchr(folders, '/');
    name = last ? path + (last - folders) + 1 : path;
    if (last) *last = '\0';
    int folder = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (char *part = last ? folders : nullptr; part != nullptr && folder >= 0;) {
        char *slash = strchr(part, '/');
        if (slash) *slash = '\0';
        if (*part != '\0') {
            int next = openat(folder, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(folder);
            folder = next;
        }
        part = slash ? slash + 1 : nullptr;
    }
    return folder;
}

// The log file name in folder, opened to append (and to read its last byte),
// or -1: only a regular file
// of this account or root's. O_NONBLOCK: a FIFO never holds it up, and fstat
// turns it away. Another user's file is refused: that user could forge or
// erase the record.
int OpenLog(int folder, const char *name) {
    int fd = openat(folder, name, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0640);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

enum MoveResult { kNotDue, kMoved, kMovedByAnother, kCannotMove };

// Moves the log aside when it has passed limit. Under a lock on the file,
// taken without waiting: another launcher that holds it is moving the file,
// and a line written meanwhile lands in the moved file, not lost. The path
// is looked at again under the lock, so that a file another launcher just
// made is never moved in its turn.
MoveResult MoveLogAside(int fd, int folder, const char *name, unsigned long limit) {
    struct stat info;
    if (fstat(fd, &info) != 0 || static_cast<unsigned long>(info.st_size) < limit) return kNotDue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return kMovedByAnother;
    char older[kLongPathSize];
    struct stat now;
    MoveResult result = kMovedByAnother;
    if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == info.st_ino && now.st_dev == info.st_dev) {
        const bool fits = snprintf(older, sizeof older, "%s.1", name) < static_cast<int>(sizeof older);
        result = fits && renameat(folder, name, folder, older) == 0 ? kMoved : kCannotMove;
    }
    flock(fd, LOCK_UN);
    return result;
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

}  // namespace

void PlatformWriteLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    const char *name = nullptr;
    int folder = OpenLogFolder(path, name);
    int fd = folder >= 0 ? OpenLog(folder, name) : -1;
    MoveResult move = fd >= 0 ? MoveLogAside(fd, folder, name, limit) : kNotDue;
    if (move == kMoved) {
        close(fd);
        fd = OpenLog(folder, name);
    }
    // A log that cannot be moved past its bound takes no more lines: it
    // would grow without end. The look at the last line and the write go
    // together under the lock, or a line being written would look torn; the
    // writer may wait for it, the caller never does.
    if (fd >= 0 && move != kCannotMove && flock(fd, LOCK_EX) == 0) {
        EndTornLine(fd);
        ssize_t written = write(fd, text, length);
        (void)written;  // lines that cannot be written are skipped
        flock(fd, LOCK_UN);
    }
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
}

void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    // Every action was started before this; the writer is a process of its
    // own, so that the caller is not held up by a frozen file system. Where
    // no process can be made there is no record.
    if (fork() != 0) return;
    // A caller reading a pipe does not wait for the writer.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (null < 0 || dup2(null, fd) < 0) close(fd);
    }
    // A file past the account's size limit gives a short write, not death.
    signal(SIGXFSZ, SIG_IGN);
    // A file system frozen for more than a minute drops the lines.
    signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(60);
    PlatformWriteLog(path, text, length, limit);
    _exit(0);
}

namespace {

// path opened (made with mode 0600 when missing) without following a link,
// or -1: only a regular file of this account's own.
int OpenOwnFile(const char *path, int flags) {
    int fd = open(path, flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())) {
        close(fd);
        fd = -1;
    }
    return fd;
}

pid_t g_started = -1;

}  // namespace

LockResult PlatformTakeLock(const char *path) {
    int fd = OpenOwnFile(path, O_RDWR);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
        // Others could open it, and may hold it open to keep every action
        // out: a new file, which only its owner may open, takes its place.
        close(fd);
        fd = unlink(path) == 0 ? OpenOwnFile(path, O_RDWR | O_EXCL) : -1;
    }
    if (fd < 0) return kLockRefused;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno == EWOULDBLOCK ? kLockBusy : kLockRefused;
    }
    return kLockTaken;  // the descriptor stays open until the process ends
}

bool PlatformStampTime(const char *path, long long *seconds) {
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *seconds = static_cast<long long>(info.st_mtime);
    return true;
}

long long PlatformNow() { return static_cast<long long>(time(nullptr)); }

bool PlatformWriteStamp(const char *path) {
    const int fd = OpenOwnFile(path, O_WRONLY);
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
    while (g_started > 0 && waitpid(g_started, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The system log's protocol spoken directly, as syslog(3) speaks it, but on a
// socket that never waits: a full or absent log drops the line.
void PlatformSystemLog(const char *line, unsigned length) {
    enum { kDaemonInfo = (3 << 3) | 6 };
    static char message[kRecordSize + 64];
    int used = snprintf(message, sizeof message, "<%d>quillmet[%lu]: %.*s", kDaemonInfo, PlatformProcessId(),
                        static_cast<int>(length), line);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, "/dev/log", sizeof "/dev/log");
    ssize_t sent = sendto(fd, message, used < static_cast<int>(sizeof message) ? used : sizeof message - 1, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr *>(&address), sizeof address);
    (void)sent;
    close(fd);
}

void PlatformSetEnvironment(const char *name, const char *value) { setenv(name, value, 1); }

bool PlatformGetEnvironment(const char *name, char *out, unsigned size) {
    const char *value = getenv(name);
    out[0] = '\0';
    if (value == nullptr || strlen(value) >= size) return false;
    memcpy(out, value, strlen(value) + 1);
    return true;
}

void PlatformWriteStandardError(const char *text, unsigned length) {
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}
