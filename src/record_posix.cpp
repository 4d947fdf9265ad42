// The seam on POSIX, one concern: the record of what ran - the local time,
// the log file and its writers, the system log. Linux's own: the writers
// (clone, futex, set_tid_address); a port to another Unix changes those.
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "event_table.h"
#include "platform_posix.h"
#include "platform_record.h"
#include "visible_text.h"

const char kLineEnd[] = "\n";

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
        snprintf(why, size, "folder %s belongs to uid %u, neither root nor the account that writes there", shown,
                 static_cast<unsigned>(info.st_uid));
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The folder that holds the last component of path, opened without
// following a link in any component (a user who may write a folder on the
// way could otherwise point the launcher anywhere), every folder on the way
// root's or account's (another account could move the log away and put a
// forged one in its place); -1 with why when not. name gets the last
// component.
int OpenOwnedFolderOf(const char *path, const char *&name, unsigned long &account, char *why, unsigned size) {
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

namespace {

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
    const int folder = OpenOwnedFolderOf(path, name, account, why, size);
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
                                unsigned long process = static_cast<unsigned long>(getpid())) {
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
    // A path with control characters must not end or forge a log line, nor
    // drive the terminal it is read on.
    for (int i = 0; i < used;) {
        const TextUnit unit = TextUnitAt(note + i, static_cast<unsigned long>(used - i));
        if (unit.hidden) memset(note + i, '?', unit.length);
        i += static_cast<int>(unit.length);
    }
    return FormatSystemLogMessage(kDaemonWarning, note, static_cast<unsigned>(used), out, size);
}

// The writer's process, once it runs its job. Its standard error is the
// null device or closed (a file it opens could then take its number): a
// note is not written there. Kept by process id: the writer shares the
// caller's memory.
pid_t g_writerProcess = 0;

void SendLossNote(const char *message, unsigned length) {
    if (SendToSystemLog(message, length) || getpid() == g_writerProcess) return;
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

// The writer holds nothing of the caller's, so that no caller reading a
// pipe, a socket or a terminal the launcher was given waits for it: every
// descriptor beyond 2 is closed, and each of 0 to 2 that is open becomes the
// null device (a file the writer opens must not take a standard file's
// number). Those that were closed stay closed: at a limit of 3 they are all
// the writer has to write with.
void LetGoOfCallersFiles() {
    CloseDescriptorsFrom(3);
    bool wasOpen[3];
    for (int fd = 0; fd < 3; ++fd) wasOpen[fd] = fcntl(fd, F_GETFD) >= 0;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (wasOpen[fd] && fd != null && (null < 0 || dup2(null, fd) < 0)) close(fd);
    }
    if (null > 2 || (null >= 0 && !wasOpen[null])) close(null);
}

// The writer process: gives the file system a minute, and then says that
// the lines were lost. It returns to end, as a clone's function ends its
// process.
void RunLogWriter(const char *path, const char *text, unsigned length, unsigned long limit) {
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
    const int folder = OpenOwnedFolderOf(path, name, account, why, size);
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

long long MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends message on fd, connected to the system log, once its queue has
// room, until deadline (MonotonicMs): a full log is not an absent one.
bool SendWhenRoom(int fd, const char *message, unsigned length, long long deadline) {
    for (;;) {
        if (send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length)) return true;
        if (errno == EINTR) continue;
        const long long left = deadline - MonotonicMs();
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
        const long long deadline = MonotonicMs() + seconds * 1000LL;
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
    g_writerProcess = getpid();
    if (g_job.lines != nullptr) {
        WaitForZero(&g_job.open);
        if (__atomic_load_n(&g_job.standDown, __ATOMIC_ACQUIRE)) return;
        g_job.length =
            g_job.lines(g_job.context, __atomic_load_n(&g_startsBegun, __ATOMIC_ACQUIRE), UnfinishedStart(), g_job.text, sizeof g_job.text);
    }
    if (strcmp(g_job.path, kSystemLogName) == 0) {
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
    LetGoOfCallersFiles();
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
    g_job.caller = static_cast<unsigned long>(getpid());  // not through the process file, which calls this one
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

}  // namespace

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

// The system log's protocol spoken directly, as syslog(3) speaks it, but on a
// socket that never waits: a full or absent log drops the line.
void PlatformSystemLog(const char *line, unsigned length) {
    static char message[kRecordSize + 64];
    SendToSystemLog(message, FormatSystemLogMessage(kDaemonInfo, line, length, message, sizeof message));
}

const bool kHasEventLog = false;

bool PlatformEventLog(unsigned, const char *) { return false; }
