// The POSIX layer reads one event's action from one opened version of the
// file: a file replaced or deleted between the reads of one event changes
// nothing for that event, and the next event sees the new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace {

// Runs once, after the first read of a configuration, when set.
std::function<void()> g_afterFirstRead;
// Runs once, before the next open, when set.
std::function<void()> g_beforeOpen;

// Takes a one-shot action and runs it.
void RunOnce(std::function<void()> &action) {
    if (!action) return;
    auto act = action;
    action = nullptr;
    act();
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
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// The test build's own pread, which the layer calls to read the file: it
// reads as the system does, then lets a test act between two reads.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    ssize_t got = syscall(SYS_pread64, fd, buffer, count, offset);
    RunOnce(g_afterFirstRead);
    return got;
}

namespace {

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
        {"replaced by rename", [&] { WriteFile(next, Version("second")); rename(next.c_str(), path.c_str()); }, "second"},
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
    g_beforeOpen = [&] { WriteFile(next, Version("second-and-longer")); rename(next.c_str(), path.c_str()); };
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
    const struct {
        const char *name;
        const char *text;
        const char *program, *folder, *args;
    } cases[] = {
        {"the first key of a name wins", "[ALARM_BAT]\nPROCESS=/bin/first\nARGS=a\nPROCESS=/bin/second\n", "/bin/first", "", "a"},
        {"the last line has no line end", "[ALARM_BAT]\nPROCESS=/bin/x\nARGS=last", "/bin/x", "", "last"},
        {"a one-byte value at the very end", "[ALARM_BAT]\nWORKFOLDER=/\nARGS=z", "", "/", "z"},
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
    }
}

}  // namespace
