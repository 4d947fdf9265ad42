// Any bytes as a configuration file, with the section and key taken from the
// input: the reader agrees with a plain whole-file model of its rules (a
// byte-order mark skipped, or read as Windows reads it), reads the same
// however the file arrives and however many sections one pass looks in, and
// finds a well-formed key whatever stands around its section.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "profile_reader.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13) || c == 0x1A; }

std::string TrimThenCutAtNul(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    std::string t = s.substr(b, e - b);
    return t.substr(0, t.find('\0'));
}

bool SameName(std::string a, std::string b) {
    auto upper = [](std::string s) {
        for (char &c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return s;
    };
    return upper(a) == upper(b);
}

// The rules, read straight off a whole file of short lines.
std::string Model(const std::string &file, const std::string &sectionQuery, const std::string &keyQuery, bool skipMark) {
    const std::string section = TrimThenCutAtNul(sectionQuery), key = TrimThenCutAtNul(keyQuery);
    size_t at = skipMark && file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool inSection = false;
    while (at <= file.size()) {
        size_t end = std::min(file.find('\n', at), file.find('\r', at));
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        at = end + 1;
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) ++first;
        line = line.substr(first);
        if (line.empty()) continue;
        // A header's name ends at its first "]", or at the line end.
        if (line[0] == '[') {
            if (inSection) return "";
            const size_t close = line.find(']');
            inSection = SameName(TrimThenCutAtNul(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        size_t equals = line.find('=');
        if (!SameName(TrimThenCutAtNul(line.substr(0, equals)), key)) continue;
        if (equals == std::string::npos) return "";
        std::string value = TrimThenCutAtNul(line.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            value = value.substr(1, value.size() - 2);
        }
        return value.substr(0, 259);
    }
    return "";
}

struct Source {
    const std::string *text;
    size_t at;
    size_t chunk;
};

unsigned Supply(void *context, char *out, unsigned size) {
    Source &s = *static_cast<Source *>(context);
    size_t count = std::min({static_cast<size_t>(size), s.chunk, s.text->size() - s.at});
    memcpy(out, s.text->data() + s.at, count);
    s.at += count;
    return static_cast<unsigned>(count);
}

std::string Scan(const std::string &file, const std::string &section, const std::string &key, size_t chunk,
                 ByteOrderMark mark = kMarkSkipped) {
    Source source = {&file, 0, chunk};
    char value[260];
    ScanProfileValue(Supply, &source, section.c_str(), key.c_str(), value, sizeof value, mark);
    Check(strlen(value) <= 259 && strpbrk(value, "\r\n") == nullptr);
    return value;
}

std::string Line(const std::string &input, size_t &at) {
    size_t end = input.find('\n', at);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(at, std::min<size_t>(end - at, 40));
    at = std::min(input.size(), end + 1);
    return line.substr(0, line.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 97;
    std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t at = 0;
    std::string section = Line(input, at);
    std::string key = Line(input, at);
    std::string file = input.substr(at);

    std::string value = Scan(file, section, key, 1 << 20);
    Check(value == Model(file, section, key, true));
    Check(value == Scan(file, section, key, chunk));
    Check(Scan(file, section, key, chunk, kMarkInFirstLine) == Model(file, section, key, false));

    // Keys of two sections in one pass read as two passes do.
    char first[260], second[260];
    const ProfileQuery queries[] = {{section.c_str(), key.c_str(), first}, {"Quillmet", "LOG", second}};
    Source source = {&file, 0, chunk};
    ScanProfileQueries(Supply, &source, queries, 2, sizeof first);
    Check(first == value && second == Scan(file, "Quillmet", "LOG", 1 << 20));

    // A key in a well-formed section is found whatever junk stands around it.
    std::string lower = file;
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower.find("qmfzsect") == std::string::npos) {
        std::string wrapped =
            file.substr(0, file.size() / 2) + "\n[QMFZSECT]\nQMFZKEY=found it\n[QMFZOTHER]\n" + file.substr(file.size() / 2);
        Check(Scan(wrapped, "QMFZSECT", "QMFZKEY", chunk) == "found it");
    }
    return 0;
}
