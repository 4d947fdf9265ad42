// quillmet-check's command line, read apart from how anything is printed:
// the report, the fix driver, the log view and --fire each take the same
// Options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor_files.h"
#include "notify_adapter.h"

enum class Mode { kReport, kDiff, kFix, kFire, kLog };

// One account to judge as: a running monitor (--monitor) or an account by
// name (--user).
struct Judged {
    bool monitor = false;
    std::string name;  // the pid, or the account's name
};

struct Options {
    std::string config;
    std::vector<Judged> judged;       // --monitor and --user, in their order: every account that uses the file
    std::vector<const char *> words;  // the tail, as given
    Mode mode = Mode::kReport;
    std::string fire;
    int waitSeconds = -1;
    int logCount = 20;
    bool json = false;
    bool all = false;
    bool unsafeFixes = false;
    const NotifyAdapter *adapter = nullptr;  // --nut or --smartd: the words are the adapter's
    std::string notifyType;
    std::string notifySource;  // where the adapter's words came from, once read
    std::vector<std::string> notifyWords;
    MonitorFiles files;             // the monitors' own files, for --monitors and the dry runs
    bool machine = false;           // --monitors: every monitor this machine wires to Quillmet
    std::vector<std::string> plan;  // what the machine's wiring decided of whom the run judges as, in words
};

// The usage, for --help and after a usage error.
extern const char kUsage[];

// Returns -1 to go on, or the exit status.
int ParseOptions(int argc, char **argv, Options &options);

// The words as given, one space apart.
std::string Tail(const std::vector<const char *> &words);

// A word as the report shows it: 0x and its hexadecimal digits.
std::string Hex(uint32_t value);

// --nut, --smartd: the adapter's words for the type, from the configuration
// in force, become the words of the report.
void MapNotificationToWords(Options &options);
