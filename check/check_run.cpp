// What a judgement adds to the file's own check: the words as the launcher
// reads them, and for a dry run what the monitor's own file says and
// whether the judged account would run the adapter.
#include <algorithm>
#include <cstdio>

#include "check_access.h"
#include "check_run.h"
#include "check_system.h"
#include "lint_state.h"
#include "platform_process.h"
#include "text_tools.h"
#include "warning_codes.h"

bool ReadMonitorFile(const std::string &path, std::string &text) {
    // The monitors read their files through links (Debian enables monit's
    // rc files as links in conf-enabled), and so does this, to a regular file.
    std::FILE *file = OpenRegularFile(RealPath(path));
    if (file == nullptr) return false;
    const long long size = std::min(FileSize(file), 1LL << 20);
    text.assign(static_cast<size_t>(size), '\0');
    const bool read = size == 0 || ReadAt(file, 0, &text[0], text.size());
    fclose(file);
    return read;
}

std::string BaseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::vector<std::string> UpsschedNames(const Options &options) {
    std::string text;
    if (!ReadMonitorFile(options.files.upssched, text)) return {};
    const std::vector<MonitorCall> calls = ParseUpssched(text, options.files.upssched);
    return calls.empty() ? std::vector<std::string>() : calls[0].words;
}

void FollowUpssched(Options &options, std::string &note) {
    std::string text;
    if (options.adapter != &kNutAdapter || !ReadMonitorFile(options.files.upsmon, text)) return;
    const UpsmonSettings upsmon = ParseUpsmon(text);
    const std::vector<std::string> words = CommandWords(upsmon.notifyCommand);
    if (words.empty() || BaseName(words[0]) != "upssched" || !ReadMonitorFile(options.files.upssched, text)) return;
    const std::vector<MonitorCall> calls = ParseUpssched(text, options.files.upssched);
    if (calls.empty()) return;
    const std::string type = Upper(options.notifyType);
    for (const UpsschedAt &at : calls[0].at) {
        if (Upper(at.name) == type) return;
    }
    for (const UpsschedAt &at : calls[0].at) {
        if (at.type != type) continue;
        note = options.files.upssched + " line " + std::to_string(at.line) + ": AT " + at.type + " passes " + at.name + ", the name " +
               calls[0].command + " gets for " + at.type + ": judged as --nut " + at.name;
        options.notifyType = at.name;
        return;
    }
}

std::string WhyNotRun(const std::string &program, std::string &fix) {
    if (KindOf(program) != FileKind::kRegular) return program + " does not exist";
    const std::string blocked = AccountBlocked(program, "X", fix);
    if (blocked.empty()) return "";
    return "the account " + AccountName(JudgingAccount()) + " may not run " + program +
           (blocked == RealPath(program) ? "" : ": it may not enter " + blocked);
}

namespace {

// The last record of each event, from the LOG file or, on Windows, the
// Application event log (empty where the system keeps none).
std::map<std::string, RecordFields> LastOfEachEventIn(const LintReport &lint) {
    std::map<std::string, RecordFields> last;
    std::vector<EventLogEntry> entries;
    std::string why;
    if (kTarget == Target::kWindows && lint.log.value == kEventLogName && ReadApplicationLog(20000, entries, why)) {
        const std::vector<std::string> &events = EventNames();
        for (const RecordFields &record : EventLogRecords(entries, entries.size())) {
            if (std::count(events.begin(), events.end(), record.at("event")) > 0) last[record.at("event")] = record;
        }
    }
    if (!IsFileLog(lint)) return last;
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

// The folder of this program, where the package puts the adapters too.
std::string OwnFolder() {
    char self[4096];
    const unsigned length = PlatformExecutablePath(self, sizeof self);
    const std::string path = length > 0 && length < sizeof self ? std::string(self, length) : "";
    return path.substr(0, path.find_last_of('/'));
}

// What the monitor's own file says of the dry run's type: upsmon runs
// NOTIFYCMD (or upssched, and its CMDSCRIPT) only for a type whose
// NOTIFYFLAG has EXEC; smartd runs only the -M exec lines it reads. Returns the adapter the monitor runs, when its
// file names it.
std::string MonitorFileWarnings(const Options &options, std::vector<Warning> &warnings) {
    std::string text, adapter;
    const std::string &type = options.notifyType;
    auto warn = [&warnings](const std::string &message, const std::string &advice) {
        warnings.push_back(MakeWarning(code::kNotPassedToAdapter, 0, message, Repair::kAdvice, advice));
    };
    if (options.adapter == &kNutAdapter && ReadMonitorFile(options.files.upsmon, text)) {
        const UpsmonSettings upsmon = ParseUpsmon(text);
        std::vector<MonitorCall> upssched;
        if (ReadMonitorFile(options.files.upssched, text)) upssched = ParseUpssched(text, options.files.upssched);
        for (const RouteProblem &p : NutRouteProblems(upsmon, options.files.upsmon, upssched.empty() ? nullptr : &upssched[0],
                                                      options.files.upssched, type, adapter))
            warn(p.message, p.advice);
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
    // Behind upssched, nut-notify gets the names of upssched's AT lines, which it maps in any case.
    for (const std::string &name : &a == &kNutAdapter && !known ? UpsschedNames(options) : std::vector<std::string>())
        known = known || Upper(name) == Upper(options.notifyType);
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

}  // namespace

Run Check(const std::string &path, const Options &options) {
    Run run;
    run.plan = options.plan;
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
