// The wiring is read from the monitors' own files each time it is asked
// for: a report is one run, and the files may change between two.
#include <algorithm>

#include "check_system.h"
#include "config_file.h"
#include "machine_wiring.h"
#include "text_tools.h"
#include "warning_codes.h"

namespace {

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

std::vector<WiredAccount> WiredAccountsOf(const std::vector<Wiring> &wirings, const std::string &configuration) {
    std::vector<WiredAccount> accounts;
    for (const Wiring &w : wirings) {
        if (RealPath(w.configuration) != configuration) continue;
        auto it = std::find_if(accounts.begin(), accounts.end(), [&w](const WiredAccount &a) { return a.name == w.account; });
        if (it == accounts.end()) it = accounts.insert(accounts.end(), WiredAccount{w.account, {}, true, {}});
        const std::string monitor = w.call.monitor + " (" + w.call.file + " line " + std::to_string(w.call.line) + ")";
        if (std::find(it->monitors.begin(), it->monitors.end(), monitor) == it->monitors.end()) it->monitors.push_back(monitor);
        it->known = it->known && w.eventsKnown;
        it->events.insert(w.events.begin(), w.events.end());
    }
    return accounts;
}

// The places the judged account must write: its LOG (or LOG's folder before
// the first line) and once-per's stamp folders, each with what it is. rows:
// the events a monitor's wiring can set, when known; another event's stamp
// is never this account's to write.
std::map<std::string, std::string> WritePlaces(const CheckedFile &f, const std::vector<size_t> *rows) {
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

namespace {

// What serves every account where a command for one would stop another.
std::string WhatServesAll(const std::string &kind) {
    if (kind == "LOG") {
        return "set LOG=syslog, which every account may write, or give each account a LOG file of its own in a folder of "
               "root's or its own";
    }
    if (kind == "stamp") {
        return "give each account a stamp folder of its own (install -d -m 0700 -o ACCOUNT -g ACCOUNT /var/lib/quillmet/ACCOUNT, "
               "in a folder of root's that no other account may write) and let one account alone trigger each event that runs "
               "through once-per";
    }
    return "give the accounts a group of their own with no one else in it (chgrp), and the access they need through it";
}

// Why a command stops another, in words.
std::string WhyItStops(const std::string &command, const std::string &place, const std::string &lost, const Needs &other,
                       const std::string &kind) {
    if (lost == "move") {
        return "do not open " + place + " to another account: " + other.who + " keeps its " + (kind.empty() ? "files" : kind) +
               " below it, and whoever may write " + place + " can move them away; " + WhatServesAll(kind);
    }
    const std::string verb = lost == "write"        ? "writes"
                             : lost == "read"       ? "reads"
                             : lost == "ownership"  ? "needs root or itself as the owner of"
                             : lost == "sole write" ? "must be the only account to write"
                                                    : "runs or enters";
    return "do not take the " + lost + " away: " + other.who + " " + verb + " " + place + " as " + AccountName(other.account) + ", and " +
           command + " would stop it; " + WhatServesAll(kind);
}

// The rows of the events given.
std::vector<size_t> RowsOf(const std::set<std::string> &events) {
    std::vector<size_t> rows;
    for (size_t i = 0; i < kEventCount; ++i) {
        if (events.count(kEventTable[i].section)) rows.push_back(i);
    }
    return rows;
}

std::string Listed(const std::set<std::string> &events) {
    std::string text;
    for (const std::string &event : events) text += (text.empty() ? "" : " ") + event;
    return text;
}

// Another wired account's own stamp folder or LOG is its by design: no
// warning that it belongs to that account, unless the warning names a place
// that is not.
void LeaveTheirOwnPlaces(const std::vector<Needs> &others, Run &run) {
    const auto isTheirs = [&others](const std::pair<std::string, std::string> &owned) {
        return std::any_of(others.begin(), others.end(),
                           [&owned](const Needs &n) { return n.writes.count(owned.first) && AccountName(n.account) == owned.second; });
    };
    std::vector<Warning> kept;
    for (const Warning &w : run.file.warnings) {
        const bool theirs =
            std::string(w.code) == code::kForeignOwner.code && !w.owners.empty() && std::all_of(w.owners.begin(), w.owners.end(), isTheirs);
        if (!theirs) kept.push_back(w);
    }
    run.file.warnings = kept;
}

}  // namespace

void KeepOthersAccess(std::vector<Warning> &warnings, const Account &mine, const std::map<std::string, std::string> &mineWrites,
                      const std::vector<Needs> &others) {
    for (Warning &w : warnings) {
        for (const Needs &other : others) {
            // The same account's needs are judged in its own report.
            if (w.repair != Repair::kCommand || other.account.uid == mine.uid) continue;
            std::vector<std::string> writes, notTheirs;
            for (const auto &[place, kind] : other.writes) writes.push_back(place);
            // This account's own stamp folder or LOG is none of the other's
            // business, unless it writes there too.
            for (const auto &[place, kind] : mineWrites) {
                if (!other.writes.count(place)) notTheirs.push_back(place);
            }
            std::string lost;
            const std::string place = CommandTakesAway(w.fix, other.account, writes, lost, notTheirs);
            if (place.empty()) continue;
            std::string kind;
            for (const auto &[at, what] : other.writes) {
                if (at == place || at.compare(0, place.size() + 1, place + "/") == 0) kind = what;
            }
            w.repair = Repair::kAdvice;
            w.fix = WhyItStops(w.fix, place, lost, other, kind);
        }
    }
}

void KeepToEvents(const std::set<std::string> &events, Run &run) {
    std::set<int> theirs;
    std::vector<size_t> rows;
    run.problem = false;
    for (size_t i = 0; i < run.file.events.size(); ++i) {
        const std::string event = kEventTable[i].section;
        if (events.count(event)) {
            if (std::find(run.rows.begin(), run.rows.end(), i) == run.rows.end()) continue;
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

std::map<std::string, std::string> FitToTheMachine(const std::string &path, const Options &options, Run &run) {
    const std::vector<Wiring> wirings = FindWirings(options.files);
    UseConfigPath(path.c_str());
    const std::vector<WiredAccount> wired = WiredAccountsOf(wirings, RealPath(path));
    if (wired.empty()) return WritePlaces(run.file);
    const Account me = JudgingAccount();
    std::map<std::string, std::string> writes = WritePlaces(run.file);
    std::vector<Needs> others;
    std::set<std::string> mine;
    bool wiredMe = false;
    for (const WiredAccount &a : wired) {
        std::string why;
        Needs needs;
        if (!AccountNamed(a.name, needs.account, why)) continue;
        const std::vector<size_t> rows = RowsOf(a.events);
        if (needs.account.uid == me.uid) {
            wiredMe = true;
            if (a.known) mine.insert(a.events.begin(), a.events.end());
            if (a.known) writes = WritePlaces(run.file, &rows);
            continue;
        }
        needs.who = "the account " + AccountName(needs.account);
        needs.writes = WritePlaces(run.file, a.known ? &rows : nullptr);
        others.push_back(needs);
        std::string monitors;
        for (const std::string &m : a.monitors) monitors += (monitors.empty() ? "" : ", ") + m;
        run.plan.push_back((a.known ? (a.events.empty() ? "no event" : Listed(a.events)) : "the events its monitor's file does not tell") +
                           " left to " + AccountName(needs.account) + ", as whom " + monitors + " runs the launcher");
    }
    if (wiredMe && !mine.empty()) KeepToEvents(mine, run);
    LeaveTheirOwnPlaces(others, run);
    if (!wiredMe) {
        run.plan.insert(run.plan.begin(), "judged as " + AccountName(me) +
                                              ", which no monitor wired to this configuration runs it as: judge as theirs with "
                                              "--user ACCOUNT, or all of them with --monitors");
    }
    KeepOthersAccess(run.file.warnings, me, writes, others);
    return writes;
}

std::string DryRunAccount(const std::string &path, const Options &options, std::string &note) {
    const std::vector<Wiring> wirings = FindWirings(options.files);
    UseConfigPath(path.c_str());
    const StatusWords words = DecodeStatusWordsFromParts(options.words.data(), static_cast<int>(options.words.size()));
    std::set<std::string> accounts, events;
    for (const EventRow &row : kEventTable) {
        if (IsEventSet(row, words)) events.insert(row.section);
    }
    std::string monitors, first, missing;
    for (const Wiring &w : wirings) {
        if (RealPath(w.configuration) != RealPath(path)) continue;
        const bool runs = options.adapter ? BaseName(w.program) == options.adapter->name
                                          : std::any_of(events.begin(), events.end(),
                                                        [&w](const std::string &e) { return !w.eventsKnown || w.events.count(e); });
        if (!runs || accounts.count(w.account)) continue;
        // A wiring whose account there is not starts nothing: none to judge as.
        Account account;
        std::string why;
        if (!AccountNamed(w.account, account, why)) {
            missing +=
                (missing.empty() ? "" : "; ") + w.call.monitor + ", " + w.call.file + " line " + std::to_string(w.call.line) + ": " + why;
            continue;
        }
        accounts.insert(w.account);
        if (first.empty()) first = w.call.monitor;
        monitors += (monitors.empty() ? "" : ", ") + w.account + " (" + w.call.monitor + ", " + w.call.file + " line " +
                    std::to_string(w.call.line) + ")";
    }
    const Account &me = JudgingAccount();
    if (accounts.size() == 1) {
        const std::string &account = *accounts.begin();
        note = "judged as " + account + ", the account " + first + " runs it as on this machine" +
               (account == me.user ? "" : " (--user " + me.user + " to judge as " + AccountName(me) + ")");
        return account;
    }
    if (accounts.size() > 1)
        note = "judged as " + AccountName(me) + ": the wirings run this as several accounts, " + monitors +
               ", and each may differ in what it may run and write (judge each with --user ACCOUNT)";
    if (accounts.empty() && !missing.empty())
        note = "judged as " + AccountName(me) + ": the wiring that runs this names an account there is not (" + missing +
               "), so that monitor starts nothing";
    return "";
}
