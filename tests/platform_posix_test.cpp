// The POSIX layer reads one event's action from one opened version of the
// file: a file replaced or deleted between the reads of one event changes
// nothing for that event, and the next event sees the new file.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace {

// Runs once, after the first read of a configuration, when set.
std::function<void()> g_afterFirstRead;

}  // namespace

// The test build's own pread, which the layer calls to read the file: it
// reads as the system does, then lets a test act between two reads.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    ssize_t got = syscall(SYS_pread64, fd, buffer, count, offset);
    if (g_afterFirstRead) {
        auto act = g_afterFirstRead;
        g_afterFirstRead = nullptr;
        act();
    }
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

}  // namespace
