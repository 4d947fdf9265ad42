// The POSIX layer reads one event's action from one opened version of the
// file: a file replaced or deleted between the reads of one event changes
// nothing for that event, and the next event sees the new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform.h"
#include "profile_reader.h"
#include "test_support.h"

namespace {

// Runs once, after the first read of a configuration, when set.
std::function<void()> g_afterFirstRead;
// Runs once, before the next open, when set.
std::function<void()> g_beforeOpen;
// Runs once, before the next lock, when set.
std::function<void()> g_beforeLock;

// Takes a one-shot action and runs it.
void RunOnce(std::function<void()> &action) {
    if (!action) return;
    auto act = action;
    action = nullptr;
    act();
}

// The start's set-up call that fails next with ENOMEM, when set. The child
// that makes the calls shares this memory until it runs its program.
const char *g_failingSetUp = nullptr;

bool SetUpFails(const char *name) {
    if (g_failingSetUp == nullptr || strcmp(g_failingSetUp, name) != 0) return false;
    g_failingSetUp = nullptr;
    errno = ENOMEM;
    return true;
}

}  // namespace

// The test build's own open: a test may act between the layer's look at the
// path and its open of it.
extern "C" int open(const char *path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    RunOnce(g_beforeOpen);
    if (SetUpFails("open")) return -1;
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// The test build's own pread, which the layer calls to read the file: it
// reads as the system does, then lets a test act between two reads.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    ssize_t got = syscall(SYS_pread64, fd, buffer, count, offset);
    RunOnce(g_afterFirstRead);
    return got;
}

// The test build's own flock: a test may act as another launcher would
// between the layer's look at the log's size and its lock.
extern "C" int flock(int fd, int operation) {
    RunOnce(g_beforeLock);
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

// The test build's own set-up calls of a start: each does what the system
// does, unless a test makes it fail.
extern "C" int setpgid(pid_t pid, pid_t group) { return SetUpFails("setpgid") ? -1 : static_cast<int>(syscall(SYS_setpgid, pid, group)); }
extern "C" int dup2(int fd, int to) { return SetUpFails("dup2") ? -1 : static_cast<int>(syscall(SYS_dup2, fd, to)); }
extern "C" int chdir(const char *path) { return SetUpFails("chdir") ? -1 : static_cast<int>(syscall(SYS_chdir, path)); }

namespace {

// A set-up call that fails means no start, never a start with part of the
// set-up (the caller's standard files, say), and the reason is the error.
TEST(PlatformStartProcess, EveryFailedSetUpCallMeansNoStart) {
    const char *calls[] = {"setpgid", "open", "dup2", "chdir"};
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        char commandLine[] = "/bin/true ";
        StartOutcome outcome = {1, 0};
        g_failingSetUp = call;
        EXPECT_FALSE(PlatformStartProcess(commandLine, "/", false, &outcome));
        EXPECT_EQ(g_failingSetUp, nullptr) << "the call was not made: the test shows nothing";
        EXPECT_EQ(outcome.processId, 0u);
        EXPECT_EQ(outcome.error, static_cast<unsigned long>(ENOMEM));
        char text[kValueSize];
        EXPECT_EQ(PlatformStartFailure(outcome.error, commandLine, "/", text, sizeof text), nullptr);
        EXPECT_STREQ(text, strerror(ENOMEM));
    }
    g_failingSetUp = nullptr;
    char commandLine[] = "/bin/true ";
    StartOutcome outcome = {0, 0};
    ASSERT_TRUE(PlatformStartProcess(commandLine, "/", false, &outcome));
    EXPECT_EQ(waitpid(static_cast<pid_t>(outcome.processId), nullptr, 0), static_cast<pid_t>(outcome.processId));
}

// A section whose ARGS stands more than one read block after its PROCESS.
std::string Version(const std::string &name) {
    std::string padding;
    while (padding.size() < 200000) padding += "; padding between the keys of one section\n";
    return "[ALARM_BAT]\nPROCESS=/bin/" + name + "\nWORKFOLDER=/" + name + "\n" + padding + "ARGS=" + name + "\n";
}

TEST(PlatformReadEventAction, TheActionIsOneVersionWhole) {
    TempDir dir;
    const std::string path = dir.path() + "/Quillmet.INI", next = dir.path() + "/next.ini";
    const struct {
        const char *name;
        std::function<void()> between;
        std::string expected;  // ARGS as the next event reads it
    } cases[] = {
        {"replaced by rename",
         [&] {
             WriteFile(next, Version("second"));
             rename(next.c_str(), path.c_str());
         },
         "second"},
        {"deleted", [&] { unlink(path.c_str()); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, Version("first"));
        EventAction action;
        g_afterFirstRead = c.between;
        PlatformReadEventAction("ALARM_BAT", path.c_str(), &action);
        EXPECT_EQ(g_afterFirstRead, nullptr) << "the file was read in one go: the test shows nothing";
        EXPECT_STREQ(action.program, "/bin/first");
        EXPECT_STREQ(action.folder, "/first");
        EXPECT_STREQ(action.args, "first");
        PlatformReadEventAction("ALARM_BAT", path.c_str(), &action);
        EXPECT_STREQ(action.args, c.expected.c_str());
    }
}

// A longer version renamed over the file between the layer's look at the path
// and its open: the reads are bounded by the version opened, so its last key
// is still reached.
TEST(PlatformReadEventAction, ALongerVersionBetweenLookAndOpenIsReadWhole) {
    TempDir dir;
    const std::string path = dir.path() + "/Quillmet.INI", next = dir.path() + "/next.ini";
    WriteFile(path, Version("first"));
    g_beforeOpen = [&] {
        WriteFile(next, Version("second-and-longer"));
        rename(next.c_str(), path.c_str());
    };
    EventAction action;
    PlatformReadEventAction("ALARM_BAT", path.c_str(), &action);
    EXPECT_EQ(g_beforeOpen, nullptr) << "the layer opened nothing: the test shows nothing";
    EXPECT_STREQ(action.program, "/bin/second-and-longer");
    EXPECT_STREQ(action.args, "second-and-longer");
}

// The three keys of one event read through the launcher's own file path, as
// the one-key lookup reads them.
TEST(PlatformReadEventAction, ReadsTheFileAsTheOneKeyLookupDoes) {
    TempDir dir;
    const std::string path = dir.path() + "/Quillmet.INI";
    // Comment lines that bring the file to size bytes once tail is added.
    auto filled = [](size_t size, const std::string &tail) {
        std::string text;
        while (text.size() + tail.size() + 80 < size) text += "; " + std::string(77, 'x') + "\n";
        text += ";" + std::string(size - text.size() - tail.size() - 2, 'y') + "\n";
        return text + tail;
    };
    const struct {
        const char *name;
        std::string text;
        const char *program, *folder, *args;
    } cases[] = {
        {"the first key of a name wins", "[ALARM_BAT]\nPROCESS=/bin/first\nARGS=a\nPROCESS=/bin/second\n", "/bin/first", "", "a"},
        {"the last line has no line end", "[ALARM_BAT]\nPROCESS=/bin/x\nARGS=last", "/bin/x", "", "last"},
        {"a one-byte value at the very end", "[ALARM_BAT]\nWORKFOLDER=/\nARGS=z", "", "/", "z"},
        {"no line end after a long file", filled(100000, "[ALARM_BAT]\nPROCESS=/bin/x\nARGS=last"), "/bin/x", "", "last"},
        {"the value ends at the block's end", filled(kProfileBlockSize, "[ALARM_BAT]\nARGS=edge"), "", "", "edge"},
        {"the value ends a byte past the block", filled(kProfileBlockSize + 1, "[ALARM_BAT]\nARGS=edge"), "", "", "edge"},
        {"the value ends at the second block's end", filled(2 * kProfileBlockSize, "[ALARM_BAT]\nARGS=edge"), "", "", "edge"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.text);
        EventAction action;
        PlatformReadEventAction("ALARM_BAT", path.c_str(), &action);
        EXPECT_STREQ(action.program, c.program);
        EXPECT_STREQ(action.folder, c.folder);
        EXPECT_STREQ(action.args, c.args);
        char one[kValueSize];
        PlatformReadProfileString("ALARM_BAT", "ARGS", one, kValueSize, path.c_str());
        EXPECT_STREQ(one, c.args);
        // A section no event has: a pass of its own.
        std::string other = c.text;
        other.replace(other.find("[ALARM_BAT]"), strlen("[ALARM_BAT]"), "[OTHER]");
        WriteFile(path, other);
        PlatformReadEventAction("OTHER", path.c_str(), &action);
        EXPECT_STREQ(action.program, c.program);
        EXPECT_STREQ(action.args, c.args);
    }
}

// A run reads an unchanged file once, but every event sees the file as it
// is when the event is handled: a file that settled (its change time two
// seconds past), read for one event and then replaced, rewritten in place
// with the same size, or deleted, gives the next event what it holds then.
TEST(PlatformReadEventAction, EachEventSeesTheFileAsItIsWhenItIsHandled) {
    TempDir dir;
    auto version = [](const std::string &name) {
        return "[Quillmet]\nLOG=/var/log/" + name + "\n[ALARM_BAT]\nPROCESS=/bin/" + name + "\n[WARNING_TEMP]\nPROCESS=/bin/" + name +
               "\nARGS=" + name + "\n";
    };
    const struct {
        const char *name;
        std::function<void(const std::string &path)> between;
        const char *then;  // WARNING_TEMP's PROCESS after it
    } cases[] = {
        {"unchanged", [](const std::string &) {}, "/bin/first"},
        {"replaced by rename",
         [&](const std::string &path) {
             WriteFile(path + ".next", version("other"));
             rename((path + ".next").c_str(), path.c_str());
         },
         "/bin/other"},
        {"rewritten in place, same size, same inode",
         [&](const std::string &path) {
             const std::string text = version("again");
             const int fd = open(path.c_str(), O_WRONLY);
             EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
             close(fd);
         },
         "/bin/again"},
        {"deleted", [](const std::string &path) { unlink(path.c_str()); }, ""},
    };
    for (const auto &c : cases) WriteFile(dir.path() + "/" + c.name, version("first"));
    sleep(3);  // every file settled: its change time lies seconds back
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        EventAction bat, temp;
        char log[kValueSize];
        PlatformReadEventAction("ALARM_BAT", path.c_str(), &bat, log);
        EXPECT_STREQ(bat.program, "/bin/first");
        EXPECT_STREQ(log, "/var/log/first");
        c.between(path);
        PlatformReadEventAction("WARNING_TEMP", path.c_str(), &temp);
        EXPECT_STREQ(temp.program, c.then);
    }
}

// A file past the read limit (sparse, so it costs no disk) is read up to the
// last line end within the limit: the key line the limit cuts is not read,
// not even in part, and nothing after it either.
TEST(PlatformReadEventAction, AFilePastTheLimitIsReadUpToItsLastWholeLine) {
    TempDir dir;
    const std::string path = dir.path() + "/Quillmet.INI";
    const std::string head = "[Quillmet]\nLOG=syslog\n[ALARM_BAT]\nPROCESS=/bin/first\n";
    const std::string cut = "\nARGS=" + std::string(200, 'a') + "\n";
    const std::string after = "WORKFOLDER=/past\n[WARNING_TEMP]\nPROCESS=/bin/past\n";
    const off_t cutAt = off_t{kProfileReadLimit} - 100;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(pwrite(fd, cut.data(), cut.size(), cutAt), static_cast<ssize_t>(cut.size()));
    EXPECT_EQ(pwrite(fd, after.data(), after.size(), cutAt + cut.size()), static_cast<ssize_t>(after.size()));
    close(fd);
    EventAction bat, temp;
    char log[kValueSize];
    PlatformReadEventAction("ALARM_BAT", path.c_str(), &bat, log);
    PlatformReadEventAction("WARNING_TEMP", path.c_str(), &temp);
    EXPECT_STREQ(log, "syslog");
    EXPECT_STREQ(bat.program, "/bin/first");
    EXPECT_STREQ(bat.args, "");
    EXPECT_STREQ(bat.folder, "");
    EXPECT_STREQ(temp.program, "");
    char one[kValueSize];
    PlatformReadProfileString("ALARM_BAT", "ARGS", one, kValueSize, path.c_str());
    EXPECT_STREQ(one, "") << "the one-key lookup reads as much of the file";
}

}  // namespace

namespace {

// Another launcher moves the log past its bound and starts a new one just
// before this launcher takes the record's lock: the new log is not moved in
// its turn (which would replace the moved one), and no line is lost.
TEST(PlatformWriteLog, ALogMovedByAnotherLauncherIsNotMovedAgain) {
    TempDir dir;
    const std::string log = dir.path() + "/q.log", older = log + ".1";
    const std::string full(200, 'f'), line = "mine\n";
    WriteFile(log, full + "\n");
    g_beforeLock = [&] {
        ASSERT_EQ(rename(log.c_str(), older.c_str()), 0);
        WriteFile(log, "theirs\n");
    };
    PlatformWriteLog(log.c_str(), line.data(), static_cast<unsigned>(line.size()), 100);
    EXPECT_EQ(g_beforeLock, nullptr) << "the layer took no lock: the test shows nothing";
    EXPECT_EQ(ReadFileText(older), full + "\n");
    EXPECT_EQ(ReadFileText(log), "theirs\n" + line);
}

}  // namespace
