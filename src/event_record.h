// The record of what ran: one line for every event the launcher handles,
// appended to the file that LOG of [Quillmet] names, or sent to the system
// log. Without LOG nothing is written anywhere.
//
// A line is key=value fields separated by one blank, as a person reads them
// and a program splits them:
//   time=2026-12-16T23:10:05+01:00 launcher=812 alarm=0x00000020
//   warning=0x00000000 event=ALARM_BAT outcome=started pid=815
//   command="/usr/bin/logger -t quillmet battery" folder="/var/tmp"
// (one line). A call made by an adapter has notification= before event=,
// the monitor's name for it as QUILLMET_NOTIFICATION gave it (nut:ONLINE,
// at most kNotificationSize - 1 characters), so that two calls that set no
// event still differ. A call that sets no event leaves one line that ends
// with event=none. A failed start has outcome="not started" and reason="..."
// instead of pid; an unconfigured event has only the reason. A value with
// anything but letters, digits and "+-.:_/" is in double quotes, inside
// which "\" and a double quote are escaped with "\", and control characters
// and DEL as \xNN: no value can end the line or forge a field. What would
// drive a reader's terminal (visible_text.h: C1 controls as characters and
// bytes, direction marks, line and paragraph separators) is written as \xNN
// byte by byte too. The system log gets the same line without its time.
//
// once-per, started by the launcher for an event, adds one line of its own
// for that event, with the launcher's words and notification, its own
// process id as launcher= (the launcher's line has it as pid=), the
// program's command as the launcher writes one and the folder it ran in, and
// by=once-per at the end:
// outcome=started with the program's pid; outcome=skipped with last= (when
// the program last started, UTC) and interval= (as given, e.g. 15m) when it
// was not its turn; or outcome="not started" with the reason. reason= on a
// started or skipped line notes what went wrong on the way (a lock or stamp
// it could not use).
//
// A value longer than 259 characters is cut there, and its action starts
// with what is left: cut= after folder= names the keys so cut (cut=ARGS,
// cut=PROCESS+ARGS).
#pragma once

#include "platform_process.h"
#include "event_log_table.h"
#include "platform_record.h"
#include "launcher_types.h"

// A log file that has passed this many bytes is moved aside before the next
// line; a test build may lower it.
#ifndef QUILLMET_LOG_LIMIT
#define QUILLMET_LOG_LIMIT (1024UL * 1024UL)
#endif

// What became of one event.
struct EventOutcome {
    const char *section;
    EventAction action;
    char commandLine[kCommandLineSize];  // the line the start was tried with
    bool started;
    StartOutcome start;
    const char *note;  // the reason, when a companion program says it; else null
    // once-per's line: the program that wrote it, else null (the launcher);
    // skipped when it was not the program's turn, with when it last
    // started (seconds since 1970) and the interval in minutes.
    const char *by;
    bool skipped;
    long long lastStart;
    long long intervalMinutes;
};

// Writes the record's fields after its time into out (size bytes), with no
// line end; returns the length. What does not fit is cut off.
unsigned FormatEventRecord(const RunContext &run, const EventOutcome &outcome, char *out, unsigned size);

// Writes time=... for time into out (at least 40 bytes); returns the length.
unsigned FormatRecordTime(const LocalTime &time, char *out);

// The lines of count events of a run into out (size bytes, kRecordSize a
// line): with their time for a file, without for the system log; each ends
// with a line end. Returns the length; lines that do not fit are left out.
unsigned FormatRunRecord(const RunContext &run, const EventOutcome *outcomes, int count, char *out, unsigned size);

// The event ID of the event log entry (kEventLogKinds) that the record line
// of an outcome is.
EventLogId EventLogIdOf(const EventOutcome &outcome);

// Records the count events of a run where its LOG says: a file, the system
// log, or nowhere when it is empty. Called once every action was started.
void RecordEvents(const RunContext &run, const EventOutcome *outcomes, int count);

// Opens the record of a run whose actions are yet to start (nothing when
// LOG is empty): lines gives the run's lines to its writer; CloseRecord
// once the last action was started hands them over. The event log's
// entries are the count outcomes, written when it closes.
void OpenRecord(const RunContext &run, RecordLines lines, void *context);
void CloseRecord(const RunContext &run, const EventOutcome *outcomes, int count);

// Records one line, event=none with the run's words, for a call that set no
// event.
void RecordNoEvent(const RunContext &run);
