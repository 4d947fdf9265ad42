// What quillmet-check asks of the operating system, one concern: writing
// --fix's file in place of the one it checked.
#pragma once

#include <cstdint>
#include <string>

// Keeps two --fix runs on one file apart: a lock on the file at path, taken
// without waiting and held until UnlockForFix. False with why when another
// run holds it or the file cannot be opened.
bool LockForFix(const std::string &path, intptr_t &lock, std::string &why);
void UnlockForFix(intptr_t lock);

// Replaces the file at path with text and keeps what was there as backup -
// only while the file still is the locked one and holds expected (what the
// edits were made from); else nothing is written and why says that the file
// changed meanwhile. The new file is made beside it, gets the owner, group,
// access control list (none inherited from the folder), extended attributes
// and mode of the original before it holds a byte, and is synced; it then
// takes the name: on POSIX by exchanging names with the original, which
// becomes the backup only if it is still as read (else it goes back). A
// backup name is never opened, nor followed if it is a link. A file with more
// than one name (hard links) is refused, with the names. False with why when
// anything failed: then the file and the old backup are as they were.
bool ReplaceFileKeepingBackup(const std::string &path, intptr_t lock, const std::string &expected, const std::string &text,
                              const std::string &backup, std::string &why);

// Called, when set, on POSIX between ReplaceFileKeepingBackup's last look at the file
// and its replacement, so that a test can edit the file in that window. Null
// in the programs.
extern void (*g_fixWindowHook)(const std::string &path);
