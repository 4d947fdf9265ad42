// Decoding the two status words and handling the set events in table order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_dispatch.h"
#include "event_list.h"

namespace {

struct DecodeCase {
    const char *tail;
    uint32_t alarm;
    uint32_t warning;
};

const DecodeCase kDecodeCases[] = {
    {"0 0", 0, 0},
    {"3D 34", 0x3D, 0x34},
    {"12 CB", 0x12, 0xCB},
    {"0x20 0X10", 0x20, 0x10},
    {"1-2", 1, 0xFFFFFFFE},  // the sign ends the first word
    {"1,2", 1, 0},           // the comma stops the scan
    {"   21    4   more text", 0x21, 4},
    {"2c 0", 0x2C, 0},
    {"2C 0", 0x2C, 0},
    {"-1 0", 0xFFFFFFFF, 0},
    {"100000001 0", 1, 0},  // only the last eight digits count
    {"123456789abcdef01234 5", 0xCDEF01234 & 0xFFFFFFFF, 5},
    {"20", 0x20, 0},  // a missing word counts as 0
    {"", 0, 0},
    {"   ", 0, 0},
    {"zz 20", 0, 0},  // no first word, so no second either
    {"0x 20", 0, 0},  // "0x" alone has no digits
    {"0xg 20", 0, 0},
    {"0 0x", 0, 0},
    {"0", 0, 0},
    {"+20 +0x4", 0x20, 4},
    {"-0x1 -0", 0xFFFFFFFF, 0},
    {"- 1 2", 0, 0},  // a sign must be followed by the word
    {"\t\n\v\f\r20\r\n4", 0x20, 4},
    {"\xA0"
     "20 4",
     0, 0},  // a byte from 128 up is no white space
    {"20\xA0 4", 0x20, 0},
    {"20 4 ffffffff", 0x20, 4},
    {"0x0x20 4", 0, 0},
    {"00x20 4", 0, 0},  // "0" then "0x20" is no second word
};

TEST(DecodeStatusWords, TableOfTails) {
    for (const DecodeCase &c : kDecodeCases) {
        StatusWords words = DecodeStatusWords(c.tail);
        EXPECT_EQ(words.alarm, c.alarm) << "tail \"" << c.tail << "\"";
        EXPECT_EQ(words.warning, c.warning) << "tail \"" << c.tail << "\"";
    }
}

TEST(DecodeStatusWords, PartsReadAsIfJoinedBySingleBlanks) {
    const std::vector<std::vector<const char *>> vectors = {
        {"20", "4"}, {"", "20", "", "4"}, {"1", "-2"}, {"0x", "20"}, {"12345678", "9abcdef0123"}, {}, {"20"}, {"1,", "2"}, {"-", "1"}};
    for (const auto &parts : vectors) {
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) joined += (i ? " " : "") + std::string(parts[i]);
        StatusWords fromParts = DecodeStatusWordsFromParts(parts.data(), static_cast<int>(parts.size()));
        StatusWords fromTail = DecodeStatusWords(joined.c_str());
        EXPECT_EQ(fromParts.alarm, fromTail.alarm) << joined;
        EXPECT_EQ(fromParts.warning, fromTail.warning) << joined;
    }
}

TEST(DecodeStatusWords, VeryLongWordKeepsItsLastEightDigits) {
    std::string tail(100000, 'f');
    tail += "00000020 4";
    StatusWords words = DecodeStatusWords(tail.c_str());
    EXPECT_EQ(words.alarm, 0x20u);
    EXPECT_EQ(words.warning, 4u);
}

void RecordSection(const char *section, void *context) { static_cast<std::vector<std::string> *>(context)->push_back(section); }

std::vector<std::string> Dispatch(const char *tail) {
    std::vector<std::string> handled;
    DispatchEvents(DecodeStatusWords(tail), RecordSection, &handled);
    return handled;
}

TEST(EventTable, IsTheListOfEventsTheTestsRun) {
    ASSERT_EQ(kEventCount, static_cast<int>(TestEvents().size())) << "add the new event to tests/event_list.h";
    for (int i = 0; i < kEventCount; ++i) {
        EXPECT_STREQ(kEventTable[i].section, TestEvents()[i].section);
        EXPECT_EQ(kEventTable[i].inWarningWord, TestEvents()[i].inWarningWord) << TestEvents()[i].section;
        EXPECT_EQ(kEventTable[i].mask, TestEvents()[i].mask) << TestEvents()[i].section;
    }
}

// A process command line and the tail the Windows entry cuts from it.
TEST(CommandTailOf, CutsTheProgramNameByTheDocumentedRule) {
    const struct {
        const char *line;
        const char *tail;
    } cases[] = {
        {"quillmet.exe 20 0", "20 0"},
        {"C:\\\xDC"
         "berwachung\\quillmet.exe 20 0",
         "20 0"},                                             // bytes from 128 up belong to the name
        {"\"C:\\Program Files\\quillmet.exe\"20 0", "20 0"},  // the closing quote ends the name
        {"\"C:\\q.exe\" \xA0"
         "1",
         "\xA0"
         "1"},  // 0xA0 is no white space
        {"\"C:\\q.exe\" \t  \x01 20\t4", "20\t4"},
        {"\"unclosed name 20 0", ""},
        {"q.exe", ""},
        {"", ""},
        {"q.exe\x7F 20", "20"},  // 127 is part of the name
    };
    for (const auto &c : cases) EXPECT_STREQ(CommandTailOf(c.line), c.tail) << c.line;
}

using Sections = std::vector<std::string>;

TEST(DispatchEvents, HandlesSetEventsOnceEachInTableOrder) {
    for (const TailCase &c : TailCases()) {
        const std::string tail = JoinedTail(c.tail);
        Sections inTableOrder;
        for (const std::string &section : EventSections()) {
            if (c.expected.count(section)) inTableOrder.push_back(section);
        }
        EXPECT_EQ(Dispatch(tail.c_str()), inTableOrder) << "tail \"" << tail << "\"";
    }
}

}  // namespace
