// The record's entries in Windows' Application event log: one row for each
// kind of record line, with its event ID, its type and the text Event
// Viewer shows for it, in which %1 is the record line. Data only. CMake
// writes the message table that quillmet.exe carries from these rows (one
// row a line, as below), so the IDs and texts are written here alone; an ID,
// once given, is never given to another kind.
#pragma once

// Windows' own values of an entry's type.
enum EventLogType : unsigned short { kEntryError = 1, kEntryWarning = 2, kEntryInformation = 4 };

struct EventLogKind {
    unsigned id;
    EventLogType type;
    const char *kind;     // the record line it is for, in the record's words
    const char *message;  // what Event Viewer shows; %1 is the line
};

inline constexpr EventLogKind kEventLogKinds[] = {
    {1, kEntryInformation, "started", "An action started: %1"},
    {2, kEntryError, "not started", "An action did not start: %1"},
    {3, kEntryInformation, "none", "Quillmet was called with no event set: %1"},
    {4, kEntryInformation, "skipped", "once-per skipped an action, as it was not its turn: %1"},
    {5, kEntryWarning, "record lost", "Record lines could not be written to the LOG file: %1"},
};

// The row of a kind, found by its words; the last row's for none.
inline const EventLogKind &FindEventLogKind(const char *kind) {
    for (const EventLogKind &row : kEventLogKinds) {
        const char *a = row.kind, *b = kind;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return row;
    }
    return kEventLogKinds[sizeof kEventLogKinds / sizeof kEventLogKinds[0] - 1];
}
