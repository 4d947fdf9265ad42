// once-per MINUTES STAMP PROGRAM [ARG...]: runs PROGRAM, and not again until
// MINUTES have passed since it last started; any other call does nothing.
// For actions that a monitor asks for on every poll while an alarm lasts,
// such as a shutdown script.
#pragma once

// The whole run, given the arguments after the program's own name; the exit
// status: 0 (the program ran and ended, or it was not its turn), 1 (it could
// not start), 2 (the arguments are wrong, with the usage on standard error).
// Started by the launcher for an event (QUILLMET_EVENT in the environment),
// it records one line for that event when LOG of the launcher's
// configuration (QUILLMET_CONFIG; by hand, the Quillmet.INI beside this
// program) names a record: started, skipped or not started (see
// event_record.h). Every failure is reported to the system log too and,
// called by hand, to the record as event=once-per.
int RunOncePer(int argc, const char *const *argv);
