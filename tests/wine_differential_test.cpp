// Random inputs nobody chose, against the real Windows components under
// Wine: our reader against GetPrivateProfileStringA, our splitter against
// msvcrt's argv of a program started by CreateProcessA, and the Linux
// launcher against the Windows launcher. Seeded and bounded in time: each
// runs as many cases as fit in its budget, never fewer than a floor that
// keeps it meaningful, and prints how many it ran. A larger run by hand:
// QUILLMET_DIFF_SEED=7 QUILLMET_DIFF_SCALE=20 wine_differential_tests.
// Every difference prints a shrunk reproducer. The only accepted differences
// are the known ones the README lists: of those this generator produces the
// quoted value of 259 characters and the header shapes Wine reads otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command_split.h"
#include "event_list.h"
#include "helpers/hex.h"
#include "platform.h"
#include "test_support.h"
#include "wine_support.h"

namespace {

unsigned Seed() { return getenv("QUILLMET_DIFF_SEED") ? static_cast<unsigned>(atoi(getenv("QUILLMET_DIFF_SEED"))) : 1u; }
int Scale() { return getenv("QUILLMET_DIFF_SCALE") ? std::max(1, atoi(getenv("QUILLMET_DIFF_SCALE"))) : 1; }

// The time each differential run may take (more with QUILLMET_DIFF_SCALE),
// and the fewest cases it runs however slow the machine: a busy machine
// runs fewer cases, not past a bound.
ProbeBudget Budget(double seconds, size_t floor) { return {seconds * Scale(), floor}; }

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Random {
    std::mt19937 engine;
    int Below(int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }
    template <typename T>
    const T &Pick(const std::vector<T> &items) {
        return items[Below(static_cast<int>(items.size()))];
    }
};

const std::vector<std::string> kNames = {"S", "s", "ALARM_BAT", "alarm_bat", "T", "K", "k", "KEY", "Key", "A B"};

std::string Blanks(Random &r) {
    static const std::vector<std::string> blanks = {"", "", " ", "\t", "  ", " \t", "\x1A", "\v"};
    return r.Pick(blanks);
}

std::string ValueText(Random &r) {
    static const std::vector<std::string> pieces = {
        "v", "a b", "\"", "'", ";c", "=", "\\", "x\x1Ay", "\xE9", "\xA0", std::string("n\0ul", 4), "[h]", "#"};
    std::string value;
    if (r.OneIn(8)) return std::string(255 + r.Below(8), 'w');  // near the 259 cut
    for (int i = r.Below(5); i > 0; --i) value += r.Pick(pieces);
    if (r.OneIn(4)) {
        const char quote = r.OneIn(2) ? '"' : '\'';
        value = quote + value + (r.OneIn(5) ? '\'' : quote);
    }
    return value;
}

std::string LineEnd(Random &r) {
    static const std::vector<std::string> ends = {"\n", "\n", "\r\n", "\r"};
    return r.Pick(ends);
}

std::string Line(Random &r) {
    switch (r.Below(10)) {
        case 0:
        case 1: {
            std::string header = Blanks(r) + "[" + Blanks(r) + r.Pick(kNames) + Blanks(r);
            if (!r.OneIn(6)) header += "]";
            if (r.OneIn(6)) header += " junk";
            return header;
        }
        case 2:
            return Blanks(r) + ";" + r.Pick(kNames) + "=" + ValueText(r);
        case 3:
            return r.OneIn(2) ? "" : Blanks(r);
        case 4:
            return Blanks(r) + r.Pick(kNames);  // a key without "="
        default:
            return Blanks(r) + r.Pick(kNames) + Blanks(r) + "=" + Blanks(r) + ValueText(r) + Blanks(r);
    }
}

std::string IniFile(Random &r) {
    std::string text = r.OneIn(10) ? "\xEF\xBB\xBF" : "";
    for (int i = r.Below(14); i > 0; --i) text += Line(r) + LineEnd(r);
    if (r.OneIn(3)) text += Line(r);  // no line end at the end
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // A byte-order mark with bytes from 128 up is a known difference.
        for (char &c : text) c = (static_cast<unsigned char>(c) >= 128 && &c - &text[0] >= 3) ? 'h' : c;
    }
    return text;
}

// Whether a line of text is a header that Wine's reader reads otherwise
// than Windows: without "]" (Wine: a key), or with a "]" after the first
// (Wine: the name runs to the last).
bool HasWineHeaderShape(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t start = line.find_first_not_of(" \t\v\f\x1A");
        if (start != std::string::npos && line[start] == '[') {
            size_t close = line.find(']', start);
            if (close == std::string::npos || line.find(']', close + 1) != std::string::npos) return true;
        }
        at = end + 1;
    }
    return false;
}

// The differences Wine's reader is known for: a value of exactly 259
// characters between quotes reads as 258 there, and the header shapes above.
bool KnownReaderDifference(const std::string &ours, const std::string &wine, const std::string &text) {
    return (ours.size() == 259 && wine == ours.substr(0, 258)) || HasWineHeaderShape(text);
}

std::string Ours(const std::string &path, const std::string &section, const std::string &key) {
    char value[kValueSize];
    PlatformReadProfileString(section.c_str(), key.c_str(), value, sizeof value, path.c_str());
    return value;
}

std::string Printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += (c >= 32 && c < 127 && c != '\\') ? std::string(1, static_cast<char>(c)) : hex;
    }
    return out;
}

class Differential : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!WineReady(reason)) GTEST_SKIP() << reason;
        BecomeSubreaper();  // the Linux launcher's programs are ours to wait for
    }

    // Removes lines from a file that shows a difference for a query while
    // the difference stays; one Wine run a round.
    std::string ShrinkReaderCase(std::string text, const std::string &section, const std::string &key) {
        for (bool smaller = true; smaller;) {
            smaller = false;
            std::vector<std::string> candidates;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find_first_of("\r\n", at);
                end = end == std::string::npos ? text.size() : end + 1;
                candidates.push_back(text.substr(0, at) + text.substr(end));
                at = end;
            }
            std::vector<ProfileRequest> requests;
            for (size_t i = 0; i < candidates.size(); ++i) {
                std::string path = dir_.path() + "/shrink" + std::to_string(i) + ".ini";
                WriteFile(path, candidates[i]);
                requests.push_back({path, section, key});
            }
            std::vector<std::string> wine = WindowsProfileValues(requests, dir_.path());
            for (size_t i = 0; i < wine.size(); ++i) {
                std::string ours = Ours(requests[i].file, section, key);
                if (ours != wine[i] && !KnownReaderDifference(ours, wine[i], candidates[i])) {
                    text = candidates[i];
                    smaller = true;
                    break;
                }
            }
        }
        return text;
    }

    TempDir dir_;
};

TEST_F(Differential, ReaderAgreesWithGetPrivateProfileStringA) {
    Random r{std::mt19937(Seed())};
    const int files = 250 * Scale();
    std::vector<std::string> texts;
    std::vector<ProfileRequest> requests;
    for (int f = 0; f < files; ++f) {
        texts.push_back(IniFile(r));
        const std::string path = dir_.path() + "/random" + std::to_string(f) + ".ini";
        WriteFile(path, texts.back());
        for (int q = 0; q < 10; ++q) requests.push_back({path, Blanks(r) + r.Pick(kNames), r.Pick(kNames) + Blanks(r)});
    }
    const ProbeBudget budget = Budget(30, 500);
    std::vector<std::string> wine = WindowsProfileValues(requests, dir_.path(), budget);
    ASSERT_GE(wine.size(), budget.floor) << "the probe answered too few queries; what Wine said is above";
    int differences = 0, known = 0;
    for (size_t i = 0; i < wine.size() && differences < 3; ++i) {
        const ProfileRequest &q = requests[i];
        const std::string ours = Ours(q.file, q.section, q.key);
        if (ours == wine[i]) continue;
        if (KnownReaderDifference(ours, wine[i], texts[i / 10])) {
            ++known;
            continue;
        }
        ++differences;
        const std::string shrunk = ShrinkReaderCase(texts[i / 10], q.section, q.key);
        ADD_FAILURE() << "reader difference, seed " << Seed() << ": file \"" << Printable(shrunk) << "\", [" << Printable(q.section) << "] "
                      << Printable(q.key) << ": ours \"" << Printable(Ours(q.file, q.section, q.key)) << "\", Windows \""
                      << Printable(wine[i]) << "\"";
    }
    printf("reader: %zu of %zu queries in the budget of %.0f s (seed %u), %d differences, %d known ones of Wine's\n", wine.size(),
           requests.size(), budget.seconds, Seed(), differences, known);
}

// A random tail after the recorder's own name, plain or quoted.
std::string CommandTail(Random &r) {
    static const std::vector<std::string> pieces = {" ", " ", "\t", "\"", "\"", "\\", "\\\\", "a", "b c", "\"\"", "\\\""};
    std::string tail;
    for (int i = r.Below(12); i > 0; --i) tail += r.Pick(pieces);
    return tail;
}

TEST_F(Differential, SplitterAgreesWithMsvcrt) {
    Random r{std::mt19937(Seed() + 1)};
    const std::string recorder = dir_.path() + "/recorder.exe", records = dir_.path() + "/records";
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", recorder);
    ASSERT_EQ(mkdir(records.c_str(), 0755), 0);
    setenv("QUILLMET_RECORD_DIR", ToWindowsPath(records).c_str(), 1);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000 * Scale(); ++i) {
        // argv[0] with backslash escapes is a known difference: the name
        // is followed by a blank or a tab, or stands alone.
        std::string name = r.OneIn(2) ? "\"" + ToWindowsPath(recorder) + "\"" : ToWindowsPath(recorder);
        lines.push_back(name + (r.OneIn(2) ? " " : "\t") + CommandTail(r));
    }
    const ProbeBudget budget = Budget(60, 200);
    std::vector<std::string> answers = WindowsStarts(lines, dir_.path(), true, budget);
    ASSERT_GE(answers.size(), budget.floor) << "the probe started too few command lines; what Wine said is above";
    int differences = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i].substr(0, 3), "ok ") << Printable(lines[i]);
        const Record found = ReadRecord(records + "/record-" + std::to_string(i) + "-0.txt");
        ASSERT_FALSE(found.args.empty()) << "no record of " << Printable(lines[i]);
        std::vector<char> storage(lines[i].size() + 1);
        std::vector<char *> argv(lines[i].size() + 2);
        int count = SplitCommandLine(lines[i].c_str(), storage.data(), argv.data(), static_cast<int>(argv.size()) - 1);
        std::vector<std::string> ours(argv.begin(), argv.begin() + count);
        std::vector<char> name(lines[i].size() + 1);
        ProgramNameOf(lines[i].c_str(), name.data());
        if (ours == found.args && name.data() == ToWindowsPath(recorder)) continue;
        ++differences;
        ADD_FAILURE() << "splitter difference, seed " << Seed() + 1 << ": line \"" << Printable(lines[i]) << "\": ours "
                      << ::testing::PrintToString(ours) << ", msvcrt " << ::testing::PrintToString(found.args);
    }
    printf("splitter: %zu of %zu command lines in the budget of %.0f s (seed %u), %d differences\n", answers.size(), lines.size(),
           budget.seconds, Seed() + 1, differences);
}

// A random configuration of the events and a random tail: both launchers
// start the same programs with the same argument vectors.
TEST_F(Differential, LinuxAndWindowsLaunchersStartTheSame) {
    Random r{std::mt19937(Seed() + 2)};
    for (const char *sub : {"/win", "/linux", "/records"}) ASSERT_EQ(mkdir((dir_.path() + sub).c_str(), 0755), 0);
    CopyExecutable(Win64Dir() + "/quillmet.exe", dir_.path() + "/win/quillmet.exe");
    CopyExecutable(Win64Dir() + "/tests/recorder.exe", dir_.path() + "/win/recorder.exe");
    CopyExecutable(QUILLMET_BINARY, dir_.path() + "/linux/quillmet");
    CopyExecutable(RECORDER_BINARY, dir_.path() + "/linux/recorder");
    static const std::vector<std::string> words = {
        "0", AllEventWords()[0], AllEventWords()[1], "1", "20", "0x4", "-1", "ff", "1-2", "1,2", "zz", "10"};
    static const std::vector<std::string> gaps = {" ", "  ", "\t", ""};
    static const std::vector<std::string> args = {"{E}", "{E} a b", "\"{E}\" \"x y\"", "'{E}'", "{E} \\\"q\\\"", "  {E}  "};
    int differences = 0;
    size_t starts = 0;
    const ProbeBudget budget = Budget(60, 10);
    const auto begun = std::chrono::steady_clock::now();
    int run = 0;
    for (; run < static_cast<int>(budget.floor) || SecondsSince(begun) < budget.seconds; ++run) {
        std::string ini;
        for (const std::string &event : EventSections()) {
            if (r.OneIn(3)) continue;
            std::string a = r.Pick(args);
            for (size_t at; (at = a.find("{E}")) != std::string::npos;) a.replace(at, 3, event);
            ini += (r.OneIn(4) ? "[" + event + "]" : " [ " + event + " ] ") + "\nPROCESS={P}\nARGS=" + a + "\n";
        }
        std::vector<std::string> tail;
        for (int i = 1 + r.Below(3); i > 0; --i) tail.push_back(r.Pick(words) + (r.OneIn(3) ? r.Pick(gaps) + r.Pick(words) : ""));
        std::multiset<std::vector<std::string>> started[2];
        for (int windows = 0; windows < 2; ++windows) {
            const std::string home = dir_.path() + (windows ? "/win" : "/linux");
            const std::string program = windows ? ToWindowsPath(home + "/recorder.exe") : home + "/recorder";
            std::string text = ini;
            for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, program);
            WriteFile(home + "/Quillmet.INI", text);
            setenv("QUILLMET_RECORD_DIR", windows ? ToWindowsPath(dir_.path() + "/records").c_str() : (dir_.path() + "/records").c_str(),
                   1);
            if (windows) {
                // The tail exactly as the Linux launcher reads it: its parts
                // joined by single blanks after the program's name.
                std::string line = "\"" + ToWindowsPath(home + "/quillmet.exe") + "\"";
                for (const std::string &part : tail) line += " " + part;
                EXPECT_EQ(WindowsStart(line, dir_.path()).substr(0, 2), "ok") << Printable(line);
                // Wine starts the programs apart from the launcher: wait until
                // none whose command line names this test's folder is left.
                const std::string token = dir_.path().substr(dir_.path().rfind('/') + 1);
                EXPECT_EQ(WaitForRecords(dir_.path() + "/records", started[0].size(), token), "") << "run " << run;
                WaitForProcessesNamed(token);
            } else {
                EXPECT_EQ(RunProgram(home + "/quillmet", tail), 0);
                ReapDescendants();
            }
            for (const Record &rec : ReadRecords(dir_.path() + "/records")) {
                started[windows].insert(std::vector<std::string>(rec.args.begin() + 1, rec.args.end()));
            }
            ClearRecords(dir_.path() + "/records");
        }
        starts += started[1].size();
        if (started[0] == started[1]) continue;
        ++differences;
        ADD_FAILURE() << "launcher difference, seed " << Seed() + 2 << ", run " << run << ": tail " << ::testing::PrintToString(tail)
                      << "\n"
                      << ini << "Linux " << ::testing::PrintToString(started[0]) << "\nWindows " << ::testing::PrintToString(started[1]);
    }
    printf("launcher: %d runs in %.0f s, the budget %.0f s (seed %u), %zu starts, %d differences\n", run, SecondsSince(begun),
           budget.seconds, Seed() + 2, starts, differences);
    EXPECT_GE(starts, static_cast<size_t>(run)) << "too few starts to show anything";
}

}  // namespace
