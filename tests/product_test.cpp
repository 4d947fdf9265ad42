// The product as a file: the 32-bit Windows GUI program, checked where it
// cannot run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

uint32_t Read32(const std::string &file, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(file.at(at + i));
    return value;
}

uint16_t Read16(const std::string &file, size_t at) { return static_cast<uint16_t>(Read32(file, at) & 0xFFFF); }

// The lines a command writes, without their line ends.
std::vector<std::string> OutputLines(const std::string &command) {
    std::string text;
    CommandOutput(command, text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find_last_not_of("\r") + 1));
    return lines;
}

// The imported DLLs, as objdump lists them.
std::set<std::string> ImportedDlls(const std::string &path) {
    std::set<std::string> dlls;
    for (const std::string &line : OutputLines("objdump -p '" + path + "'")) {
        size_t at = line.find("DLL Name: ");
        if (at != std::string::npos) dlls.insert(line.substr(at + 10));
    }
    return dlls;
}

TEST(Product, IsA32BitGuiProgramThatImportsOnlyKernel32AndMsvcrt) {
    for (const char *program : {"quillmet.exe", "once-per.exe"}) {
        SCOPED_TRACE(program);
        const std::string path = std::string(QUILLMET_WIN32_DIR) + "/" + program;
        const std::string file = ReadFileText(path);
        if (file.empty()) GTEST_SKIP() << "the 32-bit Windows build is missing: cmake --preset win32 && cmake --build --preset win32";
        ASSERT_GT(file.size(), 0x200u) << "no 32-bit Windows build at " << path;
        ASSERT_EQ(file.substr(0, 2), "MZ");
        const size_t pe = Read32(file, 0x3C);
        ASSERT_EQ(file.substr(pe, 4), std::string("PE\0\0", 4));
        EXPECT_EQ(Read16(file, pe + 4), 0x14C) << "machine i386";
        const size_t optional = pe + 24;
        EXPECT_EQ(Read16(file, optional), 0x10B) << "PE32";
        EXPECT_EQ(Read16(file, optional + 68), 2) << "GUI subsystem: no console window opens";
        EXPECT_EQ(ImportedDlls(path), (std::set<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
        printf("%s (32-bit): %zu bytes\n", program, file.size());
        // Nothing heavy of the C++ runtime may come along.
        EXPECT_LT(file.size(), 64u * 1024u);
    }
}

}  // namespace

namespace {

std::set<std::string> ZipEntries(const std::string &zip) {
    std::set<std::string> entries;
    for (const std::string &entry : OutputLines("unzip -Z1 '" + zip + "' 2>/dev/null")) {
        if (!entry.empty() && entry.back() != '/') entries.insert(entry);
    }
    return entries;
}

TEST(Product, ReleaseZipHoldsTheProgramsTheExampleAndTheReadme) {
    const std::string dir = "quillmet-" QUILLMET_VERSION "-win32";
    const std::string zip = std::string(QUILLMET_PACKAGES_DIR) + "/" + dir + ".zip";
    if (ReadFileText(zip).empty()) GTEST_SKIP() << "the release ZIP is missing: scripts/package";
    std::set<std::string> expected = {dir + "/quillmet.exe", dir + "/quillmet-check.exe", dir + "/Quillmet.INI.example",
                                      dir + "/README.txt",   dir + "/LICENSE.txt",        dir + "/once-per.exe"};
    EXPECT_EQ(ZipEntries(zip), expected) << zip;
    // The packed launcher is the product, not some other build.
    std::string command = "unzip -p '" + zip + "' '" + dir + "/quillmet.exe' | cmp -s - '" QUILLMET_WIN32_DIR "/quillmet.exe'";
    EXPECT_EQ(system(command.c_str()), 0);
    // Text for Windows has CRLF line ends only.
    for (const char *text : {"/README.txt", "/LICENSE.txt", "/Quillmet.INI.example"}) {
        std::string body;
        CommandOutput("unzip -p '" + zip + "' '" + dir + text + "'", body);
        EXPECT_FALSE(body.empty()) << text;
        for (size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && body[at - 1] == '\r') << text << " has a bare LF";
        }
    }
}

// The version resource and the manifest, read off the file with objdump.
TEST(Product, CarriesItsVersionAndAManifest) {
    if (ReadFileText(std::string(QUILLMET_WIN32_DIR) + "/quillmet.exe").empty()) GTEST_SKIP() << "the 32-bit Windows build is missing";
    for (const char *program : {"/quillmet.exe", "/quillmet-check.exe"}) {
        const std::string path = std::string(QUILLMET_WIN32_DIR) + program;
        std::string sections, contents;
        CommandOutput("objdump -h '" + path + "'", sections);
        EXPECT_NE(sections.find(".rsrc"), std::string::npos) << program;
        const std::string file = ReadFileText(path);
        std::string wideVersion;
        for (char c : std::string(QUILLMET_VERSION)) wideVersion += std::string(1, c) + '\0';
        EXPECT_NE(file.find(wideVersion), std::string::npos) << program << ": no version " QUILLMET_VERSION;
        EXPECT_NE(file.find("level=\"asInvoker\""), std::string::npos) << program;
        EXPECT_NE(file.find("supportedOS Id="), std::string::npos) << program;
    }
}

}  // namespace
