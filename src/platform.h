// The seam between the launcher's logic and the operating system. Each
// platform has one file behind it; nothing above this header names a system
// call or a system type.
#pragma once

#include "records.h"

// The folder separator that the executable path query gives back.
extern const char kPathSeparator;

// Writes the running executable's full path into out (size bytes) and returns
// its length; 0 when the query failed, size or more when the path was cut.
unsigned PlatformExecutablePath(char *out, unsigned size);

// Reads one value of an INI file the way the platform's profile reader does:
// empty text when the file, section or key is missing; at most size - 1
// characters and a NUL.
void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size,
                               const char *path);

// Reads PROCESS, WORKFOLDER and ARGS of section from the INI file at path, by
// the same rules; empty values for whatever is missing. log, when not null,
// gets LOG of [Quillmet] too (kValueSize bytes).
void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log = nullptr);

// What became of one start, for a caller that asks: the process id, or the
// operating system's error code.
struct StartOutcome {
    unsigned long processId;
    unsigned long error;
};

// Starts commandLine as a new process group, in folder when it is not null,
// with the launcher's environment and no handle of its own: the program's
// standard files are the null device unless keepStandardFiles asks for the
// caller's (a person watching a test start). Keeps nothing of the started
// program. Returns whether the start succeeded, and fills outcome when it is
// not null.
bool PlatformStartProcess(char *commandLine, const char *folder, bool keepStandardFiles, StartOutcome *outcome);

// Finds the file that a start of program (a name as process creation takes
// it from the command line) would run; false when there is none.
bool PlatformFindProgram(const char *program, char *path, unsigned size);

// The local time of day with its offset from UTC, to the second.
struct LocalTime {
    int year, month, day, hour, minute, second;
    int offsetMinutes;  // east of UTC
};
void PlatformLocalTime(LocalTime *time);

unsigned long PlatformProcessId();

// The line end of a text file on this platform.
extern const char kLineEnd[];

// The reason a start of commandLine failed with error, when the error (and,
// on POSIX, a look at the folder and the program) tells it: one of the
// record's reasons for a program, an interpreter or a folder. Else null, and
// text (size bytes) gets the system's own text for the error. folder:
// WORKFOLDER, or null.
const char *PlatformStartFailure(unsigned long error, const char *commandLine, const char *folder, char *text, unsigned size);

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

// once-per's lock at path, held by an open handle of this process that no
// started program inherits, until PlatformReleaseLock or the end of the
// process, however that ends: taken; busy (another process held it for
// waitMilliseconds); or refused (a link, not this account's own file, or it
// cannot be made). A lock file that others may open is replaced first.
enum LockResult { kLockTaken, kLockBusy, kLockRefused };
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds);
void PlatformReleaseLock();

// When the stamp file at path was last written, in seconds since 1970;
// false when there is none, or it is not this account's or root's.
// PlatformNow is the same clock now.
bool PlatformStampTime(const char *path, long long *seconds);
long long PlatformNow();

// Writes the stamp at path now: this account's own regular file, made when
// missing (whatever else stands there is replaced), never through a link;
// false when that failed.
bool PlatformWriteStamp(const char *path);

// Starts argv[0] (found as the launcher finds a program) with argv as its
// arguments, the standard files and environment this process has; fills
// outcome. PlatformWaitForStarted then waits until that program ends.
bool PlatformStartArguments(const char *const *argv, int count, StartOutcome *outcome);
void PlatformWaitForStarted();

// Sends line (no line end) to the system log, ident quillmet, facility
// daemon, without ever waiting; does nothing where there is none.
void PlatformSystemLog(const char *line, unsigned length);

// Sets name to value in this process's environment, which every program it
// starts from then on inherits.
void PlatformSetEnvironment(const char *name, const char *value);

// Copies the value of name in this process's environment into out (size
// bytes); false when it is not set or does not fit.
bool PlatformGetEnvironment(const char *name, char *out, unsigned size);

// Writes text to this process's standard error, if it has one.
void PlatformWriteStandardError(const char *text, unsigned length);
