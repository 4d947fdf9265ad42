// Each account is adopted in turn to be judged, and again to be printed,
// as its PATH and folder are part of its report.
#include <algorithm>
#include <cstdio>
#include <map>

#include "check_access.h"
#include "check_run.h"
#include "check_system.h"
#include "config_file.h"
#include "file_check.h"
#include "lint_state.h"
#include "machine_report.h"
#include "report_json.h"
#include "text_tools.h"
#include "warning_codes.h"

bool Adopt(const Judged &who, std::string &note, std::string &why) {
    if (!who.monitor) return AdoptUser(who.name, why);
    const std::string child = ChildOfAnotherAccount(who.name);
    note = child.empty() ? ""
                         : "process " + who.name + " runs as root and its child process " + child +
                               " as another account, which starts quillmet (as upsmon's child runs NOTIFYCMD): judged as that child";
    return AdoptMonitor(child.empty() ? who.name : child, why);
}

namespace {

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

}  // namespace

namespace {

// monit's calls: its rc file and every file its include lines name, and
// theirs, each read once, as monit expands them (a pattern, or a file; a
// relative one from /, where its service starts it). monit runs as the
// owner of its rc file (it refuses one of another's), and so does every
// exec of the files it includes: their owners decide nothing.
std::vector<MonitorCall> MonitCalls(const std::string &monitrc, size_t *unread) {
    std::vector<MonitorCall> calls;
    std::vector<std::string> rcFiles = {monitrc};
    std::set<std::string> seen = {RealPath(monitrc)};
    const std::string account = OwnerOf(monitrc);
    size_t read = 0;
    if (unread) *unread = 0;
    for (size_t i = 0; i < rcFiles.size(); ++i) {
        std::string text;
        // A folder of thousands of large files would hold the report for minutes.
        if (read >= kMostRcBytes) {
            if (unread) ++*unread;
            continue;
        }
        if (!ReadMonitorFile(rcFiles[i], text)) continue;
        read += text.size();
        std::vector<std::string> includes;
        for (MonitorCall c : ParseMonit(text, rcFiles[i], &includes)) {
            c.decidedBy = {monitrc};
            if (i > 0) c.decidedBy.push_back(rcFiles[i]);
            // Only root may switch accounts: monit of another refuses the file whole.
            if (account != "root" && (!c.account.empty() || !c.group.empty()) && c.ignored.empty()) {
                c.ignored = "monit runs as " + account +
                            ", not root, and refuses every file with \"as uid\" or \"as gid\" (\"UID statement " +
                            "requires root privileges\"), so it does not start at all";
                c.mend = "leave out \"as uid\" and \"as gid\": monit runs exec as its own account";
                c.account.clear(), c.group.clear();
            }
            // monit of root's switches to the account named, keeping its own
            // group (root's) unless one is named, and no other group.
            if (account == "root" && (!c.account.empty() || !c.group.empty()))
                c.account = (c.account.empty() ? account : c.account) + ":" + (c.group.empty() ? "0" : c.group);
            calls.push_back((c.account = c.account.empty() ? account : c.account, c));
        }
        for (const std::string &pattern : includes) {
            for (const std::string &path : MatchingPaths(pattern[0] == '/' ? pattern : "/" + pattern)) {
                if (seen.insert(RealPath(path)).second) rcFiles.push_back(path);
            }
        }
    }
    return calls;
}

}  // namespace

std::vector<Wiring> FindWirings(const MonitorFiles &files, size_t *left, size_t *unread) {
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
        call.account = upsmonAccount, call.decidedBy = {files.upsmon};
        if (!call.command.empty()) calls.push_back(call);
        if (!call.command.empty() && BaseName(CommandWords(call.command)[0]) == "upssched" && ReadMonitorFile(files.upssched, text)) {
            for (MonitorCall c : ParseUpssched(text, files.upssched)) {
                KeepToPassedTypes(upsmon, files.upsmon, c);
                c.decidedBy = {files.upsmon, files.upssched};
                calls.push_back((c.account = upsmonAccount, c));
            }
        }
    }
    if (ReadMonitorFile(files.smartd, text)) {
        for (MonitorCall c : ParseSmartd(text, files.smartd)) calls.push_back((c.decidedBy = {files.smartd}, c));
    }
    for (const MonitorCall &c : MonitCalls(files.monit, unread)) calls.push_back(c);
    std::vector<Wiring> wirings;
    std::set<std::string> seen;
    if (left) *left = 0;
    for (const MonitorCall &call : calls) {
        const std::vector<std::string> words = CommandWords(call.command);
        if (words.empty() || !IsQuillmetProgram(words[0])) continue;
        // A file of thousands of exec lines costs a judgement for each: a
        // repeated call adds nothing, and the rest are counted, not judged.
        if (!seen.insert(call.monitor + '\n' + call.command + '\n' + call.account + '\n' + call.ignored).second) continue;
        if (wirings.size() == kMostWirings) {
            if (left) ++*left;
            continue;
        }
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

namespace {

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

// What decides what runs as the monitor's account before the configuration
// does: the program the monitor runs, the launcher beside it that an adapter
// or once-per starts, and the monitor's own files. Others than root and
// that account who may change them can run what they like as it.
void WhoDecidesWarnings(const Wiring &w, Run &run) {
    const std::string at = w.call.file + " line " + std::to_string(w.call.line) + ": ";
    const std::string program = RealPath(w.program), folder = program.substr(0, program.find_last_of('/') + 1);
    std::vector<Warning> found;
    WhoMayChangeWarnings(found, w.program, at + w.call.monitor + " runs " + w.program + ": ", code::kOpenProgram);
    if (BaseName(program) != "quillmet" && KindOf(folder + "quillmet") == FileKind::kRegular) {
        WhoMayChangeWarnings(found, folder + "quillmet", at + w.program + " starts " + folder + "quillmet: ", code::kOpenProgram);
    }
    for (const std::string &file : w.call.decidedBy) {
        WhoMayChangeWarnings(found, file, file + " decides what " + w.call.monitor + " runs as " + w.account + ": ",
                             code::kOpenMonitorFile);
    }
    run.file.warnings.insert(run.file.warnings.begin(), found.begin(), found.end());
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
        for (size_t row : run.rows) {
            EventReport &r = run.file.events[row];
            // The event's own reason, if it has one, comes second to the adapter's.
            r.problem = why + (r.problem.empty() ? "" : "; and " + r.problem);
            r.verdict = Verdict::kNoStart, run.problem = true;
        }
    }
    if (!w.call.ignored.empty()) {
        warn(code::kNotPassedToAdapter, w.call.file + " line " + std::to_string(w.call.line) + ": " + w.call.ignored, Repair::kAdvice,
             w.call.mend);
    }
    for (const RouteProblem &p : w.call.unpassed) warn(code::kNotPassedToAdapter, p.message, Repair::kAdvice, p.advice);
    WhoDecidesWarnings(w, run);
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

}  // namespace

int ReportForEachAccount(const std::string &path, const Options &options, const Style &style) {
    std::vector<Judgement> all;
    std::string why;
    for (const Judged &who : options.judged) {
        Judgement j;
        j.who = who;
        if (!Adopt(who, j.note, why)) {
            fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
            // A script that reads the document learns why there is no report.
            if (options.json) puts(nlohmann::json({{"error", why}}).dump(2, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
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
    if (options.json) puts(JsonText(all.size() > 1 ? reports : reports[0]).c_str());
    return status;
}

namespace {

// A wiring as JSON: what the text's monitor:, passes: and timers: lines say.
nlohmann::json WiringJson(const Wiring &w) {
    nlohmann::json wiring = {{"monitor", w.call.monitor}, {"file", w.call.file},  {"line", w.call.line},
                             {"command", w.call.command}, {"account", w.account}, {"running", ProcessRunning(w.call.monitor)}};
    if (!w.call.group.empty()) wiring["group"] = w.call.group;
    if (w.call.monitor == "upsmon") wiring["passes"] = w.passes;
    if (w.call.monitor == "upssched") wiring["timers"] = w.call.words;
    if (w.eventsKnown) wiring["sets"] = std::vector<std::string>(w.events.begin(), w.events.end());
    return wiring;
}

std::string Dumped(const nlohmann::json &document) { return document.dump(2, ' ', true, nlohmann::json::error_handler_t::replace); }

}  // namespace

int ReportMachine(const Options &options, const Style &style) {
    size_t left = 0, unread = 0;
    const std::vector<Wiring> found = FindWirings(options.files, &left, &unread);
    std::vector<Wiring> wirings;  // those whose account there is, one for each judgement
    if (found.empty()) {
        const std::string none = "no monitor here is configured to start Quillmet (looked in " + options.files.upsmon + ", " +
                                 options.files.upssched + ", " + options.files.smartd + ", " + options.files.monit +
                                 " and the files it includes)";
        if (options.json) {
            puts(Dumped({{"monitors", nlohmann::json::array()}, {"across", nlohmann::json::array()}, {"none_found", none}}).c_str());
        } else {
            printf("%s\n", Visible(none).c_str());
        }
        return 1;
    }
    nlohmann::json noAccount = nlohmann::json::array();  // the wirings whose account there is not
    std::vector<Judgement> all;
    std::string why, note;
    int status = 0;
    for (const Wiring &w : found) {
        Judgement j;
        j.who = {false, w.account};
        if (!AdoptUser(w.account, why)) {
            if (options.json) {
                nlohmann::json wiring = WiringJson(w);
                wiring["problem"] = why + " (it starts nothing)";
                noAccount.push_back(wiring);
            } else {
                printf("monitor:       %s, %s line %d: %s (it starts nothing)\n\n", w.call.monitor.c_str(), Visible(w.call.file).c_str(),
                       w.call.line, Visible(why).c_str());
            }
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
            report["wiring"] = WiringJson(w);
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
    if (!across.empty() || left > 0 || unread > 0) status = std::max(status, 1);
    const std::string unjudged = std::to_string(left) +
                                 " more calls of Quillmet's programs in the monitors' files were not judged: at most " +
                                 std::to_string(kMostWirings) + " are, one after another";
    const std::string notRead =
        std::to_string(unread) + " of monit's rc files were not read: at most " + std::to_string(kMostRcBytes >> 20) + " MiB of them are";
    if (options.json) {
        nlohmann::json warnings = nlohmann::json::array();
        for (const Warning &w : across) warnings.push_back(WarningJson(w));
        nlohmann::json document = {{"monitors", reports}, {"across", warnings}};
        if (left > 0) document["not_judged"] = unjudged;
        if (unread > 0) document["not_read"] = notRead;
        if (!noAccount.empty()) document["no_account"] = noAccount;
        puts(JsonText(document).c_str());
        return status;
    }
    if (left > 0) printf("not judged:    %s\n\n", unjudged.c_str());
    if (unread > 0) printf("not read:      %s\n\n", notRead.c_str());
    if (!across.empty()) {
        printf("across the monitors:\n");
        PrintWarnings(across, style);
    }
    return status;
}
