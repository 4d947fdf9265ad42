// The record's entries in Windows' Application event log: one row for each
// kind of record line, its event ID and its type, and after the row the
// text Event Viewer shows for it, in which %1 is the record line. Data only.
// CMake writes the message table that quillmet.exe carries from the IDs and
// the rows (one row a line, as below), so each is written here alone; the
// texts stay out of the programs, which need only the IDs. An ID, once
// given, is never given to another kind.
#pragma once

enum EventLogId : unsigned {
    kEntryStarted = 1,
    kEntryNotStarted = 2,
    kEntryNoEvent = 3,
    kEntrySkipped = 4,  // once-per's, when it was not the program's turn
    kEntryRecordLost = 5,
};

// Windows' own values of an entry's type.
enum EventLogType : unsigned short { kEntryError = 1, kEntryWarning = 2, kEntryInformation = 4 };

struct EventLogKind {
    EventLogId id;
    EventLogType type;
};

inline constexpr EventLogKind kEventLogKinds[] = {
    {kEntryStarted, kEntryInformation},  // An action started: %1
    {kEntryNotStarted, kEntryError},     // An action did not start: %1
    {kEntryNoEvent, kEntryInformation},  // Quillmet was called with no event set: %1
    {kEntrySkipped, kEntryInformation},  // once-per skipped an action, as it was not its turn: %1
    {kEntryRecordLost, kEntryWarning},   // Record lines could not be written to the LOG file: %1
};

// The type of the entries with that ID; 0 for an ID of no row.
inline unsigned short EventLogTypeOf(unsigned id) {
    for (const EventLogKind &row : kEventLogKinds) {
        if (row.id == id) return row.type;
    }
    return 0;
}
