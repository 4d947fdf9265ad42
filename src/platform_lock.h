// The seam, one concern: once-per's lock and stamp.
#pragma once

#include "launcher_types.h"

// once-per's lock at path, held by an open handle of this process that no
// started program inherits, until PlatformReleaseLock or the end of the
// process, however that ends: taken; busy (another process held it for
// waitMilliseconds); or refused (a link, not this account's own file with
// one link, or it cannot be made). A refused lock is not used, but the
// calls of this account still take turns, on the lock's folder: two at once
// never both go on. A lock file of this account's that others may open is
// replaced first.
enum LockResult { kLockTaken, kLockBusy, kLockRefused };
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds);
void PlatformReleaseLock();

// When the stamp file at path was last written, in seconds since 1970;
// false when there is none, or it is not a regular file of this account's
// own (root's counts for root alone) with one link.
// PlatformNow is the same clock now.
bool PlatformStampTime(const char *path, long long *seconds);
long long PlatformNow();

// Writes the stamp at path now: this account's own regular file with one
// link, made when missing (whatever else stands there is replaced), never
// through a link or a second name;
// false when that failed.
bool PlatformWriteStamp(const char *path);
