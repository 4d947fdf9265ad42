#include "event_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include "check_platform.h"
#include "event_log_table.h"
#include "platform.h"
#include "launcher_types.h"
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

// The line without its CR, when it ended in CR LF.
std::string WithoutCr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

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
            const std::string line = WithoutCr(pending.substr(end + 1));
            pending.erase(end);
            if (!overlong) more = take(line);
            overlong = false;
        }
        if (pending.size() > kLongestLine) {
            overlong = true;
            pending.clear();
        }
    }
    // The file's first line, which no line end comes before.
    if (more && at == 0 && !overlong && !pending.empty()) take(WithoutCr(pending));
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

namespace {

// The fields of one journal entry in export format, from at to the blank
// line that ends it (at is moved past it); a field given twice keeps the
// first. False at the end of the text.
bool NextJournalEntry(const std::string &text, size_t &at, std::map<std::string, std::string> &entry) {
    entry.clear();
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.empty()) return true;
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            entry.emplace(line.substr(0, equals), line.substr(equals + 1));
            continue;
        }
        // A binary field: its length in 8 bytes, little-endian, then its bytes and a newline.
        if (text.size() - at < 8) break;
        unsigned long long length = 0;
        for (size_t i = 8; i > 0; --i) length = length << 8 | static_cast<unsigned char>(text[at + i - 1]);
        at += 8;
        if (length > text.size() - at) break;
        entry.emplace(line, text.substr(at, static_cast<size_t>(length)));
        at += static_cast<size_t>(length) + 1;
    }
    at = text.size();
    return !entry.empty();
}

std::string EntryField(const std::map<std::string, std::string> &entry, const char *name) {
    auto found = entry.find(name);
    return found == entry.end() ? "" : found->second;
}

// Whether the trusted fields of an entry say that the launcher wrote it.
bool WrittenByLauncher(const std::map<std::string, std::string> &entry, const LauncherIdentity &launcher) {
    const std::string name = launcher.exe.substr(launcher.exe.rfind('/') + 1).substr(0, 15);  // _COMM is cut at 15
    const std::string uid = EntryField(entry, "_UID");
    return !launcher.exe.empty() && EntryField(entry, "_EXE") == launcher.exe && EntryField(entry, "_COMM") == name &&
           (uid == "0" || uid == std::to_string(launcher.uid));
}

// The entry's own time, from journald's clock (microseconds since 1970), as
// the record's time field reads.
std::string EntryTime(const std::map<std::string, std::string> &entry) {
    const std::string micro = EntryField(entry, "__REALTIME_TIMESTAMP");
    if (micro.empty() || micro.size() > 19 || micro.find_first_not_of("0123456789") != std::string::npos) return "";
    const time_t seconds = static_cast<time_t>(std::stoull(micro) / 1000000);
    const struct tm *local = std::localtime(&seconds);  // the checker has one thread
    char text[40];
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", local) == 0) return "";
    std::string out = text;
    return out.size() > 2 ? out.insert(out.size() - 2, ":") : out;  // +0100 as +01:00
}

}  // namespace

std::vector<RecordFields> TrustedJournalRecords(const std::string &entries, const LauncherIdentity &launcher, size_t count,
                                                size_t &forged) {
    std::vector<RecordFields> records;
    forged = 0;
    std::map<std::string, std::string> entry;
    for (size_t at = 0; NextJournalEntry(entries, at, entry);) {
        if (!WrittenByLauncher(entry, launcher)) {
            if (EntryField(entry, "SYSLOG_IDENTIFIER") == "quillmet") ++forged;
            continue;
        }
        RecordFields fields;
        if (!ParseRecordLine(EntryField(entry, "MESSAGE"), fields)) continue;
        fields.emplace("time", EntryTime(entry));
        records.push_back(fields);
    }
    if (records.size() > count) records.erase(records.begin(), records.end() - static_cast<long>(count));
    return records;
}

namespace {

// Seconds since 1970 as the record's time reads, in UTC.
std::string UtcTime(long long seconds) {
    const time_t at = static_cast<time_t>(seconds);
    const struct tm *utc = std::gmtime(&at);  // the checker has one thread
    char text[40];
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", utc) == 0) return "";
    return text;
}

}  // namespace

std::vector<RecordFields> EventLogRecords(const std::vector<EventLogEntry> &entries, size_t count) {
    std::vector<RecordFields> records;
    for (const EventLogEntry &entry : entries) {
        if (records.size() >= count) break;
        if (entry.source != kEventSourceName || entry.strings.size() != 1) continue;
        const std::string &text = entry.strings[0];
        RecordFields fields;
        if (entry.id == kEntryRecordLost) {
            fields = {{"event", "record"}, {"outcome", "lost"}, {"reason", text.substr(0, text.find_first_of("\r\n"))}};
        } else if (EventLogTypeOf(entry.id) == 0 || !ParseRecordLine(text, fields)) {
            continue;
        }
        fields["time"] = UtcTime(entry.time);
        records.push_back(fields);
    }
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
    // An entry of lines the launcher could not write to its LOG file.
    if (outcome == "lost") return time + "  record lost: " + Visible(Field(r, "reason"));
    if (Field(r, "event") == kNoEventName) {
        text += "called with alarm " + Visible(Field(r, "alarm")) + " warning " + Visible(Field(r, "warning")) + ": no event set";
    } else if (outcome == "started") {
        text += "started" + by + ", process id " + Visible(Field(r, "pid"));
    } else if (outcome == "skipped") {
        text += "skipped" + by + ": last started " + Visible(Field(r, "last")) + ", interval " + Visible(Field(r, "interval"));
    } else {
        text += "not started" + by + ": " + Visible(Field(r, "reason"));
    }
    // An adapter's call: which notification it was, as event=none lines look alike.
    if (!Field(r, "notification").empty()) text += "\n    notification: " + Visible(Field(r, "notification"));
    if (outcome != "not started" && r.count("reason")) text += "\n    note:         " + Visible(Field(r, "reason"));
    if (r.count("command")) text += "\n    command line: [" + Visible(Field(r, "command")) + "]";
    if (!Field(r, "folder").empty()) text += "\n    folder:       [" + Visible(Field(r, "folder")) + "]";
    if (!Field(r, "cut").empty()) text += "\n    cut:          " + Visible(Field(r, "cut")) + " longer than 259 characters, cut there";
    return text;
}
