// The seam on POSIX, one concern: this executable, starting programs and
// waiting for them, the environment they inherit, why a start failed. Linux's
// own: ExecutableLink and the start (Spawn: clone with the kernel's pid and
// exec words, close_range); a port to another Unix changes those.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_split.h"
#include "platform_posix.h"
#include "platform_process.h"

extern char **environ;

const char kPathSeparator = '/';

namespace {

// Linux: the kernel's link to the running executable, symlinks resolved.
ssize_t ExecutableLink(char *out, size_t size) { return readlink("/proc/self/exe", out, size); }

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

// name opened with flags as descriptor target; 0 or the error. The target
// is closed first, so that the open takes its place (the lowest free
// descriptor, once those below it are set) and needs none beyond it: at a
// limit of 3 descriptors there is no other.
int OpenAs(int target, const char *name, int flags) {
    close(target);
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
    // No descriptor of the caller's beyond 0 to 2, and they go first: the
    // set-up needs none of them.
    CloseDescriptorsFrom(3);
    if (error == 0 && !job.keepStandardFiles) error = NullStandardFiles();
    if (error == 0 && job.folder != nullptr && chdir(job.folder) != 0) error = errno;
    if (error == 0) {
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

pid_t g_started = -1;

}  // namespace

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
