// What quillmet-check asks of the operating system beyond the launcher's own
// seam: one file per platform behind it.
#pragma once

#include <string>

enum class FileKind { kMissing, kRegular, kFolder, kOther };

FileKind KindOf(const std::string &path);

// Whether the file may be run by this user.
bool IsExecutable(const std::string &path);

// Whether users other than the owner may write the file; where the platform
// cannot tell, false.
bool OthersMayWrite(const std::string &path);

// Where a program name without a folder is looked for, in words.
std::string SearchedPlaces(const std::string &program);

// Whether the interpreter-line checks of scripts apply here.
bool RunsScriptsByInterpreterLine();

bool StandardOutputIsTerminal();

// Waits up to seconds for a process that was just started; returns 1 and its
// exit status when it ended, 0 when it still runs, -1 when it cannot be
// waited for.
int WaitForProcess(unsigned long processId, unsigned seconds, int &exitStatus);

// The operating system's text for an error code.
std::string ErrorText(unsigned long error);
