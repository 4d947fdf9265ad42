// The seven events as the launcher's rules state them, written here by hand
// and not read from the launcher's table: a change to that table fails the
// unit test that compares the two, and every end-to-end, Wine and checker
// test runs every event of this list.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

struct TestEvent {
    const char *section;
    bool inWarningWord;
    unsigned mask;
};

inline const std::vector<TestEvent> &TestEvents() {
    static const std::vector<TestEvent> events = {
        {"ALARM_SMART", false, 0x01}, {"ALARM_TEMP", false, 0x04},   {"ALARM_VOLT", false, 0x08}, {"ALARM_BAT", false, 0x20},
        {"WARNING_TEMP", true, 0x04}, {"WARNING_POWER", true, 0x10}, {"WARNING_BAT", true, 0x20},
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

// Command tails, given as the parts of an argument vector, and the events
// each sets: one table for the unit, end-to-end and Wine tests.
struct TailCase {
    std::vector<std::string> tail;
    std::set<std::string> expected;
};

inline const std::vector<TailCase> &TailCases() {
    static const std::vector<std::string> all = EventSections();
    static const std::vector<TailCase> cases = {
        {{"0", "0"}, {}},
        {{}, {}},
        {AllEventWords(), {all.begin(), all.end()}},
        {{"FFFFFFFF", "FFFFFFFF"}, {all.begin(), all.end()}},
        {{"12", "CB"}, {}},  // only bits that mean nothing
        {{"FFFFFFD2", "FFFFFFCB"}, {}},
        {{"0x20", "0X10"}, {"ALARM_BAT", "WARNING_POWER"}},
        {{"1-2"}, {"ALARM_SMART", "WARNING_TEMP", "WARNING_POWER", "WARNING_BAT"}},  // the sign ends the first word
        {{"1,2"}, {"ALARM_SMART"}},
        {{"", "21", "", "4", "more", "text"}, {"ALARM_SMART", "ALARM_BAT", "WARNING_TEMP"}},
        {{"2c", "0"}, {"ALARM_TEMP", "ALARM_VOLT", "ALARM_BAT"}},
        {{"-1", "0"}, {"ALARM_SMART", "ALARM_TEMP", "ALARM_VOLT", "ALARM_BAT"}},
        {{"100000001", "0"}, {"ALARM_SMART"}},
        {{"20"}, {"ALARM_BAT"}},
        {{"0", "20"}, {"WARNING_BAT"}},
        {{"zz", "20"}, {}},
    };
    return cases;
}

// A tail's parts joined by single blanks, as the launcher reads them.
inline std::string JoinedTail(const std::vector<std::string> &parts) {
    std::string tail;
    for (size_t i = 0; i < parts.size(); ++i) tail += (i > 0 ? " " : "") + parts[i];
    return tail;
}
