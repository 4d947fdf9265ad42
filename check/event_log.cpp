#include "event_log.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "check_platform.h"
#include "platform.h"
#include "records.h"
#include "text_tools.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted value that begins at line[at] (the quote); false when it
// does not end.
bool ReadQuoted(const std::string &line, size_t &at, std::string &value) {
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\' || at + 1 >= line.size()) {
            value += c;
            continue;
        }
        char next = line[++at];
        if (next == 'x' && at + 2 < line.size() && HexValue(line[at + 1]) >= 0 && HexValue(line[at + 2]) >= 0) {
            value += static_cast<char>(HexValue(line[at + 1]) * 16 + HexValue(line[at + 2]));
            at += 2;
        } else {
            value += next;
        }
    }
    return false;
}

// No record comes near this; a longer line is skipped unread.
const size_t kLongestLine = 64 * 1024;

// Calls take for each line of the file at path, the last first, until it
// returns false; the line end (LF or CR LF) is not given.
void EachLineFromTheEnd(const std::string &path, const std::function<bool(const std::string &)> &take) {
    std::FILE *file = OpenRegularFile(path);
    if (file == nullptr) return;
    long long at = FileSize(file);
    std::string pending;  // the end of a line whose start lies before at
    bool overlong = false;
    std::vector<char> block(kLongestLine);
    bool more = true;
    while (more && at > 0) {
        const size_t size = static_cast<size_t>(std::min<long long>(at, static_cast<long long>(block.size())));
        at -= static_cast<long long>(size);
        if (!ReadAt(file, at, block.data(), size)) break;
        pending.insert(0, block.data(), size);
        for (size_t end; more && (end = pending.rfind('\n')) != std::string::npos;) {
            std::string line = pending.substr(end + 1);
            pending.erase(end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!overlong) more = take(line);
            overlong = false;
        }
        if (pending.size() > kLongestLine) {
            overlong = true;
            pending.clear();
        }
    }
    if (more && at == 0 && !overlong && !pending.empty()) take(pending);
    std::fclose(file);
}

std::string Field(const RecordFields &record, const std::string &key) {
    auto found = record.find(key);
    return found == record.end() ? "" : found->second;
}

}  // namespace

bool ParseRecordLine(const std::string &line, RecordFields &fields) {
    fields.clear();
    for (size_t at = 0; at < line.size();) {
        size_t equals = line.find('=', at);
        if (equals == std::string::npos || equals == at) return false;
        std::string key = line.substr(at, equals - at), value;
        if (key.find(' ') != std::string::npos) return false;
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            if (!ReadQuoted(line, at, value)) return false;
        } else {
            size_t end = line.find(' ', at);
            value = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : end;
        }
        // A key twice is two records glued together, or a forgery.
        if (!fields.emplace(key, value).second) return false;
        if (at < line.size() && line[at++] != ' ') return false;
    }
    // A call that set no event has no outcome.
    return fields.count("event") && (fields.count("outcome") || fields.at("event") == kNoEventName);
}

std::string WhyNotTheLaunchersLog(const std::string &path) {
    char why[kRecordSize];
    return PlatformIsOwnLogPlace(path.c_str(), kAnyAccount, why, sizeof why) ? "" : why;
}

std::vector<RecordFields> LastRecords(const std::string &path, size_t count) {
    std::vector<RecordFields> records;
    if (!WhyNotTheLaunchersLog(path).empty()) return records;
    for (const std::string &file : {path, path + ".1"}) {
        EachLineFromTheEnd(file, [&](const std::string &line) {
            RecordFields fields;
            if (records.size() < count && ParseRecordLine(line, fields)) records.push_back(fields);
            return records.size() < count;
        });
    }
    std::reverse(records.begin(), records.end());
    return records;
}

std::map<std::string, RecordFields> LastOfEachEvent(const std::string &path) {
    std::map<std::string, RecordFields> last;
    if (!WhyNotTheLaunchersLog(path).empty()) return last;
    for (const std::string &file : {path, path + ".1"}) {
        EachLineFromTheEnd(file, [&](const std::string &line) {
            RecordFields fields;
            // Only the events' own lines: a call with none set, or a
            // companion's line, is no event's last record.
            const std::vector<std::string> &events = EventNames();
            if (ParseRecordLine(line, fields) && std::count(events.begin(), events.end(), fields.at("event")) > 0) {
                last.emplace(fields.at("event"), fields);
            }
            return last.size() < EventNames().size();
        });
    }
    return last;
}

std::vector<RecordFields> LastSystemLogRecords(const std::string &path, size_t count) {
    std::vector<RecordFields> records;
    EachLineFromTheEnd(path, [&](const std::string &line) {
        const size_t tag = line.find(" quillmet["), message = line.find("]: ", tag == std::string::npos ? 0 : tag);
        RecordFields fields;
        if (tag != std::string::npos && message != std::string::npos && records.size() < count &&
            ParseRecordLine(line.substr(message + 3), fields)) {
            fields.emplace("time", line.substr(0, line.find(' ')));
            records.push_back(fields);
        }
        return records.size() < count;
    });
    std::reverse(records.begin(), records.end());
    return records;
}

bool RecordPid(const RecordFields &record, unsigned long long &pid) {
    auto found = record.find("pid");
    if (found == record.end() || found->second.empty() || found->second.size() > 19) return false;
    pid = 0;
    for (char c : found->second) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

std::string DescribeRecord(const RecordFields &r) {
    std::string time = Visible(Field(r, "time"));
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    std::string text = time + "  " + Visible(Field(r, "event")) + "  ";
    // once-per's line for the event that started it.
    const std::string by = r.count("by") ? " by " + Visible(Field(r, "by")) : "";
    const std::string outcome = Field(r, "outcome");
    if (Field(r, "event") == kNoEventName) {
        text += "called with alarm " + Visible(Field(r, "alarm")) + " warning " + Visible(Field(r, "warning")) + ": no event set";
    } else if (outcome == "started") {
        text += "started" + by + ", process id " + Visible(Field(r, "pid"));
    } else if (outcome == "skipped") {
        text += "skipped" + by + ": last started " + Visible(Field(r, "last")) + ", interval " + Visible(Field(r, "interval"));
    } else {
        text += "not started" + by + ": " + Visible(Field(r, "reason"));
    }
    if (outcome != "not started" && r.count("reason")) text += "\n    note:         " + Visible(Field(r, "reason"));
    if (r.count("command")) text += "\n    command line: [" + Visible(Field(r, "command")) + "]";
    if (!Field(r, "folder").empty()) text += "\n    folder:       [" + Visible(Field(r, "folder")) + "]";
    return text;
}
