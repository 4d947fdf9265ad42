// quillmet-check: explains a Quillmet.INI - what would start for given status
// words, and why an action would not. It decodes, reads, builds, splits and
// starts through the launcher's own code, and sees every line through the
// launcher's own grammar, so it cannot explain the file otherwise than the
// launcher reads it. Every edit it prints was applied and read again first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "action_launch.h"
#include "action_verdict.h"
#include "check_platform.h"
#include "config_file.h"
#include "event_dispatch.h"
#include "event_log.h"
#include "file_check.h"
#include "notify_adapter.h"
#include "fix_proof.h"
#include "monitor_files.h"
#include "platform_process.h"
#include "launcher_types.h"
#include "lint_state.h"
#include "text_tools.h"
#include "warning_codes.h"

namespace {

const char kVersion[] = "quillmet-check 1.0.0";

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
    "                  its PATH, for a monitor that is not running (Linux)\n"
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
    "                  /etc/monit/monitrc with conf.d and conf-enabled)\n"
    "  --fire EVENT    start that event's action now, as the launcher would,\n"
    "                  with this terminal as its standard files\n"
    "  --wait SECONDS  with --fire: wait that long and report how it ended\n"
    "  --log [COUNT]   print the last COUNT records of what ran (default 20)\n"
    "  --config PATH   explain another configuration file\n"
    "Exit status: 0 when every configured event would start and nothing is\n"
    "warned about, 1 when there is a problem or a warning, 2 for a usage error.\n"
    "See quillmet-check(1), Quillmet.INI(5) and quillmet(8).\n";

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
    MonitorFiles files;    // the monitors' own files, for --monitors and the dry runs
    bool machine = false;  // --monitors: every monitor this machine wires to Quillmet
};

struct Style {
    bool colour = false;
    std::string Paint(const std::string &text, const char *code) const {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }
};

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

// Returns -1 to go on, or the exit status.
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

int BitOf(uint32_t mask) {
    int bit = 0;
    while ((mask >> bit) != 1) ++bit;
    return bit;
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

struct Run {
    CheckedFile file;
    bool haveWords = false;
    StatusWords words = {0, 0};
    std::vector<size_t> rows;                  // the table rows shown
    std::map<std::string, RecordFields> last;  // each event's last record in a file log
    bool problem = false;
};

std::map<std::string, RecordFields> LastOfEachEventIn(const LintReport &lint) {
    if (!IsFileLog(lint)) return {};
    return LastOfEachEvent(lint.log.value);
}

// The words as the launcher reads them; a word that cannot be read is warned
// about, as the launcher silently takes it for 0.
void ReadWords(const Options &options, Run &run) {
    if (options.words.empty()) return;
    int read = 0;
    run.haveWords = true;
    run.words = DecodeStatusWordsFromParts(options.words.data(), static_cast<int>(options.words.size()), &read);
    if (read == 2) return;
    const std::string message = "the words \"" + Tail(options.words) + "\" hold " +
                                (read == 0 ? "no hexadecimal word" : "only one hexadecimal word") + ": the launcher reads alarm " +
                                Hex(run.words.alarm) + " and warning " + Hex(run.words.warning) +
                                " (a word it cannot read counts as 0, and so does every word after it)";
    run.file.warnings.insert(run.file.warnings.begin(), MakeWarning(code::kUnreadWords, 0, message, Repair::kAdvice,
                                                                    "the monitor passes two hexadecimal words, such as 20 0"));
}

// A monitor's file as text, when it is a regular file that can be read
// (1 MiB at most); false otherwise.
bool ReadMonitorFile(const std::string &path, std::string &text) {
    std::FILE *file = OpenRegularFile(path);
    if (file == nullptr) return false;
    const long long size = std::min(FileSize(file), 1LL << 20);
    text.assign(static_cast<size_t>(size), '\0');
    const bool read = size == 0 || ReadAt(file, 0, &text[0], text.size());
    fclose(file);
    return read;
}

std::string BaseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// The words upssched.conf passes its CMDSCRIPT, which [nut-notify] may map.
std::vector<std::string> UpsschedNames(const Options &options) {
    std::string text;
    if (!ReadMonitorFile(options.files.upssched, text)) return {};
    const std::vector<MonitorCall> calls = ParseUpssched(text, options.files.upssched);
    return calls.empty() ? std::vector<std::string>() : calls[0].words;
}

// The folder of this program, where the package puts the adapters too.
std::string OwnFolder() {
    char self[4096];
    const unsigned length = PlatformExecutablePath(self, sizeof self);
    const std::string path = length > 0 && length < sizeof self ? std::string(self, length) : "";
    return path.substr(0, path.find_last_of('/'));
}

// Why the judged account would not run the program (a monitor's command
// that is Quillmet's), with the command that mends it; empty when it would.
std::string WhyNotRun(const std::string &program, std::string &fix) {
    if (KindOf(program) != FileKind::kRegular) return program + " does not exist";
    const std::string blocked = AccountBlocked(program, "X", fix);
    if (blocked.empty()) return "";
    return "the account " + AccountName(JudgingAccount()) + " may not run " + program +
           (blocked == RealPath(program) ? "" : ": it may not enter " + blocked);
}

// What the monitor's own file says of the dry run's type: upsmon runs
// NOTIFYCMD only for a type whose NOTIFYFLAG has EXEC; smartd runs only the
// -M exec lines it reads. Returns the adapter the monitor runs, when its
// file names it.
std::string MonitorFileWarnings(const Options &options, std::vector<Warning> &warnings) {
    std::string text, adapter;
    const std::string &type = options.notifyType;
    auto warn = [&warnings](const std::string &message, const std::string &advice) {
        warnings.push_back(MakeWarning(code::kNotPassedToAdapter, 0, message, Repair::kAdvice, advice));
    };
    if (options.adapter == &kNutAdapter && ReadMonitorFile(options.files.upsmon, text)) {
        const UpsmonSettings upsmon = ParseUpsmon(text);
        const std::vector<std::string> words = CommandWords(upsmon.notifyCommand);
        const std::string program = words.empty() ? "" : words[0], where = options.files.upsmon;
        if (program.empty()) {
            warn(where + " sets no NOTIFYCMD: upsmon runs nothing for any notification", "NOTIFYCMD /usr/lib/quillmet/nut-notify");
        } else if (BaseName(program) != kNutAdapter.name) {
            warn(where + " line " + std::to_string(upsmon.notifyLine) + ": NOTIFYCMD runs " + program + ", not nut-notify" +
                     (BaseName(program) == "upssched" ? ": upssched.conf's CMDSCRIPT decides what runs, given a timer's name" : ""),
                 "NOTIFYCMD /usr/lib/quillmet/nut-notify, or CMDSCRIPT /usr/lib/quillmet/nut-notify in upssched.conf");
        } else {
            adapter = program;
        }
        if (!program.empty() && !UpsmonRunsCommandFor(upsmon, type)) {
            const auto flags = upsmon.flags.find(Upper(type));
            warn(where +
                     (flags == upsmon.flags.end() ? " has no NOTIFYFLAG " + Upper(type) + " line (upsmon's default is SYSLOG+WALL)"
                                                  : ": NOTIFYFLAG " + Upper(type) + " is " + flags->second) +
                     ", without EXEC: upsmon never runs NOTIFYCMD for " + Upper(type) + ", so nothing starts",
                 "NOTIFYFLAG " + Upper(type) + " SYSLOG+WALL+EXEC");
        }
    }
    if (options.adapter == &kSmartdAdapter && ReadMonitorFile(options.files.smartd, text)) {
        std::string ignored;
        for (const MonitorCall &call : ParseSmartd(text, options.files.smartd)) {
            if (BaseName(call.command) != kSmartdAdapter.name) continue;
            if (call.ignored.empty()) adapter = call.command;
            if (!call.ignored.empty() && ignored.empty()) ignored = "line " + std::to_string(call.line) + ": " + call.ignored;
        }
        if (adapter.empty()) {
            warn(options.files.smartd + (ignored.empty() ? " runs no smartd-notify (-M exec)" : " " + ignored) +
                     ": smartd never starts Quillmet",
                 "DEVICESCAN -a -m <nomailer> -M exec /usr/lib/quillmet/smartd-notify, as the first DEVICESCAN line");
        }
    }
    return adapter;
}

// --nut, --smartd: a type the monitor never sends; what its own file says;
// the adapter as the judged account would run it. An adapter that would
// not run starts nothing.
void NotificationWarnings(const Options &options, Run &run) {
    std::vector<Warning> &warnings = run.file.warnings;
    const NotifyAdapter &a = *options.adapter;
    bool known = options.notifySource != "its built-in map";
    for (int i = 0; i < a.typeCount && !known; ++i) known = options.notifyType == a.types[i];
    if (!known) {
        std::vector<std::string> types(a.types, a.types + a.typeCount);
        const std::string near = Nearest(options.notifyType, types);
        warnings.push_back(MakeWarning(code::kUnknownDryRunType, 0,
                                       a.typeVariable + std::string("=") + options.notifyType + " is no type the monitor sends" +
                                           (near.empty() ? "" : " (did you mean " + near + "?)") + ", nor a key of [" + a.name + "]",
                                       Repair::kAdvice, "name a type of the monitor's, as " + std::string(a.name) + "(8) lists them"));
    }
    std::string adapter = MonitorFileWarnings(options, warnings), fix;
    // The adapters are Linux programs: on Windows the dry run is of the words alone.
    if (kTarget != Target::kPosix) return;
    if (adapter.empty()) adapter = OwnFolder() + "/" + a.name;
    const std::string why = WhyNotRun(adapter, fix);
    if (why.empty()) return;
    warnings.push_back(
        MakeWarning(code::kAdapterWouldNotStart, 0,
                    "the monitor's " + std::string(a.name) + " would not start: " + why + ", so nothing starts for any notification",
                    fix.empty() ? Repair::kAdvice : Repair::kCommand,
                    fix.empty() ? "install Quillmet's package again, or correct the monitor's command" : fix));
    for (EventReport &r : run.file.events) {
        if (r.verdict != Verdict::kStart) continue;
        r.verdict = Verdict::kNoStart;
        r.problem = std::string(a.name) + " would not start: " + why;
    }
}

Run Check(const std::string &path, const Options &options) {
    Run run;
    run.file = CheckFile(path, false, nullptr, UpsschedNames(options));
    ReadWords(options, run);
    if (options.adapter) NotificationWarnings(options, run);
    for (size_t i = 0; i < run.file.events.size(); ++i) {
        if (run.haveWords && !IsEventSet(kEventTable[i], run.words)) continue;
        run.rows.push_back(i);
        run.problem = run.problem || run.file.events[i].verdict == Verdict::kNoStart;
    }
    run.last = LastOfEachEventIn(run.file.lint);
    return run;
}

int ExitStatus(const Run &run) { return run.problem || !run.file.warnings.empty() ? 1 : 0; }

void PrintAction(const EventReport &r) {
    printf("  command line: [%s]\n  arguments:\n", Visible(r.commandLine).c_str());
    for (const std::string &arg : r.arguments) printf("    [%s]\n", Visible(arg).c_str());
    const std::string &started = JudgingAccount().folder;
    printf("  folder:       %s\n", !r.folder.empty() ? ("[" + Visible(r.folder) + "]").c_str()
                                   : started.empty() ? "(the folder quillmet is started in)"
                                                     : ("[" + Visible(started) + "] (the monitor's folder)").c_str());
}

void PrintDetails(size_t row, const Run &run, const Style &style) {
    const EventRow &e = kEventTable[row];
    const EventReport &r = run.file.events[row];
    auto line = run.file.lint.eventLine.find(e.section);
    printf("%s  (%s word, bit %d, mask 0x%02X)\n", e.section, e.inWarningWord ? "warning" : "alarm", BitOf(e.mask), e.mask);
    printf("  section:      %s\n", line == run.file.lint.eventLine.end() ? "absent" : ("line " + std::to_string(line->second)).c_str());
    printf("  PROCESS:      [%s]\n  WORKFOLDER:   [%s]\n  ARGS:         [%s]\n", Visible(r.action.program).c_str(),
           Visible(r.action.folder).c_str(), Visible(r.action.args).c_str());
    PrintAction(r);
    const char *colour = r.verdict == Verdict::kStart ? "32" : (r.verdict == Verdict::kNoStart ? "31" : "0");
    printf("  verdict:      %s\n", style.Paint(Visible(VerdictText(r)), colour).c_str());
    auto last = run.last.find(e.section);
    if (last != run.last.end()) printf("  last record:  %s\n", DescribeRecord(last->second).c_str());
    printf("\n");
}

std::string Lines(const Edit &e) {
    return e.firstLine == e.lastLine ? "line " + std::to_string(e.firstLine)
                                     : "lines " + std::to_string(e.firstLine) + " to " + std::to_string(e.lastLine);
}

void PrintWarnings(const std::vector<Warning> &warnings, const Style &style) {
    for (const Warning &w : warnings) {
        std::string where = w.line > 0 ? "line " + std::to_string(w.line) + ": " : "";
        printf("%s %s%s\n", style.Paint("warning " + std::string(w.code) + ":", "33").c_str(), where.c_str(), Visible(w.message).c_str());
        if (IsEdit(w.repair) && w.edit.lines.empty()) {
            printf("  delete %s\n", Lines(w.edit).c_str());
        } else if (IsEdit(w.repair)) {
            printf("  write in place of %s%s:\n", Lines(w.edit).c_str(),
                   w.repair == Repair::kKeepingEdit ? "" : " (unsafe: it changes what runs)");
            for (const std::string &line : w.edit.lines) printf("    %s\n", Visible(line).c_str());
        } else if (w.repair == Repair::kCommand) {
            printf("  run:    %s\n", Visible(w.fix).c_str());
        } else if (!w.fix.empty()) {
            printf("  advice: %s\n", Visible(w.fix).c_str());
        }
    }
}

const char *VerdictWord(Verdict v) { return v == Verdict::kStart ? "start" : (v == Verdict::kNoStart ? "no-start" : "unconfigured"); }

std::string ShortVerdict(Verdict v) {
    return v == Verdict::kStart ? "would start" : (v == Verdict::kNoStart ? "would not start" : "not configured");
}

const char *KindWord(const Warning &w) {
    return IsEdit(w.repair) ? "edit" : w.repair == Repair::kCommand ? "command" : w.fix.empty() ? nullptr : "advice";
}

nlohmann::json WarningJson(const Warning &w) {
    nlohmann::json edit = nullptr;
    if (IsEdit(w.repair)) {
        edit = {{"first_line", w.edit.firstLine},
                {"last_line", w.edit.lastLine},
                {"lines", w.edit.lines},
                {"applicability", w.repair == Repair::kKeepingEdit ? "safe" : "unsafe"}};
    }
    const char *kind = KindWord(w);
    return {{"code", w.code},       {"line", w.line > 0 ? nlohmann::json(w.line) : nlohmann::json(nullptr)},
            {"message", w.message}, {"kind", kind ? nlohmann::json(kind) : nlohmann::json(nullptr)},
            {"fix", w.fix},         {"edit", edit}};
}

nlohmann::json LastJson(const Run &run, const std::string &event) {
    auto found = run.last.find(event);
    if (found == run.last.end()) return nullptr;
    const RecordFields &r = found->second;
    nlohmann::json last = {{"time", r.count("time") ? r.at("time") : ""}, {"outcome", r.at("outcome")}};
    // A pid that is no number (a forged or torn line) is shown as the text it is.
    unsigned long long pid = 0;
    if (RecordPid(r, pid))
        last["pid"] = pid;
    else if (r.count("pid"))
        last["pid"] = r.at("pid");
    if (r.count("reason")) last["reason"] = r.at("reason");
    return last;
}

nlohmann::json EventJson(const Run &run, size_t row) {
    const EventReport &r = run.file.events[row];
    const bool configured = r.verdict != Verdict::kUnconfigured;
    auto line = run.file.lint.eventLine.find(r.event);
    return {{"event", r.event},
            {"line", line == run.file.lint.eventLine.end() ? nlohmann::json(nullptr) : nlohmann::json(line->second)},
            {"verdict", VerdictWord(r.verdict)},
            {"program", r.verdict == Verdict::kStart ? r.program : ""},
            {"arguments", configured ? r.arguments : std::vector<std::string>()},
            {"folder", configured ? (r.folder.empty() ? JudgingAccount().folder : r.folder) : ""},
            {"problem", r.problem},
            {"last", LastJson(run, r.event)}};
}

nlohmann::json JsonOf(const Options &options, const Run &run) {
    nlohmann::json events = nlohmann::json::array(), warnings = nlohmann::json::array();
    for (size_t row : run.rows) events.push_back(EventJson(run, row));
    for (const Warning &w : run.file.warnings) warnings.push_back(WarningJson(w));
    nlohmann::json silenced = nlohmann::json::array();
    for (const Warning &w : run.file.silenced) silenced.push_back(WarningJson(w));
    const KeySource &log = run.file.lint.log;
    nlohmann::json document = {
        {"configuration", run.file.path},
        {"file", run.file.real},
        {"log", log.value.empty() ? nlohmann::json(nullptr) : nlohmann::json({{"setting", log.value}, {"line", log.line}})},
        {"events", events},
        {"warnings", warnings},
        {"silenced", silenced}};
    if (run.haveWords) document["words"] = {{"alarm", run.words.alarm}, {"warning", run.words.warning}};
    if (options.adapter) {
        document["notification"] = {{"adapter", options.adapter->name},
                                    {"variable", options.adapter->typeVariable},
                                    {"type", options.notifyType},
                                    {"mapped_by", options.notifySource}};
    }
    const Account &a = JudgingAccount();
    document["monitor"] = {{"pid", a.pid.empty() ? nlohmann::json(nullptr) : nlohmann::json(a.pid)},
                           {"user", a.user},
                           {"uid", a.uid},
                           {"groups", a.groups},
                           {"path", a.path},
                           {"folder", a.folder},
                           {"access", a.kernel ? "kernel" : "modes"},
                           {"note", a.note}};
    return document;
}

void PrintJson(const Options &options, const Run &run) {
    // Bytes that are no UTF-8 (an ANSI file) are replaced rather than fatal.
    puts(JsonOf(options, run).dump(2, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
}

// The warning that says no record line will be written, or null.
const Warning *RecordLost(const CheckedFile &f) {
    for (const std::vector<Warning> *list : {&f.warnings, &f.silenced}) {
        for (const Warning &w : *list) {
            if (strcmp(w.code, code::kLogUnwritable.code) == 0 || strcmp(w.code, code::kSilentSystemLog.code) == 0) return &w;
        }
    }
    return nullptr;
}

void PrintLogSetting(const CheckedFile &f) {
    const std::string &log = f.lint.log.value;
    const Warning *lost = RecordLost(f);
    const std::string none = lost ? std::string(" - nothing will be written there (warning ") + lost->code + ")" : "";
    if (log.empty())
        printf("record:        none (LOG of [Quillmet] is not set)\n");
    else if (log == kSystemLogName)
        printf("record:        the system log (journalctl -t quillmet, or /var/log/syslog with rsyslog)%s\n", none.c_str());
    else
        printf("record:        %s%s\n", Visible(log).c_str(), none.c_str());
}

void PrintReport(const Options &options, const Run &run, const Style &style) {
    const CheckedFile &f = run.file;
    printf("configuration: %s\n", f.path.empty() ? "(none: the path beside this program is too long)" : Visible(f.path).c_str());
    if (f.real != f.path) printf("file:          %s\n", Visible(f.real).c_str());
    PrintLogSetting(f);
    printf("judged as:     %s\n", Visible(JudgedAs()).c_str());
    printf("access:        %s\n", Visible(JudgingAccount().access).c_str());
    if (!JudgingAccount().note.empty()) printf("note:          %s\n", Visible(JudgingAccount().note).c_str());
    if (options.adapter) {
        printf("notification:  %s=%s, which %s maps by %s\n", options.adapter->typeVariable, Visible(options.notifyType).c_str(),
               options.adapter->name, options.notifySource.c_str());
    }
    if (run.haveWords) {
        printf("status words:  alarm %s warning %s, read from \"%s\"\n", Hex(run.words.alarm).c_str(), Hex(run.words.warning).c_str(),
               Visible(Tail(options.words)).c_str());
    }
    printf("\n");
    if (run.rows.empty()) printf("no event is set in these words: nothing would start\n\n");
    for (size_t row : run.rows) {
        const EventReport &r = f.events[row];
        const long long due = r.wrapped.empty() ? 0 : OncePerDueAt(r, static_cast<long long>(time(nullptr)));
        printf("%-15s %-17s %s%s\n", r.event.c_str(), ShortVerdict(r.verdict).c_str(),
               r.verdict == Verdict::kStart ? Visible(r.program).c_str() : "",
               r.verdict == Verdict::kStart && due != 0 ? " (once-per would skip it: see below)" : "");
    }
    if (!run.rows.empty()) printf("\n");
    for (size_t row : run.rows) {
        if (options.all || f.events[row].verdict != Verdict::kUnconfigured) PrintDetails(row, run, style);
    }
    PrintWarnings(f.warnings, style);
    for (const Warning &w : f.silenced) {
        printf("silenced %s:%s (an ignore comment)\n", w.code, w.line > 0 ? (" line " + std::to_string(w.line)).c_str() : "");
    }
    if (!f.silenced.empty()) printf("%zu warning%s silenced by ignore comments\n", f.silenced.size(), f.silenced.size() == 1 ? "" : "s");
}

int Report(const std::string &path, const Options &options, const Style &style) {
    const Run run = Check(path, options);
    if (options.json)
        PrintJson(options, run);
    else
        PrintReport(options, run, style);
    return ExitStatus(run);
}

// Applies f's edits, judges the fixed text again and applies what is then
// proved, until nothing is left or ten passes are done; f becomes the last
// text's check. Returns the passes, and counts the edits in applied.
int FixToFixedPoint(const std::string &path, const Options &options, CheckedFile &f, size_t &applied) {
    int passes = 0;
    for (; passes < 10 && !f.apply.empty() && !f.wide; ++passes) {
        applied += f.apply.size();
        const std::string fixed = ApplyEdits(f.text, f.apply);
        f = CheckFile(path, options.unsafeFixes, &fixed, UpsschedNames(options));
    }
    return passes;
}

// The change from text to fixed as one edit: the lines between what they
// begin and end with alike.
Edit WholeChange(const std::string &text, const std::string &fixed) {
    const TextLines a = SplitLines(text), b = SplitLines(fixed);
    size_t head = 0, tail = 0;
    while (head < a.lines.size() && head < b.lines.size() && a.lines[head] == b.lines[head] && a.endings[head] == b.endings[head]) ++head;
    while (tail + head < a.lines.size() && tail + head < b.lines.size() &&
           a.lines[a.lines.size() - 1 - tail] == b.lines[b.lines.size() - 1 - tail] &&
           a.endings[a.lines.size() - 1 - tail] == b.endings[b.lines.size() - 1 - tail]) {
        ++tail;
    }
    // An edit replaces one line at least: a pure insertion takes a line along.
    if (head + tail >= a.lines.size()) (head > 0 ? head : tail) -= 1;
    Edit e;
    e.firstLine = static_cast<int>(head) + 1;
    e.lastLine = static_cast<int>(a.lines.size() - tail);
    e.lines.assign(b.lines.begin() + static_cast<long>(head), b.lines.end() - static_cast<long>(tail));
    return e;
}

// --diff: the proved edits as a diff; 1 when there are any, as diff(1).
// With edits that later passes of --fix apply, the diff is of the whole
// change, so that patch(1) gives what --fix writes.
int Diff(const std::string &path, const Options &options) {
    CheckedFile f = CheckFile(path, options.unsafeFixes, nullptr, UpsschedNames(options));
    if (f.apply.empty()) return 0;
    const std::string text = f.text;
    std::vector<Edit> edits = f.apply;
    size_t applied = 0;
    if (FixToFixedPoint(path, options, f, applied) > 1) edits = {WholeChange(text, f.text)};
    const std::string diff = UnifiedDiff(f.real, text, edits);
    // patch(1) needs the file's own bytes, CRs too; a terminal gets none of
    // its control bytes.
    if (!StandardOutputIsTerminal()) fputs(diff.c_str(), stdout);
    for (size_t at = 0; StandardOutputIsTerminal() && at < diff.size();) {
        const size_t end = diff.find('\n', at);
        printf("%s\n", Visible(diff.substr(at, end - at)).c_str());
        at = end + 1;
    }
    return 1;
}

// The proved edits --fix did not apply, and why.
void PrintLeft(const CheckedFile &f, const Options &options) {
    for (const Warning &w : f.left) {
        const Edit &e = w.edit;
        if (w.repair != Repair::kKeepingEdit && !options.unsafeFixes)
            printf("left: the edit of %s changes what runs; apply it with --unsafe-fixes\n", Lines(e).c_str());
        else
            printf("left for the next run: the edit of %s, which overlaps another or does not hold with them\n", Lines(e).c_str());
    }
}

// --fix: the proved edits written to the file itself, then the report. The
// file is read, fixed and replaced under a lock, and only if it is still the
// version read. Edits that overlapping ones held back are judged again on
// the fixed text and applied in further passes, until none is left (ten at
// most), and written once.
int FixFile(const std::string &path, const Options &options, const Style &style) {
    std::string why;
    intptr_t lock = -1;
    if (KindOf(path) == FileKind::kRegular && !LockForFix(RealPath(path), lock, why)) {
        fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
        return 1;
    }
    CheckedFile f = CheckFile(path, options.unsafeFixes, nullptr, UpsschedNames(options));
    const std::string original = f.text;
    size_t applied = 0;
    const int passes = FixToFixedPoint(path, options, f, applied);
    if (applied == 0) {
        if (f.wide)
            printf("%s is UTF-16: save it as ANSI or UTF-8 first, then run --fix again\n", Visible(f.real).c_str());
        else
            printf("no edit to apply to %s\n", Visible(f.real).c_str());
        PrintLeft(f, options);
        printf("\n");
    } else {
        const bool replaced = ReplaceFileKeepingBackup(f.real, lock, original, f.text, f.real + ".bak", why);
        UnlockForFix(lock);
        lock = -1;
        if (!replaced) {
            fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
            return 1;
        }
        printf("fixed %s: %zu edit%s applied in %d pass%s; the previous version is %s.bak\n", Visible(f.real).c_str(), applied,
               applied == 1 ? "" : "s", passes, passes == 1 ? "" : "es", Visible(f.real).c_str());
        PrintLeft(f, options);
        printf("\n");
    }
    if (lock != -1) UnlockForFix(lock);
    return Report(path, options, style);
}

// --log with LOG=syslog. Any local user can send a line tagged quillmet: from
// the journal, only the entries whose trusted fields say the launcher beside
// the configuration wrote them, as root or the monitor's account; from a
// syslog file, which keeps no such fields, the lines with a warning.
int PrintSystemLog(const std::string &path, const Options &options) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const LauncherIdentity launcher = {RealPath(folder + "/quillmet"), JudgingAccount().uid};
    std::string entries, tagged;
    if (ReadJournal("_EXE=" + launcher.exe, 1000, entries)) {
        size_t forged = 0;
        const std::vector<RecordFields> records = TrustedJournalRecords(entries, launcher, static_cast<size_t>(options.logCount), forged);
        printf("the records in the journal that %s wrote as root or uid %u:\n", Visible(launcher.exe).c_str(), launcher.uid);
        if (records.empty()) printf("none yet\n");
        for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
        if (ReadJournal("SYSLOG_IDENTIFIER=quillmet", 1000, tagged)) TrustedJournalRecords(tagged, launcher, 0, forged);
        if (forged > 0) {
            printf(
                "not shown: %zu of the last entries tagged quillmet, written by other programs or accounts "
                "(anyone may send such a line, e.g. with logger -t quillmet)\n",
                forged);
        }
        return 0;
    }
    printf(
        "the records go to the system log, and there is no journal here to tell the launcher's own; where "
        "rsyslog keeps it, in /var/log/syslog. These lines are not authenticated: any local user can write a line "
        "tagged quillmet (logger -t quillmet), so a line below may be forged:\n");
    for (const RecordFields &record : LastSystemLogRecords("/var/log/syslog", static_cast<size_t>(options.logCount))) {
        printf("%s\n", DescribeRecord(record).c_str());
    }
    return 0;
}

// --log: the last records of what ran, or where to find them.
int PrintLog(const std::string &path, const Options &options) {
    const CheckedFile f = CheckFile(path);
    const std::string &log = f.lint.log.value;
    if (log.empty()) {
        printf("no record is kept: LOG of [Quillmet] is not set in %s\n", Visible(path).c_str());
        return 1;
    }
    if (log == kSystemLogName) return PrintSystemLog(path, options);
    const std::string notOwn = WhyNotTheLaunchersLog(log);
    if (!notOwn.empty()) {
        printf("%s is not the launcher's record, which it would never write there: %s\n", Visible(log).c_str(), Visible(notOwn).c_str());
        return 1;
    }
    const std::vector<RecordFields> records = LastRecords(log, static_cast<size_t>(options.logCount));
    if (records.empty()) printf("no record in %s yet\n", Visible(log).c_str());
    for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
    // No log file at all is a problem to say, not a quiet success.
    return KindOf(log) == FileKind::kRegular ? 0 : 1;
}

// Takes the account of who as the one the checks judge as; a root monitor
// whose child of another account starts quillmet (upsmon) is judged as
// that child, and note says so. False with why when it cannot be had.
bool Adopt(const Judged &who, std::string &note, std::string &why) {
    if (!who.monitor) return AdoptUser(who.name, why);
    const std::string child = ChildOfAnotherAccount(who.name);
    note = child.empty() ? ""
                         : "process " + who.name + " runs as root and its child process " + child +
                               " as another account, which starts quillmet (as upsmon's child runs NOTIFYCMD): judged as that child";
    return AdoptMonitor(child.empty() ? who.name : child, why);
}

// The places the judged account must write: its LOG (or LOG's folder before
// the first line) and once-per's stamp folders, each with what it is. rows:
// the events a monitor's wiring can set, when known; another event's stamp
// is never this account's to write.
std::map<std::string, std::string> WritePlaces(const CheckedFile &f, const std::vector<size_t> *rows = nullptr) {
    std::map<std::string, std::string> places;
    if (IsFileLog(f.lint) && f.lint.log.value[0] == '/') {
        const std::string &log = f.lint.log.value;
        places[KindOf(log) == FileKind::kRegular ? log : log.substr(0, std::max<size_t>(log.rfind('/'), 1))] = "LOG";
    }
    for (size_t i = 0; i < f.events.size(); ++i) {
        const std::string &stamp = f.events[i].stamp;
        if (rows && std::find(rows->begin(), rows->end(), i) == rows->end()) continue;
        if (!stamp.empty()) places[stamp.substr(0, std::max<size_t>(stamp.rfind('/'), 1))] = "stamp";
    }
    return places;
}

// One account's judgement of the file, kept to be printed as that account.
struct Judgement {
    Judged who;
    std::string note;  // a root monitor judged as its child
    Account account;
    std::map<std::string, std::string> writes;
    Run run;
};

std::string Who(const Judgement &j) {
    return j.account.pid.empty() ? "the account " + AccountName(j.account) : "the monitor (process " + j.account.pid + ")";
}

// What serves every account where a command for one would stop another.
std::string WhatServesAll(const std::string &kind) {
    if (kind == "LOG") {
        return "set LOG=syslog, which every account may write, or give the accounts that write the LOG a group of their own with no "
               "one else in it";
    }
    if (kind == "stamp") {
        return "give each account a stamp folder of its own (mkdir -m 0700 /var/lib/quillmet/ACCOUNT, then chown ACCOUNT it) and "
               "let one account alone trigger each event that runs through once-per";
    }
    return "give the accounts a group of their own with no one else in it (chgrp), and the access they need through it";
}

// A command offered for one account that takes what another judged account
// holds and needs becomes advice that says what serves all.
void KeepOthersAccess(std::vector<Judgement> &all) {
    for (Judgement &mine : all) {
        for (Warning &w : mine.run.file.warnings) {
            for (const Judgement &other : all) {
                // The same account's needs are judged in its own report.
                if (w.repair != Repair::kCommand || other.account.uid == mine.account.uid) continue;
                std::vector<std::string> writes;
                for (const auto &[place, kind] : other.writes) writes.push_back(place);
                std::string lost;
                const std::string place = CommandTakesAway(w.fix, other.account, writes, lost);
                if (place.empty()) continue;
                const auto kind = other.writes.find(place);
                const std::string verb = lost == "write"        ? "writes"
                                         : lost == "read"       ? "reads"
                                         : lost == "ownership"  ? "needs root or itself as the owner of"
                                         : lost == "sole write" ? "must be the only account to write"
                                                                : "runs or enters";
                w.repair = Repair::kAdvice;
                w.fix = "do not take the " + lost + " away: " + Who(other) + " " + verb + " " + place + " as " +
                        AccountName(other.account) + ", and " + w.fix + " would stop it; " +
                        WhatServesAll(kind == other.writes.end() ? "" : kind->second);
            }
        }
    }
}

struct Wiring;
std::vector<Wiring> FindWirings(const MonitorFiles &files);
std::vector<Warning> AcrossTheAccounts(const std::string &path, const Options &options, const std::vector<Judgement> &all);

// Every account that uses the file judged in turn, one report each, with
// no command that stops another of them; the exit status is the worst.
int ReportForEachAccount(const std::string &path, const Options &options, const Style &style) {
    std::vector<Judgement> all;
    std::string why;
    for (const Judged &who : options.judged) {
        Judgement j;
        j.who = who;
        if (!Adopt(who, j.note, why)) {
            fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
            return 2;
        }
        j.run = Check(path, options);
        j.account = JudgingAccount();
        j.writes = WritePlaces(j.run.file);
        all.push_back(j);
    }
    KeepOthersAccess(all);
    const std::vector<Warning> across = all.size() > 1 ? AcrossTheAccounts(path, options, all) : std::vector<Warning>();
    nlohmann::json reports = nlohmann::json::array();
    int status = across.empty() ? 0 : 1;
    for (const Judgement &j : all) {
        // Printed as that account: its PATH and folder are part of the report.
        std::string note;
        if (all.size() > 1) Adopt(j.who, note, why);
        if (options.json) {
            nlohmann::json report = JsonOf(options, j.run);
            if (!j.note.empty()) report["monitor"]["judged_as_child"] = j.note;
            reports.push_back(report);
        } else {
            if (!j.note.empty()) printf("monitor:       %s\n", Visible(j.note).c_str());
            PrintReport(options, j.run, style);
            if (all.size() > 1) printf("\n");
        }
        status = std::max(status, ExitStatus(j.run));
    }
    if (!options.json && !across.empty()) {
        printf("across the accounts:\n");
        PrintWarnings(across, style);
    }
    if (options.json && !across.empty()) {
        nlohmann::json warnings = nlohmann::json::array();
        for (const Warning &w : across) warnings.push_back(WarningJson(w));
        reports.push_back({{"across", warnings}});
    }
    if (options.json) puts((all.size() > 1 ? reports : reports[0]).dump(2, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
    return status;
}

// One call of Quillmet's programs that a monitor's file on this machine
// makes, and what it is judged as.
struct Wiring {
    MonitorCall call;
    std::string program;              // the command's first word
    std::string account;              // the monitor's account, which runs it
    std::string configuration;        // the Quillmet.INI of the launcher beside the program
    std::vector<std::string> passes;  // upsmon: the types it runs NOTIFYCMD for
    std::set<std::string> events;     // the events it can set; empty: not known
    bool eventsKnown = false;
};

// The events an adapter's types set, mapped by the configuration in force.
std::set<std::string> EventsOf(const NotifyAdapter &adapter, const std::vector<std::string> &types) {
    std::set<std::string> events;
    for (const std::string &type : types) {
        const StatusWords words = MapNotification(adapter, type.c_str());
        for (const EventRow &row : kEventTable) {
            if (IsEventSet(row, words)) events.insert(row.section);
        }
    }
    return events;
}

// The events a wiring can set, as the configuration beside it maps them.
void KnowEvents(Wiring &w) {
    UseConfigPath(w.configuration.c_str());
    const std::string name = BaseName(w.program);
    w.eventsKnown = true;
    if (name == kNutAdapter.name) {
        w.events = EventsOf(kNutAdapter, w.call.monitor == "upssched" ? w.call.words : w.passes);
    } else if (name == kSmartdAdapter.name) {
        w.events =
            EventsOf(kSmartdAdapter, std::vector<std::string>(kSmartdAdapter.types, kSmartdAdapter.types + kSmartdAdapter.typeCount));
        for (const EventRow &row : kEventTable) {
            if (IsEventSet(row, kSmartdAdapter.otherwise)) w.events.insert(row.section);
        }
    } else if (name == "quillmet") {
        std::vector<const char *> parts;
        for (const std::string &word : w.call.words) parts.push_back(word.c_str());
        const StatusWords words = DecodeStatusWordsFromParts(parts.data(), static_cast<int>(parts.size()));
        for (const EventRow &row : kEventTable) {
            if (IsEventSet(row, words)) w.events.insert(row.section);
        }
    } else {
        w.eventsKnown = false;
    }
}

// Every call of Quillmet's programs that the monitors' files on this machine
// make: upsmon's NOTIFYCMD (or upssched's CMDSCRIPT behind it), smartd's
// -M exec lines, monit's exec actions.
std::vector<Wiring> FindWirings(const MonitorFiles &files) {
    std::vector<MonitorCall> calls;
    std::string text, upsmonAccount = "nut";
    std::vector<std::string> passes;
    if (ReadMonitorFile(files.upsmon, text)) {
        const UpsmonSettings upsmon = ParseUpsmon(text);
        if (!upsmon.runAsUser.empty()) upsmonAccount = upsmon.runAsUser;
        for (const auto &[type, flags] : upsmon.flags) {
            if (UpsmonRunsCommandFor(upsmon, type)) passes.push_back(type);
        }
        MonitorCall call;
        call.monitor = "upsmon", call.file = files.upsmon, call.line = upsmon.notifyLine, call.command = upsmon.notifyCommand;
        call.account = upsmonAccount;
        if (!call.command.empty()) calls.push_back(call);
        if (!call.command.empty() && BaseName(CommandWords(call.command)[0]) == "upssched" && ReadMonitorFile(files.upssched, text)) {
            for (MonitorCall c : ParseUpssched(text, files.upssched)) calls.push_back((c.account = upsmonAccount, c));
        }
    }
    if (ReadMonitorFile(files.smartd, text)) {
        for (const MonitorCall &c : ParseSmartd(text, files.smartd)) calls.push_back(c);
    }
    // Debian's monitrc includes conf.d/* and conf-enabled/* beside it.
    std::vector<std::string> rcFiles = {files.monit};
    for (const char *folder : {"conf.d", "conf-enabled"}) {
        std::error_code error;
        const std::string included = files.monit.substr(0, files.monit.find_last_of('/') + 1) + folder;
        for (const auto &entry : std::filesystem::directory_iterator(included, error)) rcFiles.push_back(entry.path().string());
    }
    std::sort(rcFiles.begin() + 1, rcFiles.end());
    for (const std::string &rc : rcFiles) {
        if (!ReadMonitorFile(rc, text)) continue;
        for (MonitorCall c : ParseMonit(text, rc)) calls.push_back((c.account = c.account.empty() ? OwnerOf(rc) : c.account, c));
    }
    std::vector<Wiring> wirings;
    for (const MonitorCall &call : calls) {
        const std::vector<std::string> words = CommandWords(call.command);
        if (words.empty() || !IsQuillmetProgram(words[0])) continue;
        Wiring w;
        w.call = call, w.program = words[0], w.account = call.account;
        if (call.monitor == "upsmon") w.passes = passes;
        const std::string real = RealPath(w.program);
        w.configuration = real.substr(0, real.find_last_of('/') + 1) + "Quillmet.INI";
        KnowEvents(w);
        wirings.push_back(w);
    }
    return wirings;
}

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Keeps to what the wiring can start: the events it never sets are left
// out of its table, and so are the warnings about their lines.
void KeepToItsEvents(const Wiring &w, Run &run) {
    if (!w.eventsKnown) return;
    std::set<int> theirs;
    std::vector<size_t> rows;
    run.problem = false;
    for (size_t i = 0; i < run.file.events.size(); ++i) {
        const std::string event = kEventTable[i].section;
        if (w.events.count(event)) {
            rows.push_back(i);
            run.problem = run.problem || run.file.events[i].verdict == Verdict::kNoStart;
            continue;
        }
        if (run.file.lint.eventLine.count(event)) theirs.insert(run.file.lint.eventLine.at(event));
        for (const auto &[key, source] : run.file.lint.keys[event]) theirs.insert(source.line);
    }
    run.rows = rows;
    std::vector<Warning> kept;
    for (const Warning &warning : run.file.warnings) {
        if (!theirs.count(warning.line)) kept.push_back(warning);
    }
    run.file.warnings = kept;
}

// The wiring's own warnings: a call the monitor never makes, a program of
// Quillmet's its account cannot run.
void WiringWarnings(const Wiring &w, Run &run) {
    auto warn = [&run](const WarningCode &kind, const std::string &message, Repair offered, const std::string &fix) {
        run.file.warnings.insert(run.file.warnings.begin(), MakeWarning(kind, 0, message, offered, fix));
    };
    std::string fix;
    const std::string why = WhyNotRun(w.program, fix);
    if (!why.empty()) {
        warn(code::kAdapterWouldNotStart,
             w.call.file + " line " + std::to_string(w.call.line) + ": " + w.call.monitor + " would run " + w.program +
                 ", which would not start: " + why + ", so nothing starts",
             fix.empty() ? Repair::kAdvice : Repair::kCommand, fix.empty() ? "install Quillmet's package again" : fix);
        for (size_t row : run.rows) run.file.events[row].verdict = Verdict::kNoStart, run.problem = true;
    }
    if (!w.call.ignored.empty()) {
        warn(code::kNotPassedToAdapter, w.call.file + " line " + std::to_string(w.call.line) + ": " + w.call.ignored, Repair::kAdvice,
             "make the line that runs " + w.program + " smartd's first DEVICESCAN line");
    }
    if (w.call.monitor == "upsmon" && w.passes.empty()) {
        warn(code::kNotPassedToAdapter, w.call.file + ": no NOTIFYFLAG has EXEC, so upsmon never runs NOTIFYCMD", Repair::kAdvice,
             "NOTIFYFLAG ONBATT SYSLOG+WALL+EXEC, and so for every type that should start an action");
    }
}

// Who can set which events of a configuration: an account, and the events
// (all, when its monitor's files do not tell).
struct Trigger {
    std::string account;
    std::string configuration;
    bool all = true;
    std::set<std::string> events;
    const Run *run = nullptr;
};

// An event run through once-per that monitors of two accounts can set:
// each account keeps a stamp of its own, so the action runs once for each.
std::vector<Warning> OncePerAcrossAccounts(const std::vector<Trigger> &triggers) {
    std::vector<Warning> warnings;
    for (size_t row = 0; row < kEventCount; ++row) {
        const std::string event = kEventTable[row].section;
        std::map<std::string, std::set<std::string>> accounts;  // configuration, the accounts that set the event
        for (const Trigger &t : triggers) {
            const EventReport &r = t.run->file.events[row];
            if (r.stamp.empty() || (!t.all && !t.events.count(event))) continue;
            accounts[t.configuration].insert(t.account);
        }
        for (const auto &[configuration, names] : accounts) {
            if (names.size() < 2) continue;
            std::vector<std::string> list(names.begin(), names.end());
            warnings.push_back(MakeWarning(
                code::kOncePerAcrossAccounts, 0,
                configuration + ": " + event + " runs through once-per, and monitors of " + std::to_string(list.size()) +
                    " accounts can set it (" + Joined(list) +
                    "): once-per keeps its interval per account, so its action runs once for each",
                Repair::kAdvice,
                "let one account alone set " + event + ": map the others' types to another event in [nut-notify] or [smartd-notify]"));
        }
    }
    return warnings;
}

// --monitors: every wiring of this machine judged as its monitor's account,
// in one report; no command offered for one stops another; the exit status
// is the worst.
int ReportMachine(const Options &options, const Style &style) {
    const std::vector<Wiring> found = FindWirings(options.files);
    std::vector<Wiring> wirings;  // those whose account there is, one for each judgement
    if (found.empty()) {
        printf("no monitor here is configured to start Quillmet (looked in %s, %s, %s, %s and its conf.d and conf-enabled)\n",
               options.files.upsmon.c_str(), options.files.upssched.c_str(), options.files.smartd.c_str(), options.files.monit.c_str());
        return 1;
    }
    std::vector<Judgement> all;
    std::string why, note;
    int status = 0;
    for (const Wiring &w : found) {
        Judgement j;
        j.who = {false, w.account};
        if (!AdoptUser(w.account, why)) {
            printf("monitor:       %s, %s line %d: %s (it starts nothing)\n\n", w.call.monitor.c_str(), Visible(w.call.file).c_str(),
                   w.call.line, Visible(why).c_str());
            status = 1;
            continue;
        }
        wirings.push_back(w);
        UseConfigPath(w.configuration.c_str());
        j.run = Check(w.configuration, options);
        KeepToItsEvents(w, j.run);
        WiringWarnings(w, j.run);
        j.account = JudgingAccount();
        j.writes = WritePlaces(j.run.file, w.eventsKnown ? &j.run.rows : nullptr);
        all.push_back(j);
    }
    KeepOthersAccess(all);
    std::vector<Trigger> triggers;
    for (size_t i = 0; i < all.size(); ++i) {
        triggers.push_back({wirings[i].account, wirings[i].configuration, !wirings[i].eventsKnown, wirings[i].events, &all[i].run});
    }
    const std::vector<Warning> across = OncePerAcrossAccounts(triggers);
    nlohmann::json reports = nlohmann::json::array();
    for (size_t i = 0; i < all.size(); ++i) {
        const Wiring &w = wirings[i];
        AdoptUser(w.account, why);
        UseConfigPath(w.configuration.c_str());
        status = std::max(status, ExitStatus(all[i].run));
        if (options.json) {
            nlohmann::json report = JsonOf(options, all[i].run);
            report["wiring"] = {{"monitor", w.call.monitor}, {"file", w.call.file},  {"line", w.call.line},
                                {"command", w.call.command}, {"account", w.account}, {"running", ProcessRunning(w.call.monitor)}};
            if (w.eventsKnown) report["wiring"]["sets"] = std::vector<std::string>(w.events.begin(), w.events.end());
            reports.push_back(report);
            continue;
        }
        printf("monitor:       %s (%s), %s line %d: %s, as %s\n", w.call.monitor.c_str(),
               ProcessRunning(w.call.monitor) ? "running" : "not running", Visible(w.call.file).c_str(), w.call.line,
               Visible(w.call.command).c_str(), Visible(w.account).c_str());
        if (w.call.monitor == "upsmon") printf("passes:        %s\n", w.passes.empty() ? "(no type)" : Visible(Joined(w.passes)).c_str());
        if (w.call.monitor == "upssched")
            printf("timers:        %s\n", w.call.words.empty() ? "(none)" : Visible(Joined(w.call.words)).c_str());
        if (w.eventsKnown)
            printf("sets:          %s\n", w.events.empty() ? "no event" : Joined({w.events.begin(), w.events.end()}).c_str());
        PrintReport(options, all[i].run, style);
        printf("\n");
    }
    if (!across.empty()) status = std::max(status, 1);
    if (options.json) {
        nlohmann::json warnings = nlohmann::json::array();
        for (const Warning &w : across) warnings.push_back(WarningJson(w));
        const nlohmann::json document = {{"monitors", reports}, {"across", warnings}};
        puts(document.dump(2, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
    } else if (!across.empty()) {
        printf("across the monitors:\n");
        PrintWarnings(across, style);
    }
    return status;
}

// Several accounts judged: the events each can set, by its monitor's files
// when the monitor (by its program's name) is wired there, else all of
// them; an event run through once-per that two accounts can set is said.
std::vector<Warning> AcrossTheAccounts(const std::string &path, const Options &options, const std::vector<Judgement> &all) {
    const std::vector<Wiring> wirings = FindWirings(options.files);
    UseConfigPath(path.c_str());
    std::vector<Trigger> triggers;
    for (const Judgement &j : all) {
        Trigger t = {AccountName(j.account), RealPath(path), true, {}, &j.run};
        const std::string name = j.who.monitor ? ProcessName(j.who.name) : "";
        for (const Wiring &w : wirings) {
            const bool his = w.call.monitor == name || (name == "upsmon" && w.call.monitor == "upssched");
            if (!his || RealPath(w.configuration) != t.configuration || !w.eventsKnown) continue;
            t.all = false;
            t.events.insert(w.events.begin(), w.events.end());
        }
        triggers.push_back(t);
    }
    return OncePerAcrossAccounts(triggers);
}

const EventRow *FindEvent(const std::string &name) {
    for (const EventRow &row : kEventTable) {
        if (name == row.section) return &row;
    }
    return nullptr;
}

int UnknownEvent(const std::string &name) {
    const std::string near = Nearest(name, EventNames());
    fprintf(stderr, "quillmet-check: no event %s%s\n", Visible(name).c_str(),
            near.empty() ? "" : (" (did you mean " + near + "?)").c_str());
    return 2;
}

int Wait(const std::string &event, const StartOutcome &outcome, int seconds) {
    fflush(stdout);
    int status = 0;
    int ended = WaitForProcess(outcome.processId, static_cast<unsigned>(seconds), status);
    if (ended == 1) {
        printf("%s: ended with exit status %d\n", event.c_str(), status);
        return status == 0 ? 0 : 1;
    }
    printf("%s: %s\n", event.c_str(),
           ended == 0 ? ("still running after " + std::to_string(seconds) + " seconds").c_str() : "cannot be waited for");
    return ended == 0 ? 0 : 1;
}

int Fire(const Options &options, const Style &style) {
    const EventRow *row = FindEvent(options.fire);
    if (row == nullptr) return UnknownEvent(options.fire);
    EventReport r = JudgeEvent(row->section);
    printf("%s\n", row->section);
    PrintAction(r);
    if (r.verdict == Verdict::kUnconfigured) {
        printf("%s: %s\n", row->section, style.Paint(Visible(VerdictText(r)), "31").c_str());
        return 1;
    }
    StartOutcome outcome = {0, 0};
    // As the launcher tells an action, for a call that set this event alone.
    SetActionEnvironment(row->section, row->inWarningWord ? 0 : row->mask, row->inWarningWord ? row->mask : 0);
    fflush(stdout);  // the program shares this terminal from here on
    if (!StartAction(r.action, true, &outcome)) {
        std::string why = r.problem.empty() ? ErrorText(outcome.error) : r.problem;
        printf("%s: %s: %s\n", row->section, style.Paint("could not start", "31").c_str(), Visible(why).c_str());
        return 1;
    }
    printf("%s: %s, process id %lu\n", row->section, style.Paint("started", "32").c_str(), outcome.processId);
    return options.waitSeconds < 0 ? 0 : Wait(row->section, outcome, options.waitSeconds);
}

// --nut, --smartd: the adapter's words for the type, from the configuration
// in force, become the words of the report.
void MapNotificationToWords(Options &options) {
    MappingSource source = kMappedByDefault;
    const StatusWords words = MapNotification(*options.adapter, options.notifyType.c_str(), &source);
    options.notifySource =
        source == kMappedByFile ? "its entry in [" + std::string(options.adapter->name) + "]" : std::string("its built-in map");
    options.notifyWords = {Hex(words.alarm).substr(2), Hex(words.warning).substr(2)};
    for (const std::string &word : options.notifyWords) options.words.push_back(word.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    int parsed = ParseOptions(argc, argv, options);
    if (parsed == 2) fputs(kUsage, stderr);
    if (parsed >= 0) return parsed;
    Style style;
    style.colour = !options.json && StandardOutputIsTerminal();
    // The configuration's place first: a monitor's folder must not move it.
    if (options.config.empty())
        BuildConfigPath();
    else
        UseConfigPath((options.config[0] == '/' ? options.config : RealPath(options.config)).c_str());
    const std::string path = ConfigPath()[0] ? ConfigPath() : options.config;
    if (options.adapter) MapNotificationToWords(options);
    std::string why, note;
    // Without a monitor to go by, programs are found as a monitor with the
    // standard folders finds them, not as this shell does.
    if (options.judged.empty()) UseStandardPath();
    // root's plain run on the installed configuration looks at the whole machine.
    const bool plain = options.config.empty() && options.judged.empty() && options.words.empty() && !options.adapter &&
                       options.mode == Mode::kReport && !options.json;
    if (plain && JudgingAccount().uid == 0 && RealPath(path) == "/etc/quillmet/Quillmet.INI") {
        options.machine = !FindWirings(options.files).empty();
        UseConfigPath(path.c_str());
    }
    if (options.machine) return ReportMachine(options, style);
    if (options.mode == Mode::kReport && !options.judged.empty()) return ReportForEachAccount(path, options, style);
    if (options.judged.size() > 1) return 2;
    if (!options.judged.empty() && !Adopt(options.judged[0], note, why)) {
        fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
        return 2;
    }
    if (!note.empty()) printf("monitor:       %s\n", Visible(note).c_str());
    switch (options.mode) {
        case Mode::kFire:
            return Fire(options, style);
        case Mode::kLog:
            return PrintLog(path, options);
        case Mode::kDiff:
            return Diff(path, options);
        case Mode::kFix:
            return FixFile(path, options, style);
        default:
            return Report(path, options, style);
    }
}
