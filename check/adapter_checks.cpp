// The checks of the adapters' sections: [nut-notify] and [smartd-notify]
// map a monitor's notification types to status words.
#include "adapter_checks.h"

#include <cstdio>

#include "event_dispatch.h"
#include "notify_adapter.h"
#include "text_tools.h"

namespace {

std::vector<std::string> TypesOf(const NotifyAdapter &adapter) {
    return std::vector<std::string>(adapter.types, adapter.types + adapter.typeCount);
}

// The monitor's own spelling of key, compared as the reader compares keys.
std::string KnownType(const NotifyAdapter &adapter, const std::string &key) {
    for (const std::string &type : TypesOf(adapter)) {
        if (Upper(type) == Upper(key)) return type;
    }
    return "";
}

std::string TypeList(const NotifyAdapter &adapter) {
    std::string list;
    for (const std::string &type : TypesOf(adapter)) list += (list.empty() ? "" : ", ") + type;
    return list;
}

// The events that words set, by name.
std::vector<std::string> EventsOf(StatusWords words) {
    std::vector<std::string> events;
    for (const EventRow &row : kEventTable) {
        if (IsEventSet(row, words)) events.push_back(row.section);
    }
    return events;
}

std::string HexWord(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", word);
    return text;
}

// Whether the machine's upssched.conf passes key to nut-notify, as the
// reader compares keys.
bool NamedByUpssched(const Lint &lint, const std::string &key) {
    if (lint.adapter != &kNutAdapter) return false;
    for (const std::string &name : lint.context.upsschedNames) {
        if (Upper(name) == Upper(key)) return true;
    }
    return false;
}

// A key that names no type. nut-notify maps upssched's timer names by their
// key too, so there a key may be a timer of a file the checker did not read:
// renaming it could change what runs, and no edit is offered.
void WarnUnknownKey(Lint &lint, const ProfileLine &p, const std::string &name) {
    const NotifyAdapter &adapter = *lint.adapter;
    const std::string where = " in [" + std::string(adapter.name) + "]";
    const std::string raw(p.rawValue, p.rawValueLength);
    const std::string near = Nearest(Upper(name), [&] {
        std::vector<std::string> upper;
        for (const std::string &t : TypesOf(adapter)) upper.push_back(Upper(t));
        return upper;
    }());
    const std::string guess = near.empty() ? "" : " (did you mean " + KnownType(adapter, near) + "?)";
    const std::string message = "key " + name + where + " names no type that " + adapter.typeVariable + " takes";
    if (&adapter == &kNutAdapter) {
        WarnAdvice(
            lint, code::kUnknownNotifyType, p.number,
            message + guess + ", and upssched.conf names no timer " + name + ": it decides only if upssched passes that word to nut-notify",
            near.empty() ? "if it is no timer's name, the types are " + TypeList(adapter)
                         : "if it is no timer's name, write " + KnownType(adapter, near) + "=" + raw + " in its place");
    } else if (!near.empty()) {
        WarnEdit(lint, code::kUnknownNotifyType, p.number, message + ", so it never decides" + guess,
                 {KnownType(adapter, near) + "=" + raw});
    } else {
        WarnAdvice(lint, code::kUnknownNotifyType, p.number, message + ", so it never decides", "the types are " + TypeList(adapter));
    }
}

}  // namespace

const NotifyAdapter *AdapterOfSection(const std::string &section) {
    for (const NotifyAdapter *adapter : kNotifyAdapters) {
        if (Upper(adapter->name) == section) return adapter;
    }
    return nullptr;
}

void OnAdapterKey(Lint &lint, const ProfileLine &p, const std::string &name) {
    const NotifyAdapter &adapter = *lint.adapter;
    const std::string where = " in [" + std::string(adapter.name) + "]";
    const std::string value(p.value, p.valueLength);
    std::string type = KnownType(adapter, name);
    if (type.empty() && NamedByUpssched(lint, name)) type = name;
    if (type.empty()) {
        WarnUnknownKey(lint, p, name);
        return;
    }
    int read = 0;
    const char *text = value.c_str();
    const StatusWords words = DecodeStatusWordsFromParts(&text, 1, &read);
    if (value.empty()) return;  // the built-in entry stays
    if (read < 2 || (EventsOf(words).empty() && (words.alarm | words.warning) != 0)) {
        WarnAdvice(lint, code::kAdapterWordsSetNothing, p.number,
                   type + where + " is \"" + value + "\": the launcher reads alarm " + HexWord(words.alarm) + " warning " +
                       HexWord(words.warning) + ", which sets no event",
                   "write the two hexadecimal words of the events to start, such as 0 10 for WARNING_POWER, or 0 0 for none");
        return;
    }
    lint.report.adapterEntries.push_back({static_cast<int>(p.number), adapter.name, type, EventsOf(words)});
}

void CheckAdapterEntries(Lint &lint) {
    for (const AdapterEntry &entry : lint.report.adapterEntries) {
        for (const std::string &event : entry.events) {
            bool configured = false;
            auto keys = lint.report.keys.find(event);
            if (keys != lint.report.keys.end()) {
                for (const auto &key : keys->second) configured = configured || !key.second.value.empty();
            }
            if (configured) continue;
            WarnAdvice(lint, code::kAdapterEventUnconfigured, entry.line,
                       entry.type + " in [" + entry.adapter + "] starts " + event + ", which has no action: the call starts nothing",
                       "write [" + event + "] with the PROCESS to start, or map " + entry.type + " to another event");
        }
    }
}
