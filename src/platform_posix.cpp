// The seam on POSIX systems: our own layer, made so that one Quillmet.INI
// means the same here as on Windows. Three calls are Linux's own, each kept
// in one function below: ExecutableLink and AddSpawnFolderAndClose; a port to
// another Unix changes those two.
#include <fcntl.h>
#include <sched.h>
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
#include "event_table.h"
#include "platform.h"
#include "profile_reader.h"

extern char **environ;

const char kPathSeparator = '/';
const char kLineEnd[] = "\n";

namespace {

// Linux: the kernel's link to the running executable, symlinks resolved.
ssize_t ExecutableLink(char *out, size_t size) { return readlink("/proc/self/exe", out, size); }

// Linux (glibc): the started program's folder, and no descriptor of ours
// beyond 0 to 2; 0 or the error of the call that failed.
int AddSpawnFolderAndClose(posix_spawn_file_actions_t *actions, const char *folder) {
    const int error = posix_spawn_file_actions_addclosefrom_np(actions, 3);
    return error != 0 || folder == nullptr ? error : posix_spawn_file_actions_addchdir_np(actions, folder);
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
    bool same = g_profile.fd >= 0 && now.st_dev == g_profile.device && now.st_ino == g_profile.inode && strcmp(path, g_profile.path) == 0;
    off_t size = now.st_size;  // the kept file is the one stat looked at
    if (!same) {
        ForgetProfile();
        if (!OpenNewProfile(path, size)) return {-1, 0, 0};
    }
    return {g_profile.fd, 0, size};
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
int AddNullStandardFiles(posix_spawn_file_actions_t *actions) {
    int error = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    return error != 0 ? error : posix_spawn_file_actions_adddup2(actions, 1, 2);
}

// The started program's set-up: a new process group, default signal
// handling, nothing blocked, its standard files and folder. Every call is
// checked: a program started with half its set-up (the caller's standard
// files, say) is worse than one not started, whose reason the record gives.
int SetUpSpawn(posix_spawnattr_t *attributes, posix_spawn_file_actions_t *actions, const char *folder, bool keepStandardFiles) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = posix_spawnattr_setpgroup(attributes, 0);
    if (error == 0) error = posix_spawnattr_setsigmask(attributes, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(attributes, &all);
    if (error == 0 && !keepStandardFiles) error = AddNullStandardFiles(actions);
    return error != 0 ? error : AddSpawnFolderAndClose(actions, folder);
}

// Spawns path with argv as the leader of a new process group, with default
// signal handling, nothing blocked, and no descriptor beyond 0 to 2; returns
// 0 or the error of the start or of its set-up.
int Spawn(const char *path, char **argv, const char *folder, bool keepStandardFiles, pid_t &pid) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0) return error;
    error = posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error = SetUpSpawn(&attributes, &actions, folder, keepStandardFiles);
        if (error == 0) error = posix_spawn(&pid, path, &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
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
    // posix_spawn gives one error for the folder, the program and its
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
unsigned FormatSystemLogMessage(int priority, const char *line, unsigned length, char *out, unsigned size) {
    const int used = snprintf(out, size, "<%d>quillmet[%lu]: %.*s", priority, PlatformProcessId(), static_cast<int>(length), line);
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

// What the writer says when a frozen file system holds it past its bound.
char g_timeoutNote[kRecordSize + 64];
unsigned g_timeoutNoteLength = 0;

void NoteTimeoutAndEnd(int) {
    SendLossNote(g_timeoutNote, g_timeoutNoteLength);
    _exit(0);
}

// The writer process: lets go of the caller's standard files, gives the
// file system a minute, and then says that the lines were lost. It returns
// to end, as a clone's function ends its process.
void RunLogWriter(const char *path, const char *text, unsigned length, unsigned long limit) {
    // A caller reading a pipe does not wait for the writer.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (null < 0 || dup2(null, fd) < 0) close(fd);
    }
    // A file past the account's size limit gives a short write, not death.
    signal(SIGXFSZ, SIG_IGN);
    g_timeoutNoteLength =
        FormatLossNote(path, text, length, "the file system did not answer for 60 seconds", g_timeoutNote, sizeof g_timeoutNote);
    signal(SIGALRM, NoteTimeoutAndEnd);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(60);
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
    char why[kRecordSize];
    if (WriteLogLines(path, text, length, limit, wait, why, sizeof why)) return;
    char note[kRecordSize + 64];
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
// writes in the caller.
struct WriterJob {
    char path[kValueSize];
    char text[kEventCount * kRecordSize];
    unsigned length;
    unsigned long limit;
    bool taken;
};
WriterJob g_job;
alignas(16) char g_writerStacks[2][64 * 1024];

// They end by returning, never by _exit or another call that does not
// return, which a sanitizer would take for a jump off its known stack.
int SecondWriter(void *) {
    setsid();
    RunLogWriter(g_job.path, g_job.text, g_job.length, g_job.limit);
    return 0;
}

int FirstWriter(void *) {
    setpgid(0, 0);
    // The leader of a group cannot leave the session; a second process,
    // which leads none, does, and the first ends at once. Without a second
    // one, the first writes, out of the caller's group all the same.
    if (clone(SecondWriter, g_writerStacks[1] + sizeof g_writerStacks[1], CLONE_VM | SIGCHLD, nullptr) < 0)
        RunLogWriter(g_job.path, g_job.text, g_job.length, g_job.limit);
    return 0;
}

}  // namespace

void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit) {
    // Every action was started before this; the writer is a process of its
    // own, so that the caller is not held up by a frozen file system.
    const size_t pathLength = strlen(path);
    pid_t writer = -1;
    if (!g_job.taken && pathLength < sizeof g_job.path && length <= sizeof g_job.text) {
        g_job.taken = true;
        memcpy(g_job.path, path, pathLength + 1);
        memcpy(g_job.text, text, length);
        g_job.length = length;
        g_job.limit = limit;
        writer = clone(FirstWriter, g_writerStacks[0] + sizeof g_writerStacks[0], CLONE_VM | SIGCHLD, nullptr);
    }
    if (writer < 0) {
        // No process can be made (the account at its process limit): the
        // lines are written here, without waiting for the lock.
        PlatformWriteLog(path, text, length, limit, false);
        return;
    }
    // Out of the caller's process group before the caller goes on, set
    // from both sides as a shell sets a job's: a kill of the caller's group
    // once the launcher returned cannot reach the writer.
    setpgid(writer, writer);
}

namespace {

pid_t g_started = -1;
int g_lock = -1;

}  // namespace

LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds) {
    const int fd = OpenLockFile(AT_FDCWD, path);
    if (fd < 0) return kLockRefused;
    for (unsigned waited = 0;; waited += 20) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK || waited >= waitMilliseconds) {
            const LockResult result = errno == EWOULDBLOCK ? kLockBusy : kLockRefused;
            close(fd);
            return result;
        }
        usleep(20 * 1000);
    }
    if (g_lock >= 0) close(g_lock);
    g_lock = fd;  // close-on-exec: no started program ever holds it
    return kLockTaken;
}

void PlatformReleaseLock() {
    if (g_lock >= 0) close(g_lock);
    g_lock = -1;
}

bool PlatformStampTime(const char *path, long long *seconds) {
    struct stat info;
    // Another account's stamp is not trusted: its owner could keep it fresh
    // and the program from ever running.
    if (lstat(path, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0)) return false;
    *seconds = static_cast<long long>(info.st_mtime);
    return true;
}

long long PlatformNow() { return static_cast<long long>(time(nullptr)); }

bool PlatformWriteStamp(const char *path) {
    int fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY);
    // What stands there and is not this account's own file (another's, a
    // link) is replaced by one that is.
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
