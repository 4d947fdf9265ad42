// Each value of the text report under a stable key; what the text leaves
// out for a person (colours, the folder's wording) is plain data here.
#include <cstdio>

#include "check_access.h"
#include "check_system.h"
#include "report_json.h"

namespace {

const char *VerdictWord(Verdict v) { return v == Verdict::kStart ? "start" : (v == Verdict::kNoStart ? "no-start" : "unconfigured"); }

const char *KindWord(const Warning &w) {
    return IsEdit(w.repair) ? "edit" : w.repair == Repair::kCommand ? "command" : w.fix.empty() ? nullptr : "advice";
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

}  // namespace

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
    if (!run.plan.empty()) document["wiring_plan"] = run.plan;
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
                           {"sid", a.sid},
                           {"groups", a.groups},
                           {"path", a.path},
                           {"folder", a.folder},
                           {"access", a.kernel ? "kernel" : "modes"},
                           {"note", a.note}};
    return document;
}

namespace {

nlohmann::json InUtf8(const nlohmann::json &value) {
    if (value.is_string()) return SystemTextToUtf8(value.get<std::string>());
    if (!value.is_structured()) return value;
    nlohmann::json out = value;
    for (auto item = out.begin(); item != out.end(); ++item) *item = InUtf8(*item);
    return out;
}

}  // namespace

std::string JsonText(const nlohmann::json &document) {
    return InUtf8(document).dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
}

void PrintJson(const Options &options, const Run &run) { puts(JsonText(JsonOf(options, run)).c_str()); }
