// Starting the program that one event's action names.
#pragma once

#include "config_file.h"
#include "platform.h"

// PROCESS, one blank and ARGS: both values whole and a NUL.
enum { kCommandLineSize = 2 * (kValueSize - 1) + 1 + 1 };

// Joins program, one blank and args into commandLine (kCommandLineSize bytes),
// as they stand: no quotes, no escaping, no trimming.
void BuildCommandLine(const char *program, const char *args, char *commandLine);

// Reads the section's PROCESS, WORKFOLDER and ARGS and starts the program
// without waiting for it. A failed start is skipped without a word.
void RunEventAction(const char *section);

// The same start, for a caller that wants to know what became of it.
bool StartEventAction(const char *section, StartOutcome *outcome);
