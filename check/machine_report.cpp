// The printers of several accounts' judgements and of the whole machine's:
// each account is adopted again to be printed, as its PATH and folder are
// part of its report.
#include <algorithm>
#include <cstdio>

#include "check_access.h"
#include "check_system.h"
#include "config_file.h"
#include "machine_judgement.h"
#include "machine_report.h"
#include "report_json.h"
#include "text_tools.h"

namespace {

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

int ReportForEachAccount(const std::string &path, const Options &options, const Style &style) {
    std::vector<Judgement> all;
    std::vector<Warning> across;
    std::string why;
    if (!JudgeAccounts(path, options, all, across, why)) {
        fprintf(stderr, "quillmet-check: %s\n", Visible(why).c_str());
        // A script that reads the document learns why there is no report.
        if (options.json) puts(JsonText({{"error", why}}).c_str());
        return 2;
    }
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

}  // namespace

int ReportMachine(const Options &options, const Style &style) {
    const MachineJudgement m = JudgeMachine(options);
    const std::vector<Wiring> &wirings = m.wirings;
    const std::vector<Judgement> &all = m.all;
    const std::vector<Warning> &across = m.across;
    const size_t left = m.left, unread = m.unread;
    if (wirings.empty() && m.noAccount.empty()) {
        const std::string none = "no monitor here is configured to start Quillmet (looked in " + options.files.upsmon + ", " +
                                 options.files.upssched + ", " + options.files.smartd + ", " + options.files.monit +
                                 " and the files it includes)";
        if (options.json) {
            puts(JsonText({{"monitors", nlohmann::json::array()}, {"across", nlohmann::json::array()}, {"none_found", none}}).c_str());
        } else {
            printf("%s\n", Visible(none).c_str());
        }
        return 1;
    }
    std::string why;
    int status = m.noAccount.empty() ? 0 : 1;
    nlohmann::json noAccount = nlohmann::json::array();
    for (const auto &[w, problem] : m.noAccount) {
        if (options.json) {
            nlohmann::json wiring = WiringJson(w);
            wiring["problem"] = problem + " (it starts nothing)";
            noAccount.push_back(wiring);
        } else {
            printf("monitor:       %s, %s line %d: %s (it starts nothing)\n\n", w.call.monitor.c_str(), Visible(w.call.file).c_str(),
                   w.call.line, Visible(problem).c_str());
        }
    }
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
