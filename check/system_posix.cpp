// The checker on POSIX, one concern: the system's other answers -
// processes in /proc, the system log's socket, the journal, how the
// launcher looks for a program, files read whole.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "check_access.h"
#include "check_system.h"
#include "command_split.h"
#include "platform_process.h"

extern char **environ;

const Target kTarget = Target::kPosix;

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
        return std::string("relative to the folder quillmet is started in (here ") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + ")";
    }
    char self[4096];
    unsigned length = PlatformExecutablePath(self, sizeof self);
    std::string own = length > 0 && length < sizeof self ? std::string(self, length) : "";
    own = own.substr(0, own.rfind('/'));
    const char *path = getenv("PATH");
    return "beside the launcher (" + own + "), then in the absolute folders of PATH (" + (path ? path : "unset: /bin:/usr/bin") +
           "), never in the working folder";
}

std::string ProcessName(const std::string &pid) {
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return "";
    std::ifstream file("/proc/" + pid + "/comm");
    std::string comm;
    std::getline(file, comm);
    return comm;
}

bool ProcessRunning(const std::string &name) {
    bool running = false;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc && !running ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file("/proc/" + pid + "/comm");
        std::string comm;
        std::getline(file, comm);
        running = comm == name;
    }
    if (proc) closedir(proc);
    return running;
}

std::string OwnerOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "";
    const passwd *entry = getpwuid(info.st_uid);
    return entry ? entry->pw_name : std::to_string(info.st_uid);
}

bool ReadJournal(const std::string &match, unsigned limit, std::string &entries) {
    const std::string journalctl = FindInStandardFolders("journalctl");
    // A journal that no journald writes any more holds old entries only: a
    // syslog file beside it is then where the records go.
    const bool journald = SystemLogProblem("/run/systemd/journal/socket").empty();
    const bool stale = !journald && KindOf("/var/log/syslog") == FileKind::kRegular;
    const bool journal = !stale && (journald || KindOf("/var/log/journal") == FileKind::kFolder);
    if (journalctl.empty() || !journal) return false;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string count = std::to_string(limit);
    const char *argv[] = {journalctl.c_str(), "--no-pager", "-q", "-o", "export", "-n", count.c_str(), match.c_str(), nullptr};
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

std::string SystemTextToUtf8(const std::string &text) { return text; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::FILE *OpenRegularFile(const std::string &path) {
    // O_PATH opens no device and no FIFO, even through a folder that is a
    // link to /dev: only a regular file is then opened to be read, as the
    // same file again through /proc.
    const int at = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    int fd = -1;
    if (at >= 0 && fstat(at, &info) == 0 && S_ISREG(info.st_mode))
        fd = open(("/proc/self/fd/" + std::to_string(at)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (at >= 0) close(at);
    if (fd >= 0) {
        if (std::FILE *file = fdopen(fd, "rb")) return file;
        close(fd);
    }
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

std::vector<std::string> MatchingPaths(const std::string &pattern) {
    glob_t found = {};
    std::vector<std::string> paths;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    globfree(&found);
    return paths;
}

bool ReadApplicationLog(size_t, std::vector<EventLogEntry> &, std::string &why) {
    why = "Windows' event log is not here: on Linux the system log is LOG=syslog";
    return false;
}
