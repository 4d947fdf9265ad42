// Each account is adopted in turn to be judged; the printers adopt it again,
// as its PATH and folder are part of its report.
#include <algorithm>
#include <cstdio>
#include <map>

#include "check_access.h"
#include "check_system.h"
#include "config_file.h"
#include "file_check.h"
#include "lint_state.h"
#include "machine_judgement.h"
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

std::string Who(const Account &a) { return a.pid.empty() ? "the account " + AccountName(a) : "the monitor (process " + a.pid + ")"; }

// The judgement of an account: its access and write places, and what it
// needs of the others.
Judgement Judge(const Judged &who, Run run, const std::vector<size_t> *rows) {
    Judgement j;
    j.who = who;
    j.needs.account = JudgingAccount();
    j.needs.who = Who(j.needs.account);
    j.needs.writes = WritePlaces(run.file, rows);
    j.run = std::move(run);
    return j;
}

// No command offered for one judged account takes what another needs.
void KeepOthersAccess(std::vector<Judgement> &all, const std::vector<Needs> &wired) {
    std::vector<Needs> needs = wired;
    for (const Judgement &j : all) needs.push_back(j.needs);
    for (Judgement &mine : all) KeepOthersAccess(mine.run.file.warnings, mine.needs.account, mine.needs.writes, needs);
}

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
    return text;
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
        std::map<std::string, std::string> unknown;             // configuration, the accounts counted as setting every event
        for (const Trigger &t : triggers) {
            const EventReport &r = t.run->file.events[row];
            if (r.stamp.empty() || (!t.all && !t.events.count(event))) continue;
            accounts[t.configuration].insert(t.account);
            if (t.all) unknown[t.configuration] += (unknown[t.configuration].empty() ? "" : ", ") + t.account;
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
                unknown[configuration].empty()
                    ? "let one account alone set " + event + ": map the others' types to another event in [nut-notify] or [smartd-notify]"
                    // A remap already made may be what the monitor's files did not tell.
                    : "no monitor's file wired to this configuration tells which events " + unknown[configuration] +
                          " can set, so each counts as setting every event: if its monitor never sets " + event +
                          ", nothing is wrong; else let one account alone set it, mapping the others' types to another event"));
        }
    }
    return warnings;
}

// Several accounts judged: the events each can set, by the wirings that
// run the configuration as that account, else all of them; an event run
// through once-per that two accounts can set is said.
std::vector<Warning> AcrossTheAccounts(const std::string &path, const Options &options, const std::vector<Judgement> &all) {
    const std::vector<WiredAccount> wired = WiredAccountsOf(FindWirings(options.files), RealPath(path));
    UseConfigPath(path.c_str());
    std::vector<Trigger> triggers;
    std::string why;
    for (const Judgement &j : all) {
        Trigger t = {AccountName(j.needs.account), RealPath(path), true, {}, &j.run};
        for (const WiredAccount &a : wired) {
            // By number: a wiring may name it by its number or as ACCOUNT:GROUP (monit's as uid and as gid).
            Account account;
            if (!a.known || !AccountNamed(a.name, account, why) || account.uid != j.needs.account.uid) continue;
            t.all = false;
            t.events.insert(a.events.begin(), a.events.end());
        }
        triggers.push_back(t);
    }
    return OncePerAcrossAccounts(triggers);
}

// A warning about the configuration itself, the same for every account,
// is printed in the first report of that configuration alone; the later
// ones say where it is.
void SayOnce(const std::vector<Wiring> &wirings, std::vector<Judgement> &all) {
    for (size_t i = 1; i < all.size(); ++i) {
        std::vector<Warning> kept;
        std::string said;
        for (const Warning &w : all[i].run.file.warnings) {
            size_t first = 0;
            for (; first < i; ++first) {
                if (RealPath(wirings[first].configuration) != RealPath(wirings[i].configuration)) continue;
                const std::vector<Warning> &earlier = all[first].run.file.warnings;
                if (std::any_of(earlier.begin(), earlier.end(), [&w](const Warning &e) {
                        return e.code == w.code && e.line == w.line && e.message == w.message && e.fix == w.fix;
                    }))
                    break;
            }
            if (first == i) {
                kept.push_back(w);
                continue;
            }
            said += (said.empty() ? "" : ", ") + std::string(w.code) + (w.line > 0 ? " line " + std::to_string(w.line) : "") + " (in " +
                    wirings[first].call.monitor + "'s report above)";
        }
        all[i].run.file.warnings = kept;
        if (!said.empty()) all[i].run.plan.push_back("said once for every account: " + said);
    }
}

}  // namespace

bool JudgeAccounts(const std::string &path, const Options &options, std::vector<Judgement> &all, std::vector<Warning> &across,
                   std::string &why) {
    for (const Judged &who : options.judged) {
        Judgement j;
        j.who = who;
        if (!Adopt(who, j.note, why)) return false;
        Run run = Check(path, options);
        const std::map<std::string, std::string> writes = FitToTheMachine(path, options, run);
        const std::string note = j.note;
        j = Judge(who, run, nullptr);
        j.note = note, j.needs.writes = writes;
        all.push_back(j);
    }
    KeepOthersAccess(all, {});
    if (all.size() > 1) across = AcrossTheAccounts(path, options, all);
    return true;
}

MachineJudgement JudgeMachine(const Options &options) {
    MachineJudgement m;
    const std::vector<Wiring> found = FindWirings(options.files, &m.left, &m.unread);
    std::string why;
    for (const Wiring &w : found) {
        if (!AdoptUser(w.account, why)) {
            m.noAccount.emplace_back(w, why);
            continue;
        }
        m.wirings.push_back(w);
        UseConfigPath(w.configuration.c_str());
        Run run = Check(w.configuration, options);
        if (w.eventsKnown) KeepToEvents(w.events, run);
        WiringWarnings(w, run);
        m.all.push_back(Judge({false, w.account}, run, w.eventsKnown ? &run.rows : nullptr));
    }
    KeepOthersAccess(m.all, {});
    SayOnce(m.wirings, m.all);
    std::vector<Trigger> triggers;
    for (size_t i = 0; i < m.all.size(); ++i) {
        const Wiring &w = m.wirings[i];
        triggers.push_back({w.account, w.configuration, !w.eventsKnown, w.events, &m.all[i].run});
    }
    m.across = OncePerAcrossAccounts(triggers);
    return m;
}
