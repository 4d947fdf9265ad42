// Reading one value from INI text, by the rules the Windows reader shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "profile_reader.h"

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

std::string Read(const std::string &text, const char *section, const char *key, size_t chunk = 1 << 20) {
    MemorySource source = {text, 0, chunk};
    char value[260];
    ScanProfileValue(ReadMemory, &source, section, key, value, sizeof value);
    return value;
}

struct ReaderCase {
    const char *name;
    std::string text;
    const char *section;
    const char *key;
    std::string expected;
};

const std::string k300(300, 'a');

const ReaderCase kReaderCases[] = {
    {"plain", "[S]\nK=v\n", "S", "K", "v"},
    {"case of names", "[alarm_bat]\nprocess=v\n", "ALARM_BAT", "PROCESS", "v"},
    {"blanks around", "  [S]  \n  K  =  v  \n", "S", "K", "v"},
    {"tabs around", "\t[S]\t\n\tK\t=\tv\t\n", "S", "K", "v"},
    {"other white space", "[\vS\f]\nK=\vv\f\n", "S", "K", "v"},
    {"blanks in header", "[ S ]\nK=v\n", "S", "K", "v"},
    {"text after header", "[S] ; note\nK=v\n", "S", "K", "v"},
    {"last bracket ends name", "[S]]\nK=v\n", "S", "K", ""},
    {"unclosed header", "[X]\n[S\nK=v\n", "S", "K", ""},
    {"unclosed header is a key", "[S]\n[X=1\n", "S", "[X", "1"},
    {"later section not read", "[S]\nK=1\n[S]\nJ=2\n", "S", "J", ""},
    {"first key wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
    {"key without equals wins", "[S]\nK\nK=v\n", "S", "K", ""},
    {"keys before any header", "K=v\n[S]\n", "S", "K", ""},
    {"key of another section", "[S]\n[T]\nK=v\n", "S", "K", ""},
    {"section after another", "[T]\nK=t\n[S]\nK=v\n", "S", "K", "v"},
    {"byte-order mark", "\xEF\xBB\xBF[S]\r\nK=v\r\n", "S", "K", "v"},
    {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=v\n", "S", "K", ""},
    {"CRLF", "[S]\r\nK=v\r\n", "S", "K", "v"},
    {"CR alone ends a line", "[S]\rK=a\rb\r", "S", "K", "a"},
    {"no line end at the end", "[S]\nK=v", "S", "K", "v"},
    {"double quotes", "[S]\nK=\"v\"\n", "S", "K", "v"},
    {"single quotes", "[S]\nK='v'\n", "S", "K", "v"},
    {"quotes keep inner blanks", "[S]\nK=  \" v \"  \n", "S", "K", " v "},
    {"mismatched quotes", "[S]\nK=\"v'\n", "S", "K", "\"v'"},
    {"lone quote", "[S]\nK=\"\n", "S", "K", "\""},
    {"empty quotes", "[S]\nK=\"\"\n", "S", "K", ""},
    {"quotes inside", "[S]\nK = \"a\" \"b\"\n", "S", "K", "a\" \"b"},
    {"equals in value", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"comment is part of value", "[S]\nK=v  ;c\n", "S", "K", "v  ;c"},
    {"semicolon line is a key", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
    {"blank value", "[S]\nK=   \n", "S", "K", ""},
    {"NUL ends a value", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", "ab"},
    {"NUL after trimming", std::string("[S]\nK=ab  \0cd\n", 14), "S", "K", "ab  "},
    {"NUL before quote check", std::string("[S]\nK=\"ab\0cd\"\n", 14), "S", "K", "\"ab"},
    {"NUL ends a key", std::string("[S]\nK\0=v\n", 9), "S", "K", "v"},
    {"NUL starts a key", std::string("[S]\n\0K=v\n", 9), "S", "K", ""},
    {"NUL in header", std::string("[S\0x]\nK=v\n", 10), "S", "K", "v"},
    {"high bytes kept", "[S]\nK=\x85v\xA0\n", "S", "K", "\x85v\xA0"},
    {"value cut to 259", "[S]\nK=" + k300 + "\n", "S", "K", k300.substr(0, 259)},
    {"quoted value cut after unquoting", "[S]\nK=\"" + k300 + "\"\n", "S", "K", k300.substr(0, 259)},
    {"query trimmed", "[S]\nK=v\n", " S ", " K ", "v"},
    {"empty file", "", "S", "K", ""},
};

TEST(ScanProfileValue, TableOfFixtures) {
    for (const ReaderCase &c : kReaderCases) {
        EXPECT_EQ(Read(c.text, c.section, c.key), c.expected) << c.name;
        // Reads that end anywhere must not change the result.
        EXPECT_EQ(Read(c.text, c.section, c.key, 1), c.expected) << c.name << ", one byte a read";
        EXPECT_EQ(Read(c.text, c.section, c.key, 7), c.expected) << c.name << ", seven bytes a read";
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
