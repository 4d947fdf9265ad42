// Starting the program that one event's action names.
#pragma once

#include <cstdint>

#include "event_record.h"
#include "platform_process.h"
#include "launcher_types.h"

// Joins program, one blank and args into commandLine (kCommandLineSize bytes),
// as they stand: no quotes, no escaping, no trimming.
void BuildCommandLine(const char *program, const char *args, char *commandLine);

// Starts an action's program without waiting for it: its command line, in its
// folder when one is given. keepStandardFiles is for a caller that watches
// the start (the launcher passes false); outcome, when not null, gets the
// process id or the error.
bool StartAction(const EventAction &action, bool keepStandardFiles, StartOutcome *outcome);

// Tells every program started from now on which event starts it, the words
// the launcher read and the configuration it read them from:
// QUILLMET_EVENT, QUILLMET_ALARM, QUILLMET_WARNING, QUILLMET_CONFIG.
void SetActionEnvironment(const char *section, uint32_t alarm, uint32_t warning);

// Reads the section's action (and the run's LOG, with the first event's, in
// the same pass) into outcome, then calls beforeStart (when not null) with
// context, starts the action, and fills outcome with what became of it. A
// failed start is skipped without a word to anyone but the record.
void RunEventAction(const char *section, RunContext &run, EventOutcome &outcome, void (*beforeStart)(void *context) = nullptr,
                    void *context = nullptr);
