// The seam on POSIX, one concern: once-per's lock and stamp. Every file is
// reached through its folder, opened as the record opens LOG's: folder by
// folder without a link, through folders of root's or this account's only,
// so that nothing is made or changed anywhere but the stamp's own folder as
// named.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform_lock.h"
#include "platform_posix.h"

namespace {

int g_lock = -1;

// Whether a file is one once-per may count on: a regular file of this
// account's own with one link. A file another account made, or a second
// name of a file it may write, could be held or kept fresh by that account.
bool IsOwnFile(const struct stat &info) { return S_ISREG(info.st_mode) && info.st_uid == geteuid(); }
bool IsTrustedFile(const struct stat &info) { return IsOwnFile(info) && info.st_nlink == 1; }

// The folder of path, opened folder by folder as the record opens LOG's;
// -1 with why when it may not be used. name gets the last component.
int StampFolder(const char *path, const char *&name, char *why, unsigned size) {
    unsigned long account = geteuid();
    return OpenOwnedFolderOf(path, name, account, why, size);
}

int StampFolder(const char *path, const char *&name) {
    char why[kRecordSize];
    return StampFolder(path, name, why, sizeof why);
}

// flock on fd, waiting up to waitMilliseconds for another holder.
LockResult HoldLock(int fd, unsigned waitMilliseconds) {
    for (unsigned waited = 0;; waited += 20) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kLockTaken;
        if (errno != EWOULDBLOCK || waited >= waitMilliseconds) return errno == EWOULDBLOCK ? kLockBusy : kLockRefused;
        usleep(20 * 1000);
    }
}

// The lock file name in folder (made when missing) when once-per may trust
// it as it stands, else -1; mine is set when what stands there is a file of
// this account's that it may replace (one others may open, or a second
// name).
int OpenTrustedLock(int folder, const char *name, bool &mine) {
    const int fd = openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    const bool known = fd >= 0 && fstat(fd, &info) == 0;
    mine = known && IsOwnFile(info);
    if (known && IsTrustedFile(info) && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The stamp beside the lock name, opened to be locked when it is a file of
// this account's own that no one else may open, which no other account can
// then hold; made when missing, with the time 0, which counts as long ago.
int OpenStampToLock(int folder, const char *lockName) {
    char stamp[kLongPathSize];
    const size_t length = strlen(lockName), suffix = sizeof ".lock" - 1;
    if (length <= suffix || length - suffix >= sizeof stamp) return -1;
    memcpy(stamp, lockName, length - suffix);
    stamp[length - suffix] = '\0';
    int fd = openat(folder, stamp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = openat(folder, stamp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        const struct timeval never[2] = {{0, 0}, {0, 0}};
        if (fd >= 0) futimes(fd, never);
        // Another call made it first: that one is locked on in turn.
        if (fd < 0 && errno == EEXIST) fd = openat(folder, stamp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && IsTrustedFile(info) && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

void KeepLock(int fd) {
    if (g_lock >= 0) close(g_lock);
    g_lock = fd;  // close-on-exec: no started program ever holds it
}

// Holds the lock of fd; kept for the rest of the process when taken, closed
// otherwise.
LockResult HoldAndKeep(int fd, unsigned waitMilliseconds) {
    const LockResult result = HoldLock(fd, waitMilliseconds);
    if (result == kLockTaken)
        KeepLock(fd);
    else
        close(fd);
    return result;
}

// A lock that cannot be trusted (another account's file, a link, one that
// others may open) is not used; the calls of this account then take turns
// on the stamp (or, when the stamp is not its own, on the stamp's folder)
// instead, so that two at once still start one program. Under that lock a
// file of this account's that others may open is replaced, which no other
// call can race, and the calls after it use the new file again.
LockResult TakeLockIn(int folder, const char *name, unsigned waitMilliseconds) {
    bool mine = false;
    int fd = OpenTrustedLock(folder, name, mine);
    if (fd >= 0) return HoldAndKeep(fd, waitMilliseconds);
    // Any account that may read the folder can hold a lock on it: the
    // stamp of this account's own comes first.
    if (!mine) {
        const int stamp = OpenStampToLock(folder, name);
        const LockResult onStamp = stamp < 0 ? kLockRefused : HoldAndKeep(stamp, waitMilliseconds);
        if (stamp >= 0) return onStamp == kLockTaken ? kLockInTurns : onStamp;
    }
    const int turns = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (turns < 0) return kLockRefused;
    const LockResult onFolder = HoldLock(turns, waitMilliseconds);
    if (onFolder != kLockTaken) {
        close(turns);
        return onFolder;
    }
    // Another call may have replaced it while this one waited.
    fd = OpenTrustedLock(folder, name, mine);
    if (fd < 0 && mine && unlinkat(folder, name, 0) == 0) fd = OpenTrustedLock(folder, name, mine);
    if (fd >= 0) {
        close(turns);
        return HoldAndKeep(fd, waitMilliseconds);
    }
    KeepLock(turns);
    return kLockInTurns;
}

}  // namespace

bool PlatformIsOwnStampFolder(const char *path, bool *shared, char *why, unsigned size) {
    const char *name = nullptr;
    *shared = false;
    const int folder = StampFolder(path, name, why, size);
    if (folder < 0) return false;
    struct stat info;
    // Without the sticky bit, whoever else may write the folder may remove
    // or replace the stamp and the lock at any time.
    if (fstat(folder, &info) == 0 && (info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0) {
        *shared = true;
        snprintf(why, size, "the stamp's folder may be written by accounts other than its owner");
    }
    close(folder);
    return true;
}

LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds) {
    const char *name = nullptr;
    const int folder = StampFolder(path, name);
    if (folder < 0) return kLockRefused;
    const LockResult result = TakeLockIn(folder, name, waitMilliseconds);
    close(folder);
    return result;
}

void PlatformReleaseLock() {
    if (g_lock >= 0) close(g_lock);
    g_lock = -1;
}

bool PlatformStampTime(const char *path, long long *seconds, bool *untrusted) {
    // Only a stamp of this account's own counts, even root's for another
    // account: another account could keep it fresh, and the program from
    // ever running. A second link could be one that account may write.
    const char *name = nullptr;
    const int folder = StampFolder(path, name);
    struct stat info;
    const bool there = folder >= 0 && fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (folder >= 0) close(folder);
    const bool trusted = there && IsTrustedFile(info);
    if (untrusted) *untrusted = there && !trusted;
    if (!trusted) return false;
    *seconds = static_cast<long long>(info.st_mtime);
    return true;
}

long long PlatformNow() { return static_cast<long long>(time(nullptr)); }

bool PlatformWriteStamp(const char *path) {
    const char *name = nullptr;
    const int folder = StampFolder(path, name);
    if (folder < 0) return false;
    int fd = OpenOwnFile(folder, name, O_WRONLY);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !IsTrustedFile(info))) {
        close(fd);
        fd = -1;
    }
    // What stands there and is not this account's own file with one link
    // (another's, a link, a second name of another file) is replaced by one
    // that is: its time is never set through another name.
    if (fd < 0 && unlinkat(folder, name, 0) == 0) fd = OpenOwnFile(folder, name, O_WRONLY | O_EXCL);
    close(folder);
    if (fd < 0) return false;
    const bool written = futimens(fd, nullptr) == 0;
    return close(fd) == 0 && written;
}
