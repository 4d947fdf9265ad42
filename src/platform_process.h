// The seam, one concern: this executable, starting programs and waiting
// for them, the environment they inherit, why a start failed.
#pragma once

#include "launcher_types.h"

// The folder separator that the executable path query gives back.
extern const char kPathSeparator;

// Writes the running executable's full path into out (size bytes) and returns
// its length; 0 when the query failed, size or more when the path was cut.
unsigned PlatformExecutablePath(char *out, unsigned size);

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

unsigned long PlatformProcessId();

// The reason a start of commandLine failed with error, when the error (and,
// on POSIX, a look at the folder and the program) tells it: one of the
// record's reasons for a program, an interpreter or a folder. Else null, and
// text (size bytes) gets the system's own text for the error. folder:
// WORKFOLDER, or null.
const char *PlatformStartFailure(unsigned long error, const char *commandLine, const char *folder, char *text, unsigned size);

// Starts argv[0] (found as the launcher finds a program) with argv as its
// arguments, the standard files and environment this process has; fills
// outcome. PlatformWaitForStarted then waits until that program ends.
bool PlatformStartArguments(const char *const *argv, int count, StartOutcome *outcome);
void PlatformWaitForStarted();

// Sets name to value in this process's environment, which every program it
// starts from then on inherits.
void PlatformSetEnvironment(const char *name, const char *value);

// Copies the value of name in this process's environment into out (size
// bytes), cut to size - 1 characters; cut, when given, says whether it was.
// False only when it is not set.
bool PlatformGetEnvironment(const char *name, char *out, unsigned size, bool *cut = nullptr);

// Writes this process's working folder into out (size bytes); false, with
// out empty, when it cannot be had whole.
bool PlatformWorkingFolder(char *out, unsigned size);

// Writes text to this process's standard output, if it has one.
void PlatformWriteStandardOutput(const char *text, unsigned length);

// Writes text to this process's standard error, if it has one.
void PlatformWriteStandardError(const char *text, unsigned length);
