// The launcher's record of what ran, read back: each line split into its
// key=value fields, the last lines of a log and its older file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check_system.h"

using RecordFields = std::map<std::string, std::string>;

// Splits one record line into its fields, quotes and escapes undone; false
// when the line is not a record.
bool ParseRecordLine(const std::string &line, RecordFields &fields);

// Why the file at path is not one the launcher would write its record to:
// a folder on the way reached through a link, or not root's nor the one
// account's that owns the rest; the file no regular file of root's or that
// account's. Empty when it is one. Another account could have written any
// other, so the readers below take nothing from it.
std::string WhyNotTheLaunchersLog(const std::string &path);

// The last count records of the log at path, oldest first, taken from
// path.1 too when path holds fewer. The file is read as hostile input: from
// its end, a block at a time, keeping no more than count records; only a
// regular file reached without a link; lines that are no record (torn,
// forged, longer than any record) are skipped.
std::vector<RecordFields> LastRecords(const std::string &path, size_t count);

// The last record of each event in the log at path and its older file, read
// as above; memory for one record an event.
std::map<std::string, RecordFields> LastOfEachEvent(const std::string &path);

// The last count records the launcher sent to the system log, as a file
// such as rsyslog's /var/log/syslog holds them: lines of "TIME HOST
// quillmet[PID]: FIELDS", the line's own time taken for the record's.
std::vector<RecordFields> LastSystemLogRecords(const std::string &path, size_t count);

// Who writes the launcher's records to the journal: its program, as the
// real path that journald records in _EXE, and the accounts it runs as
// (root, and the monitor's).
struct LauncherIdentity {
    std::string exe;
    unsigned uid = 0;
};

// The last count records among journal entries in journalctl's export format
// (entries apart by a blank line; FIELD=value lines, or FIELD, a newline, a
// 64-bit little-endian length and the bytes), oldest first. Only entries
// whose trusted fields (set by journald, never by the sender) say the
// launcher wrote them count: _EXE its program, _COMM its name, _UID root or
// its account. forged gets the number of the other entries tagged quillmet,
// which any local user can write.
std::vector<RecordFields> TrustedJournalRecords(const std::string &entries, const LauncherIdentity &launcher, size_t count, size_t &forged);

// The last count records among Application event log entries (newest
// first, as ReadApplicationLog gives them), oldest first: those of the
// source kEventSourceName whose event ID is a record line's and whose one
// string is a record, the entry's own time (UTC) taken for the record's.
// An entry of lines not written to the LOG file is one record of its own,
// event=record outcome=lost, its first line as the reason. Any program may
// write under that source's name: what is read is not authenticated.
std::vector<RecordFields> EventLogRecords(const std::vector<EventLogEntry> &entries, size_t count);

// One record as a person reads it: time, event, outcome and what ran, with
// no control character of the file reaching the terminal.
std::string DescribeRecord(const RecordFields &record);

// The process id of a record, when it is a number that fits; else false.
bool RecordPid(const RecordFields &record, unsigned long long &pid);
