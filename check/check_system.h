// What quillmet-check asks of the operating system, one concern: the
// system's other answers - processes, the system log and the journal, how a
// program is looked for, files read whole, the terminal, error texts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics.h"

// The platform whose launcher this checker stands beside.
extern const Target kTarget;

// Why records sent to the system log through the socket at path (/dev/log)
// would be dropped: nothing accepts a datagram there. Empty when something
// does.
std::string SystemLogProblem(const std::string &socket);

// The last limit journal entries that match (FIELD=value, as journalctl takes
// them), in journalctl's export format; false where there is no journal to
// read (no systemd-journald here, or no journalctl), and where journald
// does not run while a syslog file (/var/log/syslog) is kept.
bool ReadJournal(const std::string &match, unsigned limit, std::string &entries);

// One entry of Windows' Application event log, as it was read.
struct EventLogEntry {
    std::string source;
    unsigned id = 0;     // the event ID, without its severity bits
    unsigned type = 0;   // 1 error, 2 warning, 4 information
    long long time = 0;  // when it was written, seconds since 1970 (UTC)
    std::vector<std::string> strings;
};

// The newest most entries of the Application event log, of every source,
// newest first; false, with why, where there is none to read (Linux) or it
// cannot be opened.
bool ReadApplicationLog(size_t most, std::vector<EventLogEntry> &entries, std::string &why);

// The names process creation tries for a command line, in its order: one on
// POSIX; on Windows, for an unquoted name with blanks, each prefix that ends
// at a blank, as CreateProcessA tries them.
std::vector<std::string> ProgramCandidates(const std::string &commandLine);

// Where a program name is looked for, in words, in the launcher's order.
std::string SearchedPlaces(const std::string &program);

// The program name of the running process pid, as /proc/PID/comm shows
// it; empty where it cannot be had.
std::string ProcessName(const std::string &pid);

// Whether a process of that program name (as /proc/PID/comm shows it)
// runs; false where the platform cannot tell.
bool ProcessRunning(const std::string &name);

// The name of the account that owns the file at path (its number when it
// has none); empty when there is no such file or no owners.
std::string OwnerOf(const std::string &path);

// The paths a shell pattern (*, ?, [...]) names, sorted, as monit's include
// expands one; none where the platform has no such expansion.
std::vector<std::string> MatchingPaths(const std::string &pattern);

// UTF-16 text as the platform's reader takes it, in the ANSI code page;
// false where the launcher's reader does not read UTF-16.
bool DecodeWideText(const std::string &text, std::string &out);

// Text as the system's programs hold it, as UTF-8: on Windows the ANSI
// code page's bytes (what the launcher reads from the file) converted; on
// Linux, where text is UTF-8 already, text itself.
std::string SystemTextToUtf8(const std::string &text);

bool StandardOutputIsTerminal();

// Opens the regular file at path to read, never through a link and never
// waiting (nothing else is opened at all, not even a FIFO or a device on
// the way); null for anything else.
std::FILE *OpenRegularFile(const std::string &path);

// The size of an open file, and a read of size bytes at offset; false when
// that failed.
long long FileSize(std::FILE *file);
bool ReadAt(std::FILE *file, long long offset, char *out, size_t size);

// Waits up to seconds for a process that was just started; returns 1 and its
// exit status when it ended, 0 when it still runs, -1 when it cannot be
// waited for.
int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus);

// The operating system's text for an error code.
std::string ErrorText(unsigned long error);
