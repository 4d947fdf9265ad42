// A program for the launcher to start. It writes what it was given - its
// argument vector as the C runtime split it, its working folder and, on
// POSIX, its process group, open descriptors and blocked signals, and the
// QUILLMET_* variables of its environment - to a file
// of its own in the folder named by QUILLMET_RECORD_DIR. With the argument
// --linger it then waits until a file "release" appears in that folder (a
// minute at most) and adds a line "finished", so that a test can see that the
// launcher returned while the program still ran. QUILLMET_RECORD_NAME, when
// set, names the record instead of the process id; either is followed by a
// number that makes the name new (record-NAME-N.txt).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#define getcwd _getcwd
#define getpid _getpid
#else
#define O_BINARY 0
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

std::string Escape(const char *text) {
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p < 32 || *p >= 127 || *p == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

std::string ProcessFacts() {
#ifdef _WIN32
    return "";
#else
    std::string facts = "pid=" + std::to_string(getpid()) + "\npgid=" + std::to_string(getpgrp()) + "\nfds=";
    // Reads the descriptor list before opening anything of its own.
    if (DIR *dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        std::string list;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || atoi(entry->d_name) == own) continue;
            list += std::string(list.empty() ? "" : ",") + entry->d_name;
        }
        closedir(dir);
        facts += list;
    }
    facts += "\nstdio=";
    for (int fd = 0; fd < 3; ++fd) {
        char link[4096];
        ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        link[length > 0 ? length : 0] = '\0';
        facts += (fd ? "," : "") + Escape(link);
    }
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    int count = 0;
    for (int sig = 1; sig < 65; ++sig) count += sigismember(&blocked, sig) == 1;
    struct sigaction action;
    sigaction(SIGTERM, nullptr, &action);
    facts += "\nblocked=" + std::to_string(count);
    facts += std::string("\nsigterm=") + (action.sa_handler == SIG_DFL ? "default" : "changed");
    return facts + "\n";
#endif
}

// Writes text to a new file named PREFIX-N.txt with the first N free, and
// gives its path. The name is claimed by creating PREFIX-N.part without
// replacing anything: Wine hands a just-freed process id to the next
// process at once, and a record must never be renamed onto another.
std::string WriteNewRecord(const std::string &prefix, const std::string &text) {
    for (int n = 0; n < 10000; ++n) {
        const std::string path = prefix + "-" + std::to_string(n) + ".txt", temp = prefix + "-" + std::to_string(n) + ".part";
        if (FILE *existing = fopen(path.c_str(), "rb")) {
            fclose(existing);
            continue;
        }
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
        if (fd < 0) continue;
        const bool whole = write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
        close(fd);
        if (!whole) break;
        if (rename(temp.c_str(), path.c_str()) == 0) return path;  // a reader never sees half a record
        remove(temp.c_str());
    }
    return "";
}

void Append(const std::string &path, const std::string &text) {
    if (FILE *file = fopen(path.c_str(), "ab")) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}

// The value of the variable name, or "(unset)"; "(N entries)" when the
// environment holds it more than once, as getenv and a shell read such an
// environment differently.
std::string VariableOf(const char *name) {
    const char *value = getenv(name);
#ifndef _WIN32
    int entries = 0;
    const size_t length = strlen(name);
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries += strncmp(*entry, name, length) == 0 && (*entry)[length] == '=';
    }
    if (entries > 1) return "(" + std::to_string(entries) + " entries)";
#endif
    return value ? Escape(value) : "(unset)";
}

}  // namespace

int main(int argc, char **argv) {
    const char *dir = getenv("QUILLMET_RECORD_DIR");
    if (dir == nullptr) return 2;
#ifndef _WIN32
    // Started at a descriptor limit of 3 (a test of the launcher's), it
    // needs a few more to look at its descriptors and write its record.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 16 && files.rlim_max >= 16) {
        files.rlim_cur = 16;
        setrlimit(RLIMIT_NOFILE, &files);
    }
#endif
    std::string facts = ProcessFacts();
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    std::string text = facts + "cwd=" + Escape(cwd) + "\nargc=" + std::to_string(argc) + "\n";
    // What the launcher tells its actions about the event.
    for (const char *name : {"QUILLMET_EVENT", "QUILLMET_ALARM", "QUILLMET_WARNING", "QUILLMET_CONFIG"})
        text += std::string(name) + "=" + VariableOf(name) + "\n";
    bool linger = false;
    for (int i = 0; i < argc; ++i) {
        text += "arg=" + Escape(argv[i]) + "\n";
        if (i > 0 && strcmp(argv[i], "--linger") == 0) linger = true;
    }
    // A caller that starts many programs may name each record itself:
    // process ids come round again.
    const char *name = getenv("QUILLMET_RECORD_NAME");
    const std::string path = WriteNewRecord(std::string(dir) + "/record-" + (name ? std::string(name) : std::to_string(getpid())), text);
    if (linger && !path.empty()) {
        std::string release = std::string(dir) + "/release";
        for (int tenths = 0; tenths < 600; ++tenths) {
            if (FILE *file = fopen(release.c_str(), "rb")) {
                fclose(file);
                break;
            }
#ifdef _WIN32
            Sleep(100);
#else
            usleep(100000);
#endif
        }
        Append(path, "finished\n");
    }
    return 0;
}
