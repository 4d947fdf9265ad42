// The options, the usage they are checked against, and the words of a dry
// run. What each mode does is in a file of its own.
#include <cstdio>
#include <cstdlib>

#include "check_options.h"
#include "text_tools.h"

namespace {

const char kVersion[] = "quillmet-check 1.0.0";

// Reads a count up to a day's seconds; false when it is none.
bool ParseCount(const std::string &value, int &count) {
    char *end = nullptr;
    long parsed = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || parsed < 0 || parsed > 86400) return false;
    count = static_cast<int>(parsed);
    return true;
}

bool SetMode(Options &options, Mode mode) {
    if (options.mode != Mode::kReport) return false;
    options.mode = mode;
    return true;
}

// One option and its value; false for a usage error.
bool TakeOption(int argc, char **argv, int &i, Options &options) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--json" || arg == "--all")
        (arg == "--json" ? options.json : options.all) = true;
    else if (arg == "--unsafe-fixes")
        options.unsafeFixes = true;
    else if (arg == "--diff" || arg == "--fix")
        return SetMode(options, arg == "--diff" ? Mode::kDiff : Mode::kFix);
    else if (arg == "--log") {
        if (hasValue && ParseCount(argv[i + 1], options.logCount)) ++i;
        return SetMode(options, Mode::kLog);
    } else if (arg == "--config" && hasValue)
        options.config = argv[++i];
    else if (const NotifyAdapter *adapter = FindAdapter(&NotifyAdapter::option, arg.c_str());
             adapter && hasValue && options.adapter == nullptr) {
        options.adapter = adapter;
        options.notifyType = argv[++i];
    } else if (arg == "--monitors")
        options.machine = true;
    else if ((arg == "--upsmon-conf" || arg == "--upssched-conf" || arg == "--smartd-conf" || arg == "--monit-conf") && hasValue) {
        MonitorFiles &f = options.files;
        (arg == "--upsmon-conf"     ? f.upsmon
         : arg == "--upssched-conf" ? f.upssched
         : arg == "--smartd-conf"   ? f.smartd
                                    : f.monit) = argv[++i];
    } else if ((arg == "--monitor" || arg == "--user") && hasValue)
        options.judged.push_back({arg == "--monitor", argv[++i]});
    else if (arg == "--fire" && hasValue) {
        options.fire = Upper(argv[++i]);
        return SetMode(options, Mode::kFire);
    } else if (arg == "--wait" && hasValue)
        return ParseCount(argv[++i], options.waitSeconds);
    else
        return false;
    return true;
}

}  // namespace

const char kUsage[] =
    "Usage: quillmet-check [--config PATH] [--monitor PID | --user NAME]... [--all] [--json] [ALARM WARNING]\n"
    "       quillmet-check [--config PATH] [--monitor PID | --user NAME] [--unsafe-fixes] --diff | --fix\n"
    "       quillmet-check [--config PATH] [--monitor PID | --user NAME]... [--json] --nut TYPE | --smartd TYPE\n"
    "       quillmet-check [--json] --monitors [--upsmon-conf PATH] [--upssched-conf PATH]\n"
    "                      [--smartd-conf PATH] [--monit-conf PATH]\n"
    "       quillmet-check [--config PATH] --fire EVENT [--wait SECONDS]\n"
    "       quillmet-check [--config PATH] --log [COUNT]\n"
    "\n"
    "Explains the Quillmet.INI that the launcher beside this program reads (or\n"
    "PATH): a table of the events and their verdicts, the details of every\n"
    "configured event, then warnings, each with its line and its fix: lines to\n"
    "write in place of others, a command to run, or advice.\n"
    "  ALARM WARNING   status words, read as the launcher reads its command\n"
    "                  tail: show only the events they set (nothing starts)\n"
    "  --all           details of all seven events, configured or not\n"
    "  --json          the same report as one JSON document\n"
    "  --diff          print every proved edit as a unified diff of the file\n"
    "  --fix           apply them to the file (the old one is kept as .bak),\n"
    "                  then report on the fixed file; edits that change what\n"
    "                  runs (unsafe) wait for --unsafe-fixes\n"
    "  --unsafe-fixes  with --diff or --fix: those edits too\n"
    "  --monitor PID   judge as that running process, the monitor that starts\n"
    "                  quillmet: its account, groups, PATH and folder (Linux);\n"
    "                  a root process with one child of another account (as\n"
    "                  upsmon's) is judged as that child\n"
    "  --user NAME     judge as that account, with the standard folders as\n"
    "                  its PATH, for a monitor that is not running (Linux);\n"
    "                  on Windows an account or SID (SYSTEM is S-1-5-18), whom\n"
    "                  the files' security descriptors let change what runs\n"
    "                  --monitor and --user may be given for each account that\n"
    "                  uses the file: each is judged in turn, and no command is\n"
    "                  offered that would stop another of them\n"
    "  --nut TYPE      show what nut-notify starts for upsmon's NOTIFYTYPE TYPE\n"
    "                  (such as ONBATT): its words, then the events they set,\n"
    "                  what upsmon.conf passes, and once-per's decision\n"
    "  --smartd TYPE   the same for smartd-notify and SMARTD_FAILTYPE TYPE\n"
    "  --monitors      find every monitor configured to start Quillmet (upsmon,\n"
    "                  upssched, smartd, monit) and judge each as its account;\n"
    "                  what root's run on /etc/quillmet/Quillmet.INI does when\n"
    "                  nothing else is asked\n"
    "  --upsmon-conf, --upssched-conf, --smartd-conf, --monit-conf PATH\n"
    "                  the monitors' files (/etc/nut/upsmon.conf,\n"
    "                  /etc/nut/upssched.conf, /etc/smartd.conf,\n"
    "                  /etc/monit/monitrc with the files it includes)\n"
    "  --fire EVENT    start that event's action now, as the launcher would,\n"
    "                  with this terminal as its standard files\n"
    "  --wait SECONDS  with --fire: wait that long and report how it ended\n"
    "  --log [COUNT]   print the last COUNT records of what ran (default 20)\n"
    "  --config PATH   explain another configuration file\n"
    "Exit status: 0 when every configured event would start and nothing is\n"
    "warned about, 1 when there is a problem or a warning, 2 for a usage error.\n"
    "See quillmet-check(1), Quillmet.INI(5) and quillmet(8).\n";

int ParseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            puts(kVersion);
            return 0;
        }
        // Anything else is the tail: "-1" is a word, as the launcher reads it.
        bool option = arg.size() > 2 && arg[0] == '-' && arg[1] == '-';
        if (!option)
            options.words.push_back(argv[i]);
        else if (!TakeOption(argc, argv, i, options))
            return 2;
    }
    const bool report = options.mode == Mode::kReport;
    if (options.waitSeconds >= 0 && options.mode != Mode::kFire) return 2;
    if (!options.words.empty() && !report) return 2;
    if (options.json && !report) return 2;
    if (options.adapter && (!report || !options.words.empty())) return 2;
    if (options.machine && (!report || options.adapter || !options.words.empty() || !options.judged.empty())) return 2;
    return -1;
}

std::string Tail(const std::vector<const char *> &words) {
    std::string tail;
    for (const char *word : words) tail += (tail.empty() ? "" : " ") + std::string(word);
    return tail;
}

std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void MapNotificationToWords(Options &options) {
    MappingSource source = kMappedByDefault;
    const StatusWords words = MapNotification(*options.adapter, options.notifyType.c_str(), &source);
    options.notifySource =
        source == kMappedByFile ? "its entry in [" + std::string(options.adapter->name) + "]" : std::string("its built-in map");
    options.notifyWords = {Hex(words.alarm).substr(2), Hex(words.warning).substr(2)};
    for (const std::string &word : options.notifyWords) options.words.push_back(word.c_str());
}
