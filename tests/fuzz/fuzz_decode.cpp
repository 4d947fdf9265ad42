// Any bytes as a command tail: the decoder agrees with a plain model of
// "%x %x" and keeps the properties a monitor relies on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "event_dispatch.h"

namespace {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// One word of the model; end is where its scan stopped, digits where its
// digits begin.
struct ModelWord {
    bool read = false;
    uint32_t value = 0;
    size_t digits = 0;
    size_t end = 0;
};

ModelWord ModelRead(const std::string &t, size_t i) {
    ModelWord w;
    while (i < t.size() && IsSpace(t[i])) ++i;
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool zero = i < t.size() && t[i] == '0';
    if (zero && i + 1 < t.size() && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        i += 2;
        zero = false;
    }
    w.digits = i;
    uint64_t value = 0;
    while (i < t.size() && IsHex(t[i])) {
        value = (value * 16 + std::stoul(std::string(1, t[i]), nullptr, 16)) % (1ull << 32);
        ++i;
    }
    w.read = zero || i > w.digits;
    w.value = static_cast<uint32_t>(negative ? (0x100000000ull - value) % (1ull << 32) : value);
    w.end = i;
    return w;
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string tail(reinterpret_cast<const char *>(data), size);
    tail = tail.substr(0, tail.find('\0'));  // a tail is NUL-terminated text
    StatusWords words = DecodeStatusWords(tail.c_str());

    ModelWord first = ModelRead(tail, 0);
    ModelWord second = first.read ? ModelRead(tail, first.end) : ModelWord();
    Check(words.alarm == (first.read ? first.value : 0));
    Check(words.warning == (second.read ? second.value : 0));

    // A tail that begins with no sign, prefix or digit reads no word.
    size_t start = tail.find_first_not_of(" \t\n\v\f\r");
    if (start != std::string::npos && !IsHex(tail[start]) && tail[start] != '+' && tail[start] != '-') {
        Check(words.alarm == 0 && words.warning == 0);
    }
    // Text after the second word never changes the result.
    if (second.read) {
        StatusWords cut = DecodeStatusWords(tail.substr(0, second.end).c_str());
        Check(cut.alarm == words.alarm && cut.warning == words.warning);
    }
    // A word of more than eight digits has the value of its last eight.
    if (first.read && first.end - first.digits > 8) {
        std::string shorter = tail.substr(0, first.digits) + tail.substr(first.end - 8);
        Check(DecodeStatusWords(shorter.c_str()).alarm == words.alarm);
    }
    // An argument vector decodes as the same tail joined by single blanks.
    std::vector<std::string> parts(1);
    for (char c : tail) {
        if (c == ' ')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    std::vector<const char *> pointers;
    for (const std::string &part : parts) pointers.push_back(part.c_str());
    StatusWords joined = DecodeStatusWordsFromParts(pointers.data(), static_cast<int>(pointers.size()));
    Check(joined.alarm == words.alarm && joined.warning == words.warning);
    return 0;
}
