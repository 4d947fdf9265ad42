// The seven events as the launcher's rules state them, written here by hand
// and not read from the launcher's table: a change to that table fails the
// unit test that compares the two, and every end-to-end, Wine and checker
// test runs every event of this list.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct TestEvent {
    const char *section;
    bool inWarningWord;
    unsigned mask;
};

inline const std::vector<TestEvent> &TestEvents() {
    static const std::vector<TestEvent> events = {
        {"ALARM_SMART", false, 0x01},  {"ALARM_TEMP", false, 0x04},    {"ALARM_VOLT", false, 0x08},
        {"ALARM_BAT", false, 0x20},    {"WARNING_TEMP", true, 0x04},   {"WARNING_POWER", true, 0x10},
        {"WARNING_BAT", true, 0x20},
    };
    return events;
}

inline std::vector<std::string> EventSections() {
    std::vector<std::string> sections;
    for (const TestEvent &e : TestEvents()) sections.push_back(e.section);
    return sections;
}

// The two status words, in hexadecimal, that set every event of the list.
inline std::vector<std::string> AllEventWords() {
    unsigned words[2] = {0, 0};
    for (const TestEvent &e : TestEvents()) words[e.inWarningWord] |= e.mask;
    std::vector<std::string> out;
    for (unsigned word : words) {
        char text[16];
        snprintf(text, sizeof text, "%X", word);
        out.push_back(text);
    }
    return out;
}
