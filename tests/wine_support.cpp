#include "wine_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "helpers/hex.h"
#include "test_support.h"

extern char **environ;

namespace {

const char kWine[] = "/usr/lib/wine/wine64";
const char kWineServer[] = "/usr/lib/wine/wineserver";

bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How one Wine run went, as far as it came.
struct WineRun {
    std::string command;
    int status = -1;     // its exit status; -1 when it was killed
    double seconds = 0;  // how long it ran
    int quietSeconds = 0;
    std::string output;  // its standard output (and error, when merged)
    std::string said;    // its standard error when not merged: Wine's messages and the program's
};

// Reads what is there on fd into into; 0 at its end, -1 when nothing was
// there yet.
ssize_t ReadSome(int fd, std::string &into) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) into.append(buffer, static_cast<size_t>(got));
    return got < 0 && errno != EAGAIN && errno != EINTR ? 0 : got;
}

// Starts command (its program first) in cwd (empty: the test's own) as the
// leader of a process group, its standard output to out and its error to
// err; -1 when it could not be started.
pid_t Spawn(const std::vector<std::string> &command, const std::string &cwd, int out, int err) {
    std::vector<char *> argv;
    for (const std::string &arg : command) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, out, 1) == 0 && posix_spawn_file_actions_adddup2(&actions, err, 2) == 0 &&
                 (cwd.empty() || posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str()) == 0) &&
                 posix_spawnattr_setpgroup(&attributes, 0) == 0 && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) == 0;
    pid_t pid = -1;
    if (!ready || posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Runs command (wine64 or wineserver first) and takes what it writes as it
// comes, so that a run cut short keeps what it said. Killed, with its
// process group, when it neither ends nor writes for quietSeconds: a bound
// on silence, not on the work, holds on a machine of any speed.
WineRun RunCommand(const std::vector<std::string> &command, const std::string &cwd, bool merged, int quietSeconds) {
    WineRun run;
    run.quietSeconds = quietSeconds;
    for (const std::string &arg : command) run.command += (run.command.empty() ? "" : " ") + arg;
    int out[2], err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (!merged && pipe2(err, O_CLOEXEC) != 0)) {
        run.said = std::string("no pipe: ") + strerror(errno);
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(command, cwd, out[1], merged ? out[1] : err[1]);
    close(out[1]);
    if (!merged) close(err[1]);
    auto heard = start;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {merged ? -1 : err[0], POLLIN, 0}};
    std::string *into[2] = {&run.output, &run.said};
    for (bool ended = pid < 0; !ended;) {
        poll(fds, 2, 100);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ReadSome(fds[i].fd, *into[i]);
            if (got > 0) heard = std::chrono::steady_clock::now();
            if (got == 0) fds[i].fd = -1;  // its end: poll no more
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            ended = true;
        } else if (SecondsSince(heard) > quietSeconds) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ended = true;
        }
    }
    run.seconds = SecondsSince(start);
    // What it wrote before it ended; programs it started may hold the pipe
    // open, so its end is not waited for.
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0) continue;
        fcntl(fds[i].fd, F_SETFL, O_NONBLOCK);
        while (ReadSome(fds[i].fd, *into[i]) > 0) {}
    }
    close(out[0]);
    if (!merged) close(err[0]);
    if (pid < 0) run.said += command[0] + " could not be started";
    return run;
}

WineRun RunWine(const std::vector<std::string> &args, const std::string &cwd, bool merged, int quietSeconds) {
    std::vector<std::string> command = {kWine};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command, cwd, merged, quietSeconds);
}

// Prints how a run went and what Wine said, so that a failed test shows it.
void PrintRun(const WineRun &run, const std::string &more = "") {
    char when[64];
    snprintf(when, sizeof when, "%.1f s", run.seconds);
    const std::string how = run.status == -1 ? "killed after " + std::string(when) + ": it neither ended nor wrote for " +
                                                   std::to_string(run.quietSeconds) + " s"
                                             : "exit status " + std::to_string(run.status) + " after " + when;
    fprintf(stderr, "%s: %s%s; Wine said:\n%s\n", run.command.c_str(), how.c_str(), more.c_str(),
            run.said.empty() ? "(nothing)" : run.said.c_str());
}

}  // namespace

namespace {

// Makes the prefix when there is none, then keeps one server for it that
// outlives the test programs by five minutes. Debian's wrapper starts every
// server with -p0: it ends as soon as no Windows program runs, so each test
// would start one of its own (and its services) while the others run; and
// the server that made the prefix is still ending when wineboot returns, so
// a persistent one started then is turned away (status 2) - waited for first.
bool BootPrefix() {
    if (!Exists(QUILLMET_WINE_PREFIX "/system.reg")) {
        const WineRun boot = RunWine({"wineboot", "-i"}, "", false, 300);
        if (boot.status != 0) {
            PrintRun(boot);
            return false;
        }
        const WineRun wait = RunCommand({kWineServer, "-w"}, "", false, 120);
        if (wait.status != 0) PrintRun(wait);
    }
    // 2: a server runs for the prefix already. Once more after a failure:
    // Debian's Wine mends a broken server folder name and asks for that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const WineRun server = RunCommand({kWineServer, "-p300"}, "", false, 60);
        if (server.status == 0 || server.status == 2) break;
        PrintRun(server);
    }
    return true;
}

}  // namespace

std::string Win64Dir() { return QUILLMET_WIN64_DIR; }

bool WineReady(std::string &reason) {
    if (!Exists(kWine)) {
        reason = "Wine is not installed (no " + std::string(kWine) + ")";
        return false;
    }
    for (const char *file : {"/quillmet.exe", "/quillmet-check.exe", "/once-per.exe", "/tests/recorder.exe", "/tests/win_probe.exe"}) {
        if (!Exists(Win64Dir() + file)) {
            reason = "the x86-64 Windows build is missing " + Win64Dir() + file;
            return false;
        }
    }
    setenv("WINEPREFIX", QUILLMET_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 0);                    // more where the caller asks for it
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no installer dialogs in a new prefix
    // Test programs that start at once must not make the prefix together:
    // Wine then names two server folders for it, and a program that reads
    // the name while the other writes it stops at once.
    const int lock = open(QUILLMET_WINE_PREFIX ".lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        reason = "cannot lock " QUILLMET_WINE_PREFIX ".lock: " + std::string(strerror(errno));
        if (lock >= 0) close(lock);
        return false;
    }
    const bool ready = BootPrefix();
    close(lock);
    if (!ready) reason = "Wine could not make its prefix " QUILLMET_WINE_PREFIX "; what it said is above";
    return ready;
}

std::string ToWindowsPath(const std::string &unixPath) {
    std::string out = "Z:" + unixPath;
    for (char &c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

std::string FromWindowsPath(const std::string &windowsPath) {
    std::string out = windowsPath.rfind("Z:", 0) == 0 ? windowsPath.substr(2) : windowsPath;
    for (char &c : out) {
        if (c == '\\') c = '/';
    }
    return out.empty() ? "/" : out;
}

int RunUnderWine(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    const WineRun run = RunWine(all, cwd, false, 60);
    if (run.status != 0 || !run.said.empty()) PrintRun(run);
    return run.status;
}

int CaptureUnderWine(const std::string &program, const std::string &args, std::string &output, const std::string &cwd) {
    std::vector<std::string> all = {program};
    for (size_t at = 0; at < args.size();) {
        const size_t end = std::min(args.find(' ', at), args.size());
        if (end > at) all.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    const WineRun run = RunWine(all, cwd, true, 120);
    // The exit status is the program's answer; only a killed run is news.
    if (run.status == -1) PrintRun(run, "; its output:\n" + run.output);
    output = run.output;
    for (size_t at; (at = output.find("\r\n")) != std::string::npos;) output.erase(at, 1);
    return run.status;
}

namespace {

// Whether a process is still alive and its command line holds token; an
// ended process that nobody reaped yet does not count.
bool IsRunningWith(const std::string &pid, const std::string &token) {
    std::string stat = ReadFileText("/proc/" + pid + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') return false;
    return ReadFileText("/proc/" + pid + "/cmdline").find(token) != std::string::npos;
}

bool AnyProcessNamed(const std::string &token) {
    bool found = false;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc ? readdir(proc) : nullptr) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && IsRunningWith(entry->d_name, token)) found = true;
    }
    if (proc) closedir(proc);
    return found;
}

// Whether no process whose command line holds token is left, and none
// shows again for half a second: a process replacing its program is
// briefly without a command line, and Wine's start does that more than once.
bool NoneLeft(const std::string &token) {
    for (int look = 0; look < 10; ++look) {
        if (AnyProcessNamed(token)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The names in dir that are no whole record: records cut short.
std::string PartialRecords(const std::string &dir) {
    std::string names;
    DIR *folder = opendir(dir.c_str());
    while (dirent *entry = folder ? readdir(folder) : nullptr) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.substr(name.size() - 5) == ".part") names += " " + name;
    }
    if (folder) closedir(folder);
    return names;
}

}  // namespace

std::string WaitForRecords(const std::string &dir, size_t count, const std::string &token) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const size_t found = ReadRecords(dir).size();
        if (found >= count) return "";
        // No early end when no program of the test shows: Wine's start of a
        // program leaves it for a while without a command line that names
        // the test, and on a busy machine a wait that ended there gave up
        // with a record short twice (after 0.15 s, then 0.5 s, without one
        // in sight). Only the minute decides.
        if (std::chrono::steady_clock::now() > deadline) {
            return std::to_string(found) + " of " + std::to_string(count) + " records in " + dir + " after a minute" +
                   (NoneLeft(token) ? ", and no program that could write one is left" : "") +
                   (PartialRecords(dir).empty() ? "" : "; partial:" + PartialRecords(dir));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void WaitForProcessesNamed(const std::string &token) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!NoneLeft(token) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Runs the probe in mode over hex-encoded requests, one Wine process for all;
// gives the decoded answers in order, as many as came. Each answer is a line
// of its own, written as it is found, so that a run cut short keeps what it
// answered; one that fails or answers too few prints why.
std::vector<std::string> AskProbe(const std::string &mode, const std::vector<std::string> &requests, const std::string &scratchDir,
                                  const ProbeBudget &budget = {}) {
    std::string list;
    for (const std::string &request : requests) list += request + "\n";
    const std::string listPath = scratchDir + "/" + mode + "-requests.txt";
    WriteFile(listPath, list);
    std::vector<std::string> args = {Win64Dir() + "/tests/win_probe.exe", mode, ToWindowsPath(listPath)};
    if (budget.seconds > 0) {
        args.push_back(std::to_string(static_cast<long>(budget.seconds * 1000)));
        args.push_back(std::to_string(budget.floor));
    }
    // One start and its wait take the probe 30 s at most.
    const WineRun run = RunWine(args, "", false, 120);
    std::vector<std::string> values;
    size_t start = 0;
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        values.push_back(FromHex(line));
    }
    const size_t enough = budget.seconds > 0 ? std::min(budget.floor, requests.size()) : requests.size();
    if (run.status != 0 || values.size() < enough || !run.said.empty()) {
        PrintRun(run, "; " + std::to_string(values.size()) + " of " + std::to_string(requests.size()) + " answers");
    }
    return values;
}

}  // namespace

std::vector<std::string> WindowsStarts(const std::vector<std::string> &commandLines, const std::string &scratchDir, bool named,
                                       const ProbeBudget &budget) {
    std::vector<std::string> requests;
    for (const std::string &line : commandLines) requests.push_back(ToHex(line));
    return AskProbe(named ? "argv" : "spawn", requests, scratchDir, budget);
}

std::string WindowsStart(const std::string &commandLine, const std::string &scratchDir) {
    std::vector<std::string> answers = WindowsStarts({commandLine}, scratchDir);
    return answers.empty() ? "" : answers[0];
}

std::vector<std::string> WindowsProfileValues(const std::vector<ProfileRequest> &requests, const std::string &scratchDir,
                                              const ProbeBudget &budget) {
    std::vector<std::string> lines;
    for (const ProfileRequest &r : requests) {
        lines.push_back(ToHex(ToWindowsPath(r.file)) + "\t" + ToHex(r.section) + "\t" + ToHex(r.key));
    }
    return AskProbe("profile", lines, scratchDir, budget);
}

std::string WindowsFileVersion(const std::string &unixPath, const std::string &scratchDir) {
    std::vector<std::string> answers = AskProbe("version", {ToHex(ToWindowsPath(unixPath))}, scratchDir);
    return answers.empty() ? "" : answers[0];
}

std::vector<std::string> WindowsChangers(const std::vector<std::pair<std::string, bool>> &descriptors, const std::string &scratchDir) {
    std::vector<std::string> requests;
    for (const auto &[sddl, folder] : descriptors) requests.push_back(ToHex(sddl) + "\t" + ToHex(folder ? "1" : "0"));
    return AskProbe("dacl", requests, scratchDir);
}

// Wine shows a folder that others may write (/tmp, a clone made with
// mktemp there) as one Everyone may change, and the checker then rightly
// warns of every file below it: a build below such a folder makes the test
// folders in root's /run instead, where one can.
std::string WineTestsFolder() {
    const std::string prefix = QUILLMET_WINE_PREFIX, build = prefix.substr(0, prefix.find_last_of('/'));
    for (std::string at = build; !at.empty(); at = at.substr(0, at.find_last_of('/'))) {
        struct stat info;
        if (stat(at.c_str(), &info) == 0 && (info.st_mode & 022) != 0 && geteuid() == 0) return "/run/quillmet-wine-tests";
    }
    return build + "/wine-tests";
}
