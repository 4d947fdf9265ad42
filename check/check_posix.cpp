#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "check_platform.h"

FileKind KindOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return FileKind::kMissing;
    if (S_ISREG(info.st_mode)) return FileKind::kRegular;
    return S_ISDIR(info.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool IsExecutable(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

bool OthersMayWrite(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string SearchedPlaces(const std::string &program) {
    if (program[0] == '/') return "at that path";
    if (program.find('/') != std::string::npos) {
        char cwd[4096];
        return std::string("relative to the folder quillmet is started in (here ") +
               (getcwd(cwd, sizeof cwd) ? cwd : "?") + ")";
    }
    const char *path = getenv("PATH");
    return std::string("on PATH: ") + (path ? path : "(unset: /bin:/usr/bin)");
}

bool RunsScriptsByInterpreterLine() { return true; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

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
