#include "event_log.h"

#include <fstream>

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

std::vector<std::string> Lines(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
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
    return fields.count("event") && fields.count("outcome");
}

std::vector<RecordFields> LastRecords(const std::string &path, size_t count) {
    std::vector<std::string> lines = Lines(path);
    if (lines.size() < count) {
        std::vector<std::string> older = Lines(path + ".1");
        lines.insert(lines.begin(), older.begin(), older.end());
    }
    std::vector<RecordFields> records;
    for (const std::string &line : lines) {
        RecordFields fields;
        if (ParseRecordLine(line, fields)) records.push_back(fields);
    }
    if (records.size() > count) records.erase(records.begin(), records.end() - static_cast<long>(count));
    return records;
}

std::string DescribeRecord(const RecordFields &r) {
    std::string time = Field(r, "time");
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    std::string text = time + "  " + Field(r, "event") + "  ";
    if (Field(r, "outcome") == "started") {
        text += "started, process id " + Field(r, "pid");
    } else {
        text += "not started: " + Field(r, "reason");
    }
    if (r.count("command")) text += "\n    command line: [" + Field(r, "command") + "]";
    if (!Field(r, "folder").empty()) text += "\n    folder:       [" + Field(r, "folder") + "]";
    return text;
}
