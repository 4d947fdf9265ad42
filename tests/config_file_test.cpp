// Where the configuration file is looked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config_file.h"

namespace {

std::string Compose(const std::string &exePath, char separator, unsigned length) {
    char out[kValueSize];
    memset(out, 'X', sizeof out);
    bool ok = ComposeConfigPath(exePath.c_str(), length, separator, out);
    EXPECT_EQ(ok, out[0] != '\0') << exePath;
    return out;
}

std::string Compose(const std::string &exePath, char separator = '\\') {
    return Compose(exePath, separator, static_cast<unsigned>(exePath.size()));
}

TEST(ComposeConfigPath, FolderOfTheExecutableAndTheFileName) {
    EXPECT_EQ(Compose("C:\\Tools\\Monitor\\launcher.exe"), "C:\\Tools\\Monitor\\Quillmet.INI");
    EXPECT_EQ(Compose("D:\\launcher.exe"), "D:\\Quillmet.INI");
    EXPECT_EQ(Compose("\\\\server\\share\\a.exe"), "\\\\server\\share\\Quillmet.INI");
    EXPECT_EQ(Compose("/opt/quillmet/quillmet", '/'), "/opt/quillmet/Quillmet.INI");
    EXPECT_EQ(Compose("/quillmet", '/'), "/Quillmet.INI");
    // Only the platform's separator counts.
    EXPECT_EQ(Compose("C:\\Tools/launcher.exe"), "C:\\Quillmet.INI");
}

TEST(ComposeConfigPath, NoConfigurationRatherThanAnotherFile) {
    EXPECT_EQ(Compose("launcher.exe"), "");  // no separator
    EXPECT_EQ(Compose("", '\\'), "");        // the query failed
    std::string cut(kLongPathSize - 1, 'a');
    cut[2] = '\\';
    EXPECT_EQ(Compose(cut, '\\', kLongPathSize), "");  // the path was cut
    EXPECT_EQ(Compose(cut, '\\', 0), "");
}

TEST(ComposeConfigPath, OnlyTheConfigurationPathMustFit) {
    // An executable's name of 250 characters in a short folder.
    EXPECT_EQ(Compose("/opt/" + std::string(250, 'q'), '/'), "/opt/Quillmet.INI");
}

TEST(ComposeConfigPath, LongestFolderThatStillFits) {
    // A folder of 247 characters plus "Quillmet.INI" is exactly 259.
    std::string folder = "C:" + std::string(244, 'f') + "\\";
    ASSERT_EQ(folder.size(), 247u);
    EXPECT_EQ(Compose(folder + "x.exe"), folder + "Quillmet.INI");
    EXPECT_EQ(Compose("C:" + std::string(245, 'f') + "\\x.exe"), "");
}

TEST(ReadActionValue, NoConfigurationReadsEmpty) {
    UseConfigPath(std::string(300, 'p').c_str());
    EXPECT_STREQ(ConfigPath(), "");
    char value[kValueSize] = "stale";
    ReadActionValue("ALARM_BAT", "PROCESS", value);
    EXPECT_STREQ(value, "");
}

}  // namespace
