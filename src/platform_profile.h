// The seam, one concern: reading the configuration as the platform's
// profile reader does.
#pragma once

#include "launcher_types.h"

// Reads one value of an INI file the way the platform's profile reader does:
// empty text when the file, section or key is missing; at most size - 1
// characters and a NUL.
void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path);

// Reads PROCESS, WORKFOLDER and ARGS of section from the INI file at path, by
// the same rules, as the file is when the call begins; empty values for
// whatever is missing. log, when not null, gets LOG of [Quillmet] too
// (kValueSize bytes).
void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log = nullptr);

// Reads LOG of [Quillmet] of the INI file at path into log (kValueSize
// bytes), by the same rules, with one open and one read of the file.
void PlatformReadLogSetting(const char *path, char *log);
