// quillmet-check: explains a Quillmet.INI - what would start for given status
// words, and why an action would not. It decodes, reads, builds, splits and
// starts through the launcher's own code, and sees every line through the
// launcher's own grammar, so it cannot explain the file otherwise than the
// launcher reads it.
#include <cstdint>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "action_launch.h"
#include "action_verdict.h"
#include "check_platform.h"
#include "config_file.h"
#include "config_lint.h"
#include "event_dispatch.h"
#include "event_log.h"
#include "records.h"

namespace {

const char kVersion[] = "quillmet-check 1.0.0";

const char kUsage[] =
    "Usage: quillmet-check [--config PATH] [--all] [--json] [ALARM WARNING]\n"
    "       quillmet-check [--config PATH] --fire EVENT [--wait SECONDS]\n"
    "       quillmet-check [--config PATH] --log [COUNT]\n"
    "\n"
    "Explains the Quillmet.INI that the launcher beside this program reads (or\n"
    "PATH): a table of the events and their verdicts, the details of every\n"
    "configured event, then warnings, each with its line and the line to write.\n"
    "  ALARM WARNING   two status words, read as the launcher reads them: show\n"
    "                  only the events they set (a dry run; nothing starts)\n"
    "  --all           details of all seven events, configured or not\n"
    "  --json          the same report as one JSON document\n"
    "  --fire EVENT    start that event's action now, as the launcher would,\n"
    "                  with this terminal as its standard files\n"
    "  --wait SECONDS  with --fire: wait that long and report how it ended\n"
    "  --log [COUNT]   print the last COUNT records of what ran (default 20)\n"
    "  --config PATH   explain another configuration file\n"
    "Exit status: 0 when every configured event would start and nothing is\n"
    "warned about, 1 when there is a problem or a warning, 2 for a usage error.\n"
    "See quillmet-check(1), Quillmet.INI(5) and quillmet(8).\n";

struct Options {
    std::string config;
    bool haveWords = false;
    StatusWords words = {0, 0};
    std::string fire;
    int waitSeconds = -1;
    bool json = false;
    bool all = false;
    int logCount = -1;  // --log: how many records to print
};

struct Style {
    bool colour = false;
    std::string Paint(const std::string &text, const char *code) const {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }
};

std::string Upper(std::string text) {
    for (char &c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

// Reads "--wait SECONDS"; false when it is no count of seconds up to a day.
bool ParseSeconds(const std::string &value, int &seconds) {
    char *end = nullptr;
    long parsed = strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || parsed < 0 || parsed > 86400) return false;
    seconds = static_cast<int>(parsed);
    return true;
}

// Returns -1 to go on, or the exit status.
int ParseOptions(int argc, char **argv, Options &options) {
    std::vector<const char *> words;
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
        if (arg == "--json" || arg == "--all") {
            (arg == "--json" ? options.json : options.all) = true;
        } else if (arg == "--log") {
            options.logCount = 20;
            if (i + 1 < argc && ParseSeconds(argv[i + 1], options.logCount)) ++i;
        } else if ((arg == "--config" || arg == "--fire" || arg == "--wait") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--config") options.config = value;
            if (arg == "--fire") options.fire = Upper(value);
            if (arg == "--wait" && !ParseSeconds(value, options.waitSeconds)) return 2;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return 2;
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.size() == 2) {
        // The two words exactly as the launcher would read them as its tail.
        options.words = DecodeStatusWordsFromParts(words.data(), 2);
        options.haveWords = true;
    } else if (!words.empty()) {
        return 2;
    }
    if (options.waitSeconds >= 0 && options.fire.empty()) return 2;
    if (!options.fire.empty() && (options.haveWords || options.json)) return 2;
    if (options.logCount >= 0 && (options.haveWords || options.json || !options.fire.empty())) return 2;
    return -1;
}

// Where LOG of [Quillmet] sends the record: "" for nowhere, the system log's
// name, or a file path.
const std::string &LogSetting(const LintReport &lint) { return lint.log.value; }

bool IsFileLog(const LintReport &lint) { return !LogSetting(lint).empty() && LogSetting(lint) != kSystemLogName; }

// A file log that cannot be written, or that others may change.
void AddLogWarnings(LintReport &report) {
    if (!IsFileLog(report)) return;
    const std::string &log = LogSetting(report);
    const std::string problem = LogProblem(log);
    if (!problem.empty()) {
        report.warnings.push_back({report.log.line, "LOG of [Quillmet] names " + log + ", but " + problem +
                                                        ": the launcher skips the record without a word", ""});
    }
    std::string what, fix;
    if (OthersMayChange(log, what, fix)) {
        report.warnings.push_back({report.log.line, "other users may write " + what + ": they can change or forge the record of what ran", fix});
    }
}

// The configuration text and what is wrong with the file as a whole.
LintReport LintFile(const std::string &path) {
    FileKind kind = path.empty() ? FileKind::kMissing : KindOf(path);
    if (kind == FileKind::kMissing) {
        return {{{0, path.empty() ? "the path of the configuration beside quillmet is longer than 259 characters: nothing would start"
                                   : "the configuration file is missing: nothing would start",
                  path.empty() ? "move quillmet to a shorter folder" : "create " + path}}, {}, {}, {}};
    }
    if (kind != FileKind::kRegular) return {{{0, "the configuration is not a regular file and reads as missing: nothing would start", ""}}, {}, {}, {}};
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str(), decoded;
    const bool wide = LooksLikeUtf16(text) && DecodeWideText(text, decoded);
    LintReport report = LintConfiguration(wide ? decoded : text, kTarget, wide);
    std::string what, fix;
    if (OthersMayChange(RealPath(path), what, fix) || OthersMayChange(path, what, fix)) {
        report.warnings.insert(report.warnings.begin(),
                               {0, "other users may write " + (what == RealPath(path) ? std::string("the configuration file") : what) +
                                       ": anyone who can write it can run programs as the monitor's user", fix});
    }
    AddLogWarnings(report);
    return report;
}

const EventRow *FindEvent(const std::string &name) {
    for (const EventRow &row : kEventTable) {
        if (name == row.section) return &row;
    }
    return nullptr;
}

int BitOf(uint32_t mask) {
    int bit = 0;
    while ((mask >> bit) != 1) ++bit;
    return bit;
}

struct Run {
    std::vector<const EventRow *> rows;
    std::vector<EventReport> reports;
    std::vector<Warning> warnings;
    std::map<std::string, RecordFields> last;  // each event's last record in a file log
    bool problem = false;
};

// The last record of every event in a file log.
std::map<std::string, RecordFields> LastOfEachEvent(const LintReport &lint) {
    std::map<std::string, RecordFields> last;
    if (!IsFileLog(lint)) return last;
    for (const RecordFields &record : LastRecords(LogSetting(lint), SIZE_MAX)) last[record.at("event")] = record;
    return last;
}

nlohmann::json LastJson(const Run &run, const std::string &event) {
    auto found = run.last.find(event);
    if (found == run.last.end()) return nullptr;
    const RecordFields &r = found->second;
    nlohmann::json last = {{"time", r.count("time") ? r.at("time") : ""}, {"outcome", r.at("outcome")}};
    if (r.count("pid")) last["pid"] = std::stoul(r.at("pid"));
    if (r.count("reason")) last["reason"] = r.at("reason");
    return last;
}

void PrintAction(const EventReport &r) {
    printf("  command line: [%s]\n  arguments:\n", r.commandLine.c_str());
    for (const std::string &arg : r.arguments) printf("    [%s]\n", arg.c_str());
    printf("  folder:       %s\n", r.folder.empty() ? "(the folder quillmet is started in)" : ("[" + r.folder + "]").c_str());
}

void PrintDetails(const EventRow &row, const EventReport &r, const LintReport &lint, const Run &run, const Style &style) {
    auto line = lint.eventLine.find(row.section);
    printf("%s  (%s word, bit %d, mask 0x%02X)\n", row.section, row.inWarningWord ? "warning" : "alarm", BitOf(row.mask), row.mask);
    printf("  section:      %s\n", line == lint.eventLine.end() ? "absent" : ("line " + std::to_string(line->second)).c_str());
    printf("  PROCESS:      [%s]\n  WORKFOLDER:   [%s]\n  ARGS:         [%s]\n", r.action.program, r.action.folder, r.action.args);
    PrintAction(r);
    const char *colour = r.verdict == Verdict::kStart ? "32" : (r.verdict == Verdict::kNoStart ? "31" : "0");
    printf("  verdict:      %s\n", style.Paint(VerdictText(r), colour).c_str());
    auto last = run.last.find(row.section);
    if (last != run.last.end()) printf("  last record:  %s\n", DescribeRecord(last->second).c_str());
    printf("\n");
}

void PrintWarnings(const std::vector<Warning> &warnings, const Style &style) {
    for (const Warning &w : warnings) {
        std::string where = w.line > 0 ? "line " + std::to_string(w.line) + ": " : "";
        printf("%s %s%s\n", style.Paint("warning:", "33").c_str(), where.c_str(), w.message.c_str());
        if (w.fix.empty()) continue;
        std::string fix = w.fix;
        for (size_t at = 0; (at = fix.find('\n', at)) != std::string::npos; at += 15) fix.replace(at, 1, "\n              ");
        printf("  write:      %s\n", fix.c_str());
    }
}

const char *VerdictWord(Verdict v) {
    return v == Verdict::kStart ? "start" : (v == Verdict::kNoStart ? "no-start" : "unconfigured");
}

std::string ShortVerdict(Verdict v) {
    return v == Verdict::kStart ? "would start" : (v == Verdict::kNoStart ? "would not start" : "not configured");
}

void PrintLogSetting(const LintReport &lint) {
    const std::string &log = LogSetting(lint);
    if (log.empty()) printf("record:        none (LOG of [Quillmet] is not set)\n");
    else if (log == kSystemLogName) printf("record:        the system log (read it with: journalctl -t quillmet)\n");
    else printf("record:        %s\n", log.c_str());
}

void PrintJson(const std::string &path, const Run &run, const LintReport &lint) {
    nlohmann::json events = nlohmann::json::array(), warnings = nlohmann::json::array();
    for (const EventReport &r : run.reports) {
        const bool configured = r.verdict != Verdict::kUnconfigured;
        auto line = lint.eventLine.find(r.event);
        events.push_back({{"event", r.event}, {"line", line == lint.eventLine.end() ? nlohmann::json(nullptr) : nlohmann::json(line->second)},
                          {"verdict", VerdictWord(r.verdict)}, {"program", r.verdict == Verdict::kStart ? r.program : ""},
                          {"arguments", configured ? r.arguments : std::vector<std::string>()},
                          {"folder", configured ? r.folder : ""}, {"problem", r.problem}, {"last", LastJson(run, r.event)}});
    }
    for (const Warning &w : run.warnings) {
        warnings.push_back({{"line", w.line > 0 ? nlohmann::json(w.line) : nlohmann::json(nullptr)}, {"message", w.message}, {"fix", w.fix}});
    }
    nlohmann::json log = nullptr;
    if (!LogSetting(lint).empty()) log = {{"setting", LogSetting(lint)}, {"line", lint.log.line}};
    nlohmann::json document = {{"configuration", path}, {"log", log}, {"events", events}, {"warnings", warnings}};
    // Bytes that are no UTF-8 (an ANSI file) are replaced rather than fatal.
    puts(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void PrintReport(const std::string &path, const Options &options, const Run &run, const LintReport &lint, const Style &style) {
    printf("configuration: %s\n", path.empty() ? "(none: the path beside this program is too long)" : path.c_str());
    PrintLogSetting(lint);
    if (options.haveWords) printf("status words: alarm 0x%08X, warning 0x%08X\n", options.words.alarm, options.words.warning);
    printf("\n");
    if (run.rows.empty()) printf("no event is set in these words: nothing would start\n\n");
    for (size_t i = 0; i < run.rows.size(); ++i) {
        const EventReport &r = run.reports[i];
        printf("%-15s %-17s %s\n", r.event.c_str(), ShortVerdict(r.verdict).c_str(), r.verdict == Verdict::kStart ? r.program.c_str() : "");
    }
    if (!run.rows.empty()) printf("\n");
    for (size_t i = 0; i < run.rows.size(); ++i) {
        if (options.all || run.reports[i].verdict != Verdict::kUnconfigured) PrintDetails(*run.rows[i], run.reports[i], lint, run, style);
    }
    PrintWarnings(run.warnings, style);
}

int Report(const std::string &path, const Options &options, const Style &style) {
    LintReport lint = LintFile(path);
    Run run;
    run.warnings = lint.warnings;
    run.last = LastOfEachEvent(lint);
    for (const EventRow &row : kEventTable) {
        if (options.haveWords && !IsEventSet(row, options.words)) continue;
        run.rows.push_back(&row);
        run.reports.push_back(JudgeEvent(row.section));
        const EventReport &r = run.reports.back();
        run.problem = run.problem || r.verdict == Verdict::kNoStart;
    }
    if (options.json) PrintJson(path, run, lint);
    else PrintReport(path, options, run, lint, style);
    return run.problem || !run.warnings.empty() ? 1 : 0;
}

// --log: the last records of what ran, or where to find them.
int PrintLog(const std::string &path, const Options &options) {
    const LintReport lint = LintFile(path);
    const std::string &log = LogSetting(lint);
    if (log.empty()) {
        printf("no record is kept: LOG of [Quillmet] is not set in %s\n", path.c_str());
        return 1;
    }
    if (log == kSystemLogName) {
        printf("the records go to the system log; read them with:\n  journalctl -t quillmet\n");
        return 0;
    }
    const std::vector<RecordFields> records = LastRecords(log, static_cast<size_t>(options.logCount));
    if (records.empty()) printf("no record in %s yet\n", log.c_str());
    for (const RecordFields &record : records) printf("%s\n", DescribeRecord(record).c_str());
    return 0;
}

int Fire(const Options &options, const Style &style) {
    const EventRow *row = FindEvent(options.fire);
    if (row == nullptr) {
        fprintf(stderr, "quillmet-check: no event %s\n", options.fire.c_str());
        return 2;
    }
    EventReport r = JudgeEvent(row->section);
    printf("%s\n", row->section);
    PrintAction(r);
    if (r.verdict == Verdict::kUnconfigured) {
        printf("%s: %s\n", row->section, style.Paint(VerdictText(r), "31").c_str());
        return 1;
    }
    StartOutcome outcome = {0, 0};
    fflush(stdout);  // the program shares this terminal from here on
    if (!StartAction(r.action, true, &outcome)) {
        std::string why = r.problem.empty() ? ErrorText(outcome.error) : r.problem;
        printf("%s: %s: %s\n", row->section, style.Paint("could not start", "31").c_str(), why.c_str());
        return 1;
    }
    printf("%s: %s, process id %lu\n", row->section, style.Paint("started", "32").c_str(), outcome.processId);
    if (options.waitSeconds < 0) return 0;
    fflush(stdout);
    int status = 0;
    int ended = WaitForProcess(outcome.processId, static_cast<unsigned>(options.waitSeconds), status);
    if (ended == 1) {
        printf("%s: ended with exit status %d\n", row->section, status);
        return status == 0 ? 0 : 1;
    }
    printf("%s: %s\n", row->section,
           ended == 0 ? ("still running after " + std::to_string(options.waitSeconds) + " seconds").c_str() : "cannot be waited for");
    return ended == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    int parsed = ParseOptions(argc, argv, options);
    if (parsed == 2) fputs(kUsage, stderr);
    if (parsed >= 0) return parsed;
    Style style;
    style.colour = !options.json && StandardOutputIsTerminal();
    if (options.config.empty()) {
        BuildConfigPath();
    } else {
        UseConfigPath(options.config.c_str());
    }
    const std::string path = ConfigPath()[0] ? ConfigPath() : options.config;
    if (!options.fire.empty()) return Fire(options, style);
    if (options.logCount >= 0) return PrintLog(path, options);
    return Report(path, options, style);
}
