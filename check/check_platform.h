// What quillmet-check asks of the operating system beyond the launcher's own
// seam: one file per platform behind it.
#pragma once

#include <string>
#include <vector>

#include "config_lint.h"

// The platform whose launcher this checker stands beside.
extern const Target kTarget;

enum class FileKind { kMissing, kRegular, kFolder, kOther };

FileKind KindOf(const std::string &path);

// Whether the file may be run by this user.
bool IsExecutable(const std::string &path);

// Whether users other than the owner may write the file; where the platform
// cannot tell, false. fix gets the command that mends it.
bool OthersMayWrite(const std::string &path, std::string &fix);

// The names process creation tries for a command line, in its order: one on
// POSIX; on Windows, for an unquoted name with blanks, each prefix that ends
// at a blank, as CreateProcessA tries them.
std::vector<std::string> ProgramCandidates(const std::string &commandLine);

// Where a program name is looked for, in words, in the launcher's order.
std::string SearchedPlaces(const std::string &program);

// Why a file that was found would still not run; empty when it would.
std::string ScriptProblem(const std::string &path);

// UTF-16 text as the platform's reader takes it, in the ANSI code page;
// false where the launcher's reader does not read UTF-16.
bool DecodeWideText(const std::string &text, std::string &out);

bool StandardOutputIsTerminal();

// Waits up to seconds for a process that was just started; returns 1 and its
// exit status when it ended, 0 when it still runs, -1 when it cannot be
// waited for.
int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus);

// The operating system's text for an error code.
std::string ErrorText(unsigned long error);
