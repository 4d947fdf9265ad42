// Reading one value from INI text, by the rules the Windows reader shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "profile_reader.h"
#include "reader_fixtures.h"

namespace {

struct MemorySource {
    std::string text;
    size_t at;
    size_t chunk;  // the most one read gives, to cross block edges anywhere
};

unsigned ReadMemory(void *context, char *out, unsigned size) {
    MemorySource &source = *static_cast<MemorySource *>(context);
    size_t count = std::min({static_cast<size_t>(size), source.chunk, source.text.size() - source.at});
    source.text.copy(out, count, source.at);
    source.at += count;
    return static_cast<unsigned>(count);
}

std::string Read(const std::string &text, const char *section, const char *key, size_t chunk = 1 << 20, ByteOrderMark mark = kMarkSkipped) {
    MemorySource source = {text, 0, chunk};
    char value[260];
    ScanProfileValue(ReadMemory, &source, section, key, value, sizeof value, mark);
    return value;
}

TEST(ScanProfileValue, TableOfFixtures) {
    for (const ReaderCase &c : ReaderCases()) {
        EXPECT_EQ(Read(c.text, c.section, c.key, 1 << 20, kMarkInFirstLine), c.expected) << c.name << ", as Windows";
        EXPECT_EQ(Read(c.text, c.section, c.key), LinuxExpected(c)) << c.name;
        // Reads that end anywhere must not change the result.
        EXPECT_EQ(Read(c.text, c.section, c.key, 1), LinuxExpected(c)) << c.name << ", one byte a read";
        EXPECT_EQ(Read(c.text, c.section, c.key, 7), LinuxExpected(c)) << c.name << ", seven bytes a read";
        EXPECT_EQ(Read(c.text, c.section, c.key, 2, kMarkInFirstLine), c.expected) << c.name << ", as Windows, two bytes a read";
    }
}

TEST(ScanProfileValue, LongLinesDoNotDisturbTheLinesAfterThem) {
    const std::string line(200000, 'x');
    const std::string blanks(200000, ' ');
    EXPECT_EQ(Read(line + "\n[S]\nK=v\n", "S", "K"), "v");
    EXPECT_EQ(Read("[S]\nJ=" + line + "\nK=v\n", "S", "K"), "v");
    EXPECT_EQ(Read("[T]\nJ=" + line + "[S]\nK=v\n", "S", "K"), "");  // "[" inside a line is no header
    EXPECT_EQ(Read("[S]\nK=" + line + "\nK=w\n", "S", "K"), line.substr(0, 259));
    EXPECT_EQ(Read("[" + line + "]\n[S]\nK=v\n", "S", "K"), "v");
    // Leading white space of any length is skipped, as the Windows reader does.
    EXPECT_EQ(Read(blanks + "[S]\n" + blanks + "K=v\n", "S", "K"), "v");
    EXPECT_EQ(Read(blanks + "[S]\n" + blanks + "K=v\n", "S", "K", 4096), "v");
    // Past the first block of a line nothing is read: a value behind that
    // many blanks reads empty.
    EXPECT_EQ(Read("[S]\nK=" + blanks + "v\n", "S", "K"), "");
}

TEST(ScanProfileValue, FirstSectionStopsTheReadWhateverFollows) {
    std::string text = "[S]\nK=first\n";
    for (int i = 0; i < 1000; ++i) text += "[S]\nK=later\n";
    EXPECT_EQ(Read(text, "S", "K"), "first");
}

// The configuration file as the launcher opens it.
class ProfileFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillmet-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/Quillmet.INI";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string ReadFile() {
        char value[260] = "stale";
        PlatformReadProfileString("S", "K", value, sizeof value, path_.c_str());
        return value;
    }
    std::string dir_;
    std::string path_;
};

TEST_F(ProfileFile, RegularFileIsRead) {
    FILE *file = fopen(path_.c_str(), "w");
    fputs("[S]\nK=v\n", file);
    fclose(file);
    EXPECT_EQ(ReadFile(), "v");
}

TEST_F(ProfileFile, EveryReadSeesTheFileAsItIsNow) {
    auto write = [](const std::string &path, const char *text) {
        FILE *file = fopen(path.c_str(), "w");
        fputs(text, file);
        fclose(file);
    };
    write(path_, "[S]\nK=first\n");
    EXPECT_EQ(ReadFile(), "first");
    write(path_, "[S]\nK=rewritten in place\n");
    EXPECT_EQ(ReadFile(), "rewritten in place");
    write(dir_ + "/new.ini", "[S]\nK=replaced\n");
    ASSERT_EQ(rename((dir_ + "/new.ini").c_str(), path_.c_str()), 0);
    EXPECT_EQ(ReadFile(), "replaced");
    ASSERT_EQ(unlink(path_.c_str()), 0);
    EXPECT_EQ(ReadFile(), "");
}

TEST_F(ProfileFile, WhatIsNoRegularFileReadsAsMissing) {
    EXPECT_EQ(ReadFile(), "");  // missing
    ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
    EXPECT_EQ(ReadFile(), "");  // a folder
    ASSERT_EQ(rmdir(path_.c_str()), 0);
    ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
    EXPECT_EQ(ReadFile(), "");  // a FIFO with no writer: must not block
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", path_.c_str()), 0);
    EXPECT_EQ(ReadFile(), "");  // a device that never ends
}

}  // namespace
