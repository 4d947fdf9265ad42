// The seam, one concern: once-per's lock and stamp.
#pragma once

#include "records.h"

// once-per's lock at path, held by an open handle of this process that no
// started program inherits, until PlatformReleaseLock or the end of the
// process, however that ends: taken; busy (another process held it for
// waitMilliseconds); or refused (a link, not this account's own file, or it
// cannot be made). A lock file that others may open is replaced first.
enum LockResult { kLockTaken, kLockBusy, kLockRefused };
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds);
void PlatformReleaseLock();

// When the stamp file at path was last written, in seconds since 1970;
// false when there is none, or it is not this account's or root's.
// PlatformNow is the same clock now.
bool PlatformStampTime(const char *path, long long *seconds);
long long PlatformNow();

// Writes the stamp at path now: this account's own regular file, made when
// missing (whatever else stands there is replaced), never through a link;
// false when that failed.
bool PlatformWriteStamp(const char *path);
