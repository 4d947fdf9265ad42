// Building the command line of an action, and splitting it again the way the
// Windows C runtime does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_launch.h"
#include "command_split.h"

namespace {

using Args = std::vector<std::string>;

std::string Build(const std::string &program, const std::string &args) {
    char line[kCommandLineSize];
    BuildCommandLine(program.c_str(), args.c_str(), line);
    return line;
}

Args Split(const std::string &line) {
    std::vector<char> storage(line.size() + 1);
    std::vector<char *> argv(line.size() + 2);
    int count = SplitCommandLine(line.c_str(), storage.data(), argv.data(), static_cast<int>(line.size() + 1));
    EXPECT_EQ(argv[count], nullptr);
    return Args(argv.begin(), argv.begin() + count);
}

TEST(BuildCommandLine, ProgramOneBlankAndArgumentsAsTheyStand) {
    EXPECT_EQ(Build("alert.exe", "-t 30"), "alert.exe -t 30");
    EXPECT_EQ(Build("notepad.exe", ""), "notepad.exe ");
    EXPECT_EQ(Build("", "-t 30"), " -t 30");
    EXPECT_EQ(Build("\"C:\\My Tools\\a.exe\"", " \"x\"\t"), "\"C:\\My Tools\\a.exe\"  \"x\"\t");
    const std::string program(259, 'p');
    const std::string args(259, 'a');
    EXPECT_EQ(Build(program, args), program + " " + args);  // 519 characters, whole
}

// Answers of the Windows C runtime under Wine for the same lines.
TEST(SplitCommandLine, AsTheWindowsRuntimeSplits) {
    struct {
        const char *line;
        Args expected;
    } cases[] = {
        {"p a b c", {"p", "a", "b", "c"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\\"b", {"p", "a\\b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
        {"p \"a\"\"b\" c", {"p", "a\"b", "c"}},
        {"p \"a\"\"b\"\" c\" d", {"p", "a\"b\" c", "d"}},
        {"p \"\"", {"p", ""}},
        {"p \"\" \"\"", {"p", "", ""}},
        {"p a\"b\"c", {"p", "abc"}},
        {"p \"ab\\\"c\"", {"p", "ab\"c"}},
        {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},
        {"p \\\"", {"p", "\""}},
        {"p \"a\tb\"\tc", {"p", "a\tb", "c"}},
        {"p \"a b", {"p", "a b"}},
        {"p a\"\" b", {"p", "a", "b"}},
        {"p \"\"\"\"", {"p", "\""}},
        {"p \"\"\"\" x", {"p", "\"", "x"}},
        {"p \" \"\" \"", {"p", " \" "}},
        {"p a\\\\", {"p", "a\\\\"}},
        {"p \"a\\\\\"", {"p", "a\\"}},
        {"p x \"\" y", {"p", "x", "", "y"}},
        {"p \"\"\"a\"\"\"", {"p", "\"a\""}},
        {"p   lead", {"p", "lead"}},
        {"p a  ", {"p", "a"}},
        {"p \"a\"b\"c d\"e", {"p", "abc de"}},
        {"\"C:\\Program Files\\p.exe\" q \"r s\"", {"C:\\Program Files\\p.exe", "q", "r s"}},
        {"\"C:\\p.exe\"x q", {"C:\\p.exex", "q"}},
        {"C:\\Tools\\ x", {"C:\\Tools\\", "x"}},
        {" x", {"", "x"}},
        {"", {""}},
    };
    for (const auto &c : cases) EXPECT_EQ(Split(c.line), c.expected) << c.line;
}

TEST(ProgramNameOf, WhatProcessCreationStarts) {
    struct {
        const char *line;
        const char *program;
    } cases[] = {
        {"p a b", "p"},
        {"\"/opt/my tools/p\" a", "/opt/my tools/p"},
        {"\"/opt/p\"x a", "/opt/p"},
        {"/opt/my tools/p a", "/opt/my"},
        {"\"/opt/p", "/opt/p"},
        {" p", ""},
        {"\tp", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        char name[64];
        ProgramNameOf(c.line, name);
        EXPECT_STREQ(name, c.program) << c.line;
    }
}

TEST(AppendQuotedArgument, SplitsBackToTheSameVector) {
    const std::vector<Args> vectors = {
        {"a"},
        {""},
        {"a b", "c\td"},
        {"\""},
        {"\\"},
        {"a\\"},
        {"a\\\\"},
        {"\\\""},
        {"a\\\"b"},
        {"\"\"", "", "x y\\"},
        {"C:\\Program Files\\", "'single'"},
        {"ends in \\\\\\"},
    };
    for (bool (*append)(const char *, char *, unsigned) : {AppendQuotedArgument, AppendCommandWord}) {
        for (const Args &args : vectors) {
            char line[512] = "prog";
            for (const std::string &arg : args) ASSERT_TRUE(append(arg.c_str(), line, sizeof line));
            Args expected = {"prog"};
            expected.insert(expected.end(), args.begin(), args.end());
            EXPECT_EQ(Split(line), expected) << line;
        }
        char small[8] = "prog";
        EXPECT_FALSE(append("long", small, sizeof small));
    }
}

// A command as the launcher's record shows one: one blank between words,
// quotes only where a word needs them.
TEST(AppendCommandWord, QuotesOnlyAWordThatNeedsIt) {
    const struct {
        Args words;
        const char *line;
    } cases[] = {
        {{"/usr/bin/logger", "-t", "quillmet", "battery"}, "/usr/bin/logger -t quillmet battery"},
        {{"/opt/my tools/x", "a b", "", "C:\\dir\\"}, "\"/opt/my tools/x\" \"a b\" \"\" C:\\dir\\"},
        {{"say", "\"hi\""}, "say \"\\\"hi\\\"\""},
    };
    for (const auto &c : cases) {
        char line[512] = "";
        for (const std::string &word : c.words) ASSERT_TRUE(AppendCommandWord(word.c_str(), line, sizeof line));
        EXPECT_STREQ(line, c.line);
    }
}

}  // namespace
