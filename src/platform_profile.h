// The seam, one concern: reading the configuration as the platform's
// profile reader does.
#pragma once

#include "launcher_types.h"

// Reads one value of an INI file the way the platform's profile reader does:
// empty text when the file, section or key is missing; at most size - 1
// characters and a NUL.
void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path);

// Reads PROCESS, WORKFOLDER and ARGS of section from the INI file at path, by
// the same rules; empty values for whatever is missing. log, when not null,
// gets LOG of [Quillmet] too (kValueSize bytes).
void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log = nullptr);

// Reads what one run of the launcher uses: PROCESS, WORKFOLDER and ARGS of
// each of count sections (kEventCount at most) into actions[i], and LOG of
// [Quillmet] into log when it is not null, by the same rules. A reader that
// can (POSIX) takes them all from one version of the file, in one pass.
void PlatformReadRunActions(const char *const *sections, int count, const char *path, EventAction *const *actions, char *log);
