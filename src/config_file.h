// Where the action configuration lies and how one event's action is read.
#pragma once

#include "launcher_types.h"

// The configuration file's name, beside the executable.
extern const char kConfigFileName[];

// Joins the folder of exePath (length characters, ending at its last
// separator) and the configuration file's name into out (kValueSize bytes).
// Fails, leaving out empty, when the path was cut or not had (length 0 or
// kLongPathSize and more), has no separator, or the result would not fit.
bool ComposeConfigPath(const char *exePath, unsigned length, char separator, char *out);

// Sets the process-wide configuration path once, from the executable's path.
// When no exact path can be had there is no configuration: values read empty.
void BuildConfigPath();

// Uses path as the configuration instead (a companion tool's choice); a path
// that does not fit a record means no configuration.
void UseConfigPath(const char *path);

// The configuration path in force; empty when there is none.
const char *ConfigPath();

// Reads one key of one section into value (kValueSize bytes), asking the
// platform's reader at this moment; empty text when anything is missing.
void ReadActionValue(const char *section, const char *key, char *value);

// Reads the section's PROCESS, WORKFOLDER and ARGS, all three from the file
// as it is when the call begins; empty values when anything is missing.
// log, when given (kValueSize bytes), gets LOG of [Quillmet] from the same
// pass over the file.
void ReadEventAction(const char *section, EventAction *action, char *log = nullptr);

// Reads LOG of [Quillmet] alone (kValueSize bytes), for a call that sets
// no event; empty when anything is missing.
void ReadLogSetting(char *log);
