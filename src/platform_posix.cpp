// The seam on POSIX systems: our own layer, made so that one Quillmet.INI
// means the same here as on Windows.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "action_launch.h"
#include "command_split.h"
#include "platform.h"
#include "profile_reader.h"

extern char **environ;

const char kPathSeparator = '/';

namespace {

enum {
    kPathSize = 4096,
    kMaxArgs = kCommandLineSize / 2 + 1,  // every argument takes a character and a separator
};

// The configuration file, kept open between reads as the Windows reader
// keeps its file: the launcher asks for 21 values in a row, and a path check
// costs half of opening the file again.
struct OpenProfile {
    int fd;
    dev_t device;
    ino_t inode;
    char path[kPathSize];
};
OpenProfile g_profile = {-1, 0, 0, ""};

struct ProfileCursor {
    int fd;
    off_t at;
};

unsigned ReadFromFile(void *context, char *out, unsigned size) {
    ProfileCursor &cursor = *static_cast<ProfileCursor *>(context);
    for (;;) {
        ssize_t got = pread(cursor.fd, out, size, cursor.at);
        if (got >= 0) {
            cursor.at += got;
            return static_cast<unsigned>(got);
        }
        if (errno != EINTR) return 0;
    }
}

void ForgetProfile() {
    if (g_profile.fd >= 0) close(g_profile.fd);
    g_profile.fd = -1;
}

// A descriptor of the regular file that path names now, or -1. Only a
// regular file is a configuration: a FIFO or a device could block the
// launcher or feed it endlessly. The file the path names is checked on every
// read, so a file replaced in the meantime is opened anew.
int OpenProfileFile(const char *path) {
    struct stat now;
    if (stat(path, &now) != 0 || !S_ISREG(now.st_mode) || strlen(path) >= kPathSize) {
        ForgetProfile();
        return -1;
    }
    if (g_profile.fd >= 0 && now.st_dev == g_profile.device && now.st_ino == g_profile.inode &&
        strcmp(path, g_profile.path) == 0) {
        return g_profile.fd;
    }
    ForgetProfile();
    // O_NONBLOCK: should a FIFO take the file's place after the check, the
    // open does not wait for a writer, and fstat turns it away.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    g_profile = {fd, opened.st_dev, opened.st_ino, ""};
    memcpy(g_profile.path, path, strlen(path) + 1);
    return fd;
}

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

// Finds the file that a program name starts. A name with a "/" is a path; a
// relative one is taken from the launcher's working folder, as Windows does,
// and not from the started program's, which posix_spawn enters before exec.
bool ResolveProgram(const char *name, char *path) {
    if (name[0] == '\0') return false;
    if (strchr(name, '/') != nullptr) {
        size_t used = 0;
        if (name[0] == '/') return AppendText(path, used, name, strlen(name));
        return JoinPath("", 0, name, path);
    }
    const char *search = getenv("PATH");
    if (search == nullptr) search = "/bin:/usr/bin";
    for (const char *entry = search;; ++entry) {
        const char *end = strchr(entry, ':');
        size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
        if (JoinPath(entry, length, name, path) && IsRegularFile(path) && access(path, X_OK) == 0) return true;
        if (end == nullptr) return false;
        entry = end;
    }
}

// Spawns path with argv as the leader of a new process group, with default
// signal handling, nothing blocked, and no descriptor beyond 0 to 2; returns
// 0 or the error of the start.
int Spawn(const char *path, char **argv, const char *folder, pid_t &pid) {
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
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int error = folder == nullptr ? 0 : posix_spawn_file_actions_addchdir_np(&actions, folder);
    if (error == 0) error = posix_spawn(&pid, path, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

unsigned PlatformExecutablePath(char *out, unsigned size) {
    ssize_t length = readlink("/proc/self/exe", out, size);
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
    out[0] = '\0';
    ProfileCursor cursor = {OpenProfileFile(path), 0};
    if (cursor.fd >= 0) ScanProfileValue(ReadFromFile, &cursor, section, key, out, size);
}

bool PlatformStartProcess(char *commandLine, const char *folder, StartOutcome *outcome) {
    char name[kCommandLineSize];
    char path[kPathSize];
    int error = ENOENT;
    pid_t pid = 0;
    if (strlen(commandLine) < kCommandLineSize) {
        ProgramNameOf(commandLine, name);
        // An empty name is a failed start: the arguments are never run instead.
        if (ResolveProgram(name, path)) {
            char storage[kCommandLineSize];
            char *argv[kMaxArgs + 1];
            SplitCommandLine(commandLine, storage, argv, kMaxArgs);
            error = Spawn(path, argv, folder, pid);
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
