// quillmet-check: explains a Quillmet.INI - what would start for given status
// words, and why an action would not. It decodes, reads, builds, splits and
// starts through the launcher's own code, and sees every line through the
// launcher's own grammar, so it cannot explain the file otherwise than the
// launcher reads it. Every edit it prints was applied and read again first.
//
// Here are main, which reads the options and picks the mode, and --fire;
// every other mode and each printer has a file of its own.
#include <cstdio>
#include <string>

#include "action_launch.h"
#include "action_verdict.h"
#include "check_access.h"
#include "check_options.h"
#include "check_run.h"
#include "check_system.h"
#include "config_file.h"
#include "fix_driver.h"
#include "log_view.h"
#include "machine_judgement.h"
#include "machine_report.h"
#include "machine_wiring.h"
#include "report_text.h"
#include "text_tools.h"

namespace {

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
    if (options.adapter) {
        std::string followed;
        FollowUpssched(options, followed);
        if (!followed.empty()) options.plan.push_back(followed);
        MapNotificationToWords(options);
    }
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
    // A dry run on a wired configuration judges as the monitor's account: root
    // may run and write what the monitor may not.
    if (options.judged.empty() && options.mode == Mode::kReport && !options.words.empty()) {
        std::string plan;
        const std::string account = DryRunAccount(path, options, plan);
        if (!account.empty() && account != JudgingAccount().user) options.judged.push_back({false, account});
        if (!plan.empty()) options.plan.push_back(plan);
    }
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
