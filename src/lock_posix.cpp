// The seam on POSIX, one concern: once-per's lock and stamp.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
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

// flock on fd, waiting up to waitMilliseconds for another holder.
LockResult HoldLock(int fd, unsigned waitMilliseconds) {
    for (unsigned waited = 0;; waited += 20) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return kLockTaken;
        if (errno != EWOULDBLOCK || waited >= waitMilliseconds) return errno == EWOULDBLOCK ? kLockBusy : kLockRefused;
        usleep(20 * 1000);
    }
}

// The lock file at path (made when missing) when once-per may trust it as
// it stands, else -1; mine is set when what stands there is a file of this
// account's that it may replace (one others may open, or a second name).
int OpenTrustedLock(const char *path, bool &mine) {
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    const bool known = fd >= 0 && fstat(fd, &info) == 0;
    mine = known && IsOwnFile(info);
    if (known && IsTrustedFile(info) && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// The folder that holds path, opened to be locked.
int OpenFolderOf(const char *path) {
    static char folder[kLongPathSize];
    const char *slash = strrchr(path, '/');
    const size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) return -1;
    memcpy(folder, length == 0 ? "." : path, length == 0 ? 1 : length);
    folder[length == 0 ? 1 : length] = '\0';
    return open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The stamp beside the lock path, opened to be locked when it is a file of
// this account's own that no one else may open, which no other account can
// then hold; made when missing, with the time 0, which counts as long ago.
int OpenStampToLock(const char *lockPath) {
    static char stamp[kLongPathSize];
    const size_t length = strlen(lockPath), suffix = sizeof ".lock" - 1;
    if (length <= suffix || length - suffix >= sizeof stamp) return -1;
    memcpy(stamp, lockPath, length - suffix);
    stamp[length - suffix] = '\0';
    int fd = open(stamp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = open(stamp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        const struct timeval never[2] = {{0, 0}, {0, 0}};
        if (fd >= 0) futimes(fd, never);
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

}  // namespace

// A lock that cannot be trusted (another account's file, a link, one that
// others may open) is not used; the calls of this account then take turns
// on the stamp (or, when the stamp is not its own, on the stamp's folder)
// instead, so that two at once still start one program. Under that lock a file of this account's that others may open
// is replaced, which no other call can race, and the calls after it use
// the new file again.
LockResult PlatformTakeLock(const char *path, unsigned waitMilliseconds) {
    bool mine = false;
    int fd = OpenTrustedLock(path, mine);
    if (fd >= 0) return HoldAndKeep(fd, waitMilliseconds);
    // Any account that may read the folder can hold a lock on it: the
    // stamp of this account's own comes first.
    if (!mine) {
        const int stamp = OpenStampToLock(path);
        const LockResult onStamp = stamp < 0 ? kLockRefused : HoldAndKeep(stamp, waitMilliseconds);
        if (stamp >= 0) return onStamp == kLockBusy ? kLockBusy : kLockRefused;
    }
    const int folder = OpenFolderOf(path);
    if (folder < 0) return kLockRefused;
    const LockResult onFolder = HoldLock(folder, waitMilliseconds);
    if (onFolder != kLockTaken) {
        close(folder);
        return onFolder == kLockBusy ? kLockBusy : kLockRefused;
    }
    // Another call may have replaced it while this one waited.
    fd = OpenTrustedLock(path, mine);
    if (fd < 0 && mine && unlink(path) == 0) fd = OpenTrustedLock(path, mine);
    if (fd >= 0) {
        close(folder);
        return HoldAndKeep(fd, waitMilliseconds);
    }
    KeepLock(folder);
    return kLockRefused;
}

void PlatformReleaseLock() {
    if (g_lock >= 0) close(g_lock);
    g_lock = -1;
}

bool PlatformStampTime(const char *path, long long *seconds) {
    // Only a stamp of this account's own counts, even root's for another
    // account: another account could keep it fresh, and the program from
    // ever running. A second link could be one that account may write.
    struct stat info;
    if (lstat(path, &info) != 0 || !IsTrustedFile(info)) return false;
    *seconds = static_cast<long long>(info.st_mtime);
    return true;
}

long long PlatformNow() { return static_cast<long long>(time(nullptr)); }

bool PlatformWriteStamp(const char *path) {
    int fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !IsTrustedFile(info))) {
        close(fd);
        fd = -1;
    }
    // What stands there and is not this account's own file with one link
    // (another's, a link, a second name of another file) is replaced by one
    // that is: its time is never set through another name.
    if (fd < 0 && unlink(path) == 0) fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY | O_EXCL);
    if (fd < 0) return false;
    const bool written = futimens(fd, nullptr) == 0;
    return close(fd) == 0 && written;
}
