#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

TempDir::TempDir() : TempDir("/tmp") {}

TempDir::TempDir(const std::string &parent) {
    mkdir(parent.c_str(), 0755);
    std::string pattern = parent + "/quillmet-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void CopyExecutable(const std::string &from, const std::string &to) {
    WriteFile(to, ReadFileText(from));
    if (chmod(to.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

int RunProgram(const std::string &program, const std::vector<std::string> &args, const LaunchOptions &options) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    int leaked = -1;
    if (options.blockSignalsAndLeakFd) {
        // What a careless parent hands down: blocked and ignored signals and
        // an open descriptor. The started programs must get none of it.
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        leaked = open("/dev/null", O_RDONLY);
        signal(SIGTERM, SIG_IGN);
    }
    if (!options.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (options.onlyStandardFiles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (options.closeStandardFiles) {
        for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (options.blockSignalsAndLeakFd) {
        signal(SIGTERM, SIG_DFL);
        close(leaked);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return -2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ReapDescendants() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0) return;  // no child left
        if (pid == 0) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

int CommandOutput(const std::string &command, std::string &output) {
    output.clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

Record ParseRecord(const std::string &text) {
    Record record;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "cwd")
            record.cwd = Unescape(value);
        else if (key == "arg")
            record.args.push_back(Unescape(value));
        else if (key == "pid")
            record.pid = std::stoi(value);
        else if (key == "pgid")
            record.pgid = std::stoi(value);
        else if (key == "fds")
            record.fds = value;
        else if (key == "stdio")
            record.stdio = Unescape(value);
        else if (key == "blocked")
            record.blocked = std::stoi(value);
        else if (key == "sigterm")
            record.sigterm = value;
        else if (key == "finished")
            record.finished = true;
        else if (key == "QUILLMET_EVENT")
            record.event = Unescape(value);
        else if (key == "QUILLMET_ALARM")
            record.alarm = value;
        else if (key == "QUILLMET_WARNING")
            record.warning = value;
        else if (key == "QUILLMET_CONFIG")
            record.config = Unescape(value);
    }
    return record;
}

}  // namespace

Record ReadRecord(const std::string &path) { return ParseRecord(ReadFileText(path)); }

void ClearRecords(const std::string &dir) {
    std::string command = "rm -f '" + dir + "'/*";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not clear %s\n", dir.c_str());
}

std::vector<Record> ReadRecords(const std::string &dir) {
    std::vector<Record> records;
    DIR *folder = opendir(dir.c_str());
    if (folder == nullptr) return records;
    while (dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.rfind("record-", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
        records.push_back(ParseRecord(ReadFileText(dir + "/" + name)));
    }
    closedir(folder);
    return records;
}
