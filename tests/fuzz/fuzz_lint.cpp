// Any bytes as a configuration, for either launcher, as read or as UTF-16:
// the line checks, the verdicts and the proof of fixes give a report and
// never abort or throw; and every edit the proof keeps, applied, leaves no
// warning of its own behind.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "config_lint.h"
#include "fix_proof.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// A machine on which every absolute path under /usr/bin is a program.
LintContext Machine() {
    LintContext context;
    context.findProgram = [](const std::string &name) {
        if (name.rfind("/usr/bin/", 0) == 0) return name;
        return name.find_first_of("/\\ ") == std::string::npos && !name.empty() ? "/usr/bin/" + name : std::string();
    };
    return context;
}

std::map<std::string, int> Messages(const std::vector<Warning> &warnings) {
    std::map<std::string, int> messages;
    for (const Warning &w : warnings) ++messages[w.message];
    return messages;
}

// UTF-16 little-endian as the Windows checker decodes it, byte for byte.
std::string Narrow(const std::string &wide) {
    std::string text;
    for (size_t i = 0; i + 1 < wide.size(); i += 2) text += wide[i];
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const Target target = (data[0] & 1) ? Target::kWindows : Target::kPosix;
    const bool wide = (data[0] & 2) && target == Target::kWindows;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (wide) text = Narrow(text);
    LintReport report = LintConfiguration(text, target, wide, Machine());
    ProveEdits(text, target, wide, Machine(), report.warnings);
    for (const Warning &w : report.warnings) {
        if (!IsEdit(w.repair)) continue;
        const std::map<std::string, int> before = Messages(report.warnings);
        const std::string fixed = ApplyEdits(text, {w.edit});
        const std::map<std::string, int> after = Messages(LintConfiguration(fixed, target, wide, Machine()).warnings);
        auto left = after.find(w.message);
        Check(left == after.end() || left->second < before.at(w.message));
    }
    return 0;
}
