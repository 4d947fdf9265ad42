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

// Unpacked where the docs say, the ZIP puts the programs at the path they
// give: a Quillmet folder, as the installer makes one, with the warning
// reference and the task examples; never a Quillmet.INI.
TEST(Product, ReleaseZipHoldsTheProgramsTheExampleAndTheReadme) {
    const std::string zip = std::string(QUILLMET_PACKAGES_DIR) + "/quillmet-" QUILLMET_VERSION "-win32.zip";
    if (ReadFileText(zip).empty()) GTEST_SKIP() << "the release ZIP is missing: scripts/package";
    const std::string dir = "Quillmet";
    std::set<std::string> expected = {dir + "/quillmet.exe",
                                      dir + "/quillmet-check.exe",
                                      dir + "/Quillmet.INI.example",
                                      dir + "/README.txt",
                                      dir + "/LICENSE.txt",
                                      dir + "/once-per.exe",
                                      dir + "/quillmet-check.txt",
                                      dir + "/examples/README.txt",
                                      dir + "/examples/on-battery.xml",
                                      dir + "/examples/disk-predicts-failure.xml",
                                      dir + "/examples/thermal.xml"};
    EXPECT_EQ(ZipEntries(zip), expected) << zip;
    // The packed launcher is the product, not some other build.
    std::string command = "unzip -p '" + zip + "' '" + dir + "/quillmet.exe' | cmp -s - '" QUILLMET_WIN32_DIR "/quillmet.exe'";
    EXPECT_EQ(system(command.c_str()), 0);
    // Text for Windows has CRLF line ends only.
    for (const char *text : {"/README.txt", "/LICENSE.txt", "/Quillmet.INI.example", "/quillmet-check.txt", "/examples/thermal.xml"}) {
        std::string body;
        CommandOutput("unzip -p '" + zip + "' '" + dir + text + "'", body);
        EXPECT_FALSE(body.empty()) << text;
        for (size_t at = body.find('\n'); at != std::string::npos; at = body.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && body[at - 1] == '\r') << text << " has a bare LF";
        }
    }
    // The reference lists the warning codes as plain text, no overstrikes.
    std::string reference;
    CommandOutput("unzip -p '" + zip + "' '" + dir + "/quillmet-check.txt'", reference);
    EXPECT_NE(reference.find("Q213"), std::string::npos);
    EXPECT_EQ(reference.find('\b'), std::string::npos);
}

// SHA256SUMS names every other file of the packages folder, with its hash.
TEST(Product, ChecksumsCoverEveryPackage) {
    const std::string packages = QUILLMET_PACKAGES_DIR;
    if (ReadFileText(packages + "/SHA256SUMS").empty()) GTEST_SKIP() << "the packages are missing: scripts/package";
    std::set<std::string> files, summed;
    for (const std::string &file : OutputLines("cd '" + packages + "' && find . -type f ! -name SHA256SUMS | sed 's|^./||'")) {
        files.insert(file);
    }
    for (const std::string &line : OutputLines("cd '" + packages + "' && sed 's/^[0-9a-f]\\{64\\}  //' SHA256SUMS")) summed.insert(line);
    EXPECT_EQ(summed, files);
    EXPECT_TRUE(files.count("quillmet-" QUILLMET_VERSION "-win32.msi")) << "no MSI";
    EXPECT_EQ(system(("cd '" + packages + "' && sha256sum --quiet -c SHA256SUMS").c_str()), 0);
}

// The winget manifests name the MSI beside them by its hash.
TEST(Product, WingetManifestNamesTheMsiByItsHash) {
    const std::string packages = QUILLMET_PACKAGES_DIR;
    const std::string manifest = ReadFileText(packages + "/winget/Quillmet.Quillmet.installer.yaml");
    if (manifest.empty()) GTEST_SKIP() << "the packages are missing: scripts/package";
    std::vector<std::string> hash =
        OutputLines("sha256sum '" + packages + "/quillmet-" QUILLMET_VERSION "-win32.msi' | cut -c1-64 | tr a-f A-F");
    ASSERT_EQ(hash.size(), 1u);
    EXPECT_NE(manifest.find("InstallerSha256: " + hash[0] + "\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("/quillmet-" QUILLMET_VERSION "-win32.msi\n"), std::string::npos) << manifest;
    // And by the codes Windows Installer registers it under.
    for (const std::string code : {"ProductCode", "UpgradeCode"}) {
        const std::vector<std::string> value =
            OutputLines("msiinfo export '" + packages + "/quillmet-" QUILLMET_VERSION "-win32.msi' Property | tr -d '\\r' | sed -n 's/^" +
                        code + "\\t//p'");
        ASSERT_EQ(value.size(), 1u) << code;
        EXPECT_EQ(value[0].size(), 38u) << code << " " << value[0];
        EXPECT_NE(manifest.find(code + ": '" + value[0] + "'\n"), std::string::npos) << code << " " << value[0];
    }
    for (const char *file :
         {"/winget/Quillmet.Quillmet.yaml", "/winget/Quillmet.Quillmet.installer.yaml", "/winget/Quillmet.Quillmet.locale.en-US.yaml"}) {
        const std::string text = ReadFileText(packages + file);
        EXPECT_NE(text.find("PackageVersion: " QUILLMET_VERSION "\n"), std::string::npos) << file;
        EXPECT_EQ(text.find('@'), std::string::npos) << file << " has a field left unfilled";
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
