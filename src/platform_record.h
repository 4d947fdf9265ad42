// The seam, one concern: the record of what ran - the local time, the log
// file and its writer, the system log.
#pragma once

#include "platform_process.h"
#include "launcher_types.h"

// The local time of day with its offset from UTC, to the second.
struct LocalTime {
    int year, month, day, hour, minute, second;
    int offsetMinutes;  // east of UTC
};
void PlatformLocalTime(LocalTime *time);

// The line end of a text file on this platform.
extern const char kLineEnd[];

// Appends text (whole lines, their line ends included) to the log file at
// path in one write, creating it with mode 0640. Writers take turns on a
// lock of their own, NAME.lock beside the log, which only this account may
// open: no reader of the log can delay or drop a line. A file that has
// passed limit bytes is first moved to path.1, replacing that, under that
// lock; when it cannot be moved nothing more is appended. A file left with a
// torn last line gets a line end first. Only a regular file of this account
// or root's is written, reached without a link through folders that are all
// root's or this account's; nothing of it is inherited by a started program.
// Lines not written are counted in a note to the system log (standard error
// where there is none), with the reason. On POSIX a process of its own,
// outside the caller's process group and session, writes, so that a slow or
// frozen file system holds up nothing else (a minute at most) and a kill of
// the caller's group loses nothing; where no process can be made, the lines
// are written at once without waiting for the lock.
void PlatformAppendLog(const char *path, const char *text, unsigned length, unsigned long limit);

// The lines of a run, asked for by its writer once the caller closed the
// record or ended: context is the caller's; startsBegun counts the calls of
// PlatformStartProcess since PlatformOpenRecord; unfinished, when not null,
// is what the last of them started, though the caller ended before that
// call returned. Returns the length written into out (size bytes).
typedef unsigned (*RecordLines)(void *context, int startsBegun, const StartOutcome *unfinished, char *out, unsigned size);

// The record of one run, in which every action that started has its line,
// whatever ends the caller: the writer, made here before the first action
// starts, waits until PlatformCloseRecord or the caller's end (a kill
// included), asks lines for the run's lines, and writes them as
// PlatformAppendLog does, or to the system log when path is kSystemLogName.
// It neither delays the caller nor an action. Where no writer can be made,
// PlatformCloseRecord writes them in the caller, as PlatformAppendLog does.
void PlatformOpenRecord(const char *path, unsigned long limit, RecordLines lines, void *context);
void PlatformCloseRecord();

// What PlatformAppendLog's writer does, in this process and at once; wait
// false takes the lock only when it is free.
void PlatformWriteLog(const char *path, const char *text, unsigned length, unsigned long limit, bool wait = true);

// Whether the launcher, run as account, would write its record to the file
// at path: every folder on the way reached without a link and root's or
// account's, and the file, when there, a regular file of root's or
// account's. kAnyAccount stands for whichever one account owns them. Else
// why (size bytes) says what stands in the way.
enum : unsigned long { kAnyAccount = ~0UL };
bool PlatformIsOwnLogPlace(const char *path, unsigned long account, char *why, unsigned size);

// Sends line (no line end) to the system log, ident quillmet, facility
// daemon, without ever waiting; does nothing where there is none.
void PlatformSystemLog(const char *line, unsigned length);

// Whether this platform has Windows' event log, which LOG=eventlog names;
// elsewhere that value is a file's name, as any other.
extern const bool kHasEventLog;

// Adds an entry with that event ID, of its row's type (kEventLogKinds), and
// text as its one string to the Application event log under
// kEventSourceName, without waiting; false when it was not written. The
// calls it needs are loaded from the system's own folder on first use. Does
// nothing where there is none.
bool PlatformEventLog(unsigned id, const char *text);
