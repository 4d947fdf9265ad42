#include "wine_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "helpers/hex.h"
#include "test_support.h"

namespace {

const char kWine[] = "/usr/lib/wine/wine64";

bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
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
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no installer dialogs in a new prefix
    if (!Exists(std::string(QUILLMET_WINE_PREFIX) + "/system.reg") && RunProgram(kWine, {"wineboot", "-i"}) != 0) {
        reason = "Wine could not make its prefix " + std::string(QUILLMET_WINE_PREFIX);
        return false;
    }
    return true;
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
    char output[] = "/tmp/quillmet-wine-XXXXXX";
    const int fd = mkstemp(output);
    if (fd >= 0) close(fd);
    LaunchOptions options;
    options.cwd = cwd;
    options.output = output;
    const int status = RunProgram(kWine, all, options);
    if (status != 0) {
        // What Wine said is all there is to go on when it failed or hung.
        fprintf(stderr, "wine %s: %s; its output:\n%s\n", program.c_str(),
                status == -1 ? "did not end within a minute and was killed" : ("exit status " + std::to_string(status)).c_str(),
                ReadFileText(output).c_str());
    }
    unlink(output);
    return status;
}

int CaptureUnderWine(const std::string &program, const std::string &args, std::string &output) {
    int status = CommandOutput("timeout 120 '" + std::string(kWine) + "' '" + program + "' " + args + " 2>&1", output);
    for (size_t at; (at = output.find("\r\n")) != std::string::npos;) output.erase(at, 1);
    return status;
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
        // Looked at before the records: a program that ends after this look
        // has written its record before the records are read.
        const bool more = AnyProcessNamed(token);
        const size_t found = ReadRecords(dir).size();
        if (found >= count) return "";
        if (!more || std::chrono::steady_clock::now() > deadline) {
            return std::to_string(found) + " of " + std::to_string(count) + " records in " + dir +
                   (more ? " after a minute" : ", and no program that could write one is left") +
                   (PartialRecords(dir).empty() ? "" : "; partial:" + PartialRecords(dir));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void WaitForProcessesNamed(const std::string &token) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (AnyProcessNamed(token) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {

// Runs the probe in mode over hex-encoded requests, one Wine process for all;
// gives the decoded answers in order.
std::vector<std::string> AskProbe(const std::string &mode, const std::vector<std::string> &requests,
                                  const std::string &scratchDir) {
    std::string list;
    for (const std::string &request : requests) list += request + "\n";
    const std::string listPath = scratchDir + "/" + mode + "-requests.txt";
    const std::string outPath = scratchDir + "/" + mode + "-answers.txt";
    WriteFile(listPath, list);
    // Bounded: a Wine process that never ends fails the test, not the run.
    std::string command = "timeout -k 10 300 '" + std::string(kWine) + "' '" + Win64Dir() + "/tests/win_probe.exe' " + mode + " '" +
                          ToWindowsPath(listPath) + "' > '" + outPath + "'";
    std::vector<std::string> values;
    if (system(command.c_str()) != 0) return values;
    std::string answers = ReadFileText(outPath);
    size_t start = 0;
    for (size_t end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = answers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        values.push_back(FromHex(line));
    }
    return values;
}

}  // namespace

std::vector<std::string> WindowsStarts(const std::vector<std::string> &commandLines, const std::string &scratchDir,
                                       bool named) {
    std::vector<std::string> requests;
    for (const std::string &line : commandLines) requests.push_back(ToHex(line));
    return AskProbe(named ? "argv" : "spawn", requests, scratchDir);
}

std::string WindowsStart(const std::string &commandLine, const std::string &scratchDir) {
    std::vector<std::string> answers = WindowsStarts({commandLine}, scratchDir);
    return answers.empty() ? "" : answers[0];
}

std::vector<std::string> WindowsProfileValues(const std::vector<ProfileRequest> &requests, const std::string &scratchDir) {
    std::vector<std::string> lines;
    for (const ProfileRequest &r : requests) {
        lines.push_back(ToHex(ToWindowsPath(r.file)) + "\t" + ToHex(r.section) + "\t" + ToHex(r.key));
    }
    return AskProbe("profile", lines, scratchDir);
}


std::string WindowsFileVersion(const std::string &unixPath, const std::string &scratchDir) {
    std::vector<std::string> answers = AskProbe("version", {ToHex(ToWindowsPath(unixPath))}, scratchDir);
    return answers.empty() ? "" : answers[0];
}
