// The events: which bit of which word stands for which section, in the
// order they are handled. Data only, so that the record and the checker can
// size and name by it without the dispatch unit.
#pragma once

#include <cstdint>

struct StatusWords {
    uint32_t alarm;
    uint32_t warning;
};

struct EventRow {
    bool inWarningWord;
    uint32_t mask;
    const char *section;
};

// The events, in the order they are handled.
inline constexpr EventRow kEventTable[] = {
    {false, 0x01, "ALARM_SMART"}, {false, 0x04, "ALARM_TEMP"},   {false, 0x08, "ALARM_VOLT"}, {false, 0x20, "ALARM_BAT"},
    {true, 0x04, "WARNING_TEMP"}, {true, 0x10, "WARNING_POWER"}, {true, 0x20, "WARNING_BAT"},
};

// The number of events, taken from the table.
enum { kEventCount = sizeof kEventTable / sizeof kEventTable[0] };
