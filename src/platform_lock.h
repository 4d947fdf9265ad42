// The seam, one concern: once-per's lock and stamp.
#pragma once

#include "launcher_types.h"

// Whether once-per may use the folder that holds the stamp at path: on
// POSIX reached folder by folder without a link, every folder on the way
// root's or this account's (for root, root's alone), as the record reaches
// LOG's; else why (size bytes) says what stands in the way, and nothing in
// that folder is to be made or changed. The calls below resolve the stamp's
// and the lock's folder the same way each time, and act on nothing they
// cannot reach so. A folder that accounts other than its owner may write,
// without the sticky bit (another account could replace the stamp at any
// time), is usable but sets shared, with why.
bool PlatformIsOwnStampFolder(const char *path, bool *shared, char *why, unsigned size);

// once-per's lock at path, held by an open handle of this process that no
// started program inherits, until PlatformReleaseLock or the end of the
// process, however that ends: taken; busy (another process held it for
// waitMilliseconds); taken in turns (the lock file could not be trusted,
// but the calls of this account take turns on the stamp or the lock's
// folder instead: two at once never both go on); or refused (none of those
// could be had). A lock file of this account's that others may open is
// replaced first.
enum LockResult { kLockTaken, kLockBusy, kLockInTurns, kLockRefused };
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds);
void PlatformReleaseLock();

// When the stamp file at path was last written, in seconds since 1970;
// false when there is none, or it is not a regular file of this account's
// own (root's counts for root alone) with one link, which untrusted, when
// given, tells apart (true: something stands there that is not counted).
// PlatformNow is the same clock now.
bool PlatformStampTime(const char *path, long long *seconds, bool *untrusted = nullptr);
long long PlatformNow();

// Writes the stamp at path now: this account's own regular file with one
// link, made when missing (whatever else stands there is replaced), never
// through a link or a second name;
// false when that failed.
bool PlatformWriteStamp(const char *path);
