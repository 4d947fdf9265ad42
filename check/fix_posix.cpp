// The checker on POSIX, one concern: --fix's file written in place of the
// one it checked, under a lock, with the original kept as the backup.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "check_access.h"
#include "check_fix.h"

bool LockForFix(const std::string &path, intptr_t &lock, std::string &why) {
    // A file replaced between the open and the lock is opened again: the
    // lock must be on the file that the path names.
    for (int tries = 0; tries < 3; ++tries) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) break;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            why = "another quillmet-check --fix is working on " + path + "; try again when it is done";
            return false;
        }
        struct stat locked, now;
        if (fstat(fd, &locked) == 0 && stat(path.c_str(), &now) == 0 && locked.st_dev == now.st_dev && locked.st_ino == now.st_ino) {
            lock = fd;
            return true;
        }
        close(fd);
    }
    why = "cannot open " + path;
    return false;
}

void UnlockForFix(intptr_t lock) { close(static_cast<int>(lock)); }

namespace {

// Owner, group, then every extended attribute of from (the access control
// list among them), then its mode, onto the open file fd. An access control
// list the new file inherited from its folder's default one, and the original
// has not, goes: the same accounts may read both. A namespace the file system
// does not keep is no failure: the original cannot have it either.
bool CopyAttributes(int from, int fd) {
    struct stat info;
    if (fstat(from, &info) != 0 || fchown(fd, info.st_uid, info.st_gid) != 0) return false;
    const char kAcl[] = "system.posix_acl_access";
    if (fgetxattr(from, kAcl, nullptr, 0) < 0 && fremovexattr(fd, kAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0 && errno != ENOTSUP) return false;
    std::string names(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    const ssize_t got = size > 0 ? flistxattr(from, &names[0], names.size()) : 0;
    if (got < 0) return false;
    for (size_t at = 0; at < static_cast<size_t>(got); at = names.find('\0', at) + 1) {
        const char *name = names.c_str() + at;
        const ssize_t length = fgetxattr(from, name, nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length < 0 || fgetxattr(from, name, &value[0], value.size()) != length) return false;
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0 && errno != ENOTSUP) return false;
    }
    // Last: the mode sets the access control list's mask, as in the original.
    return fchmod(fd, info.st_mode & 07777) == 0;
}

// A new file beside path (made with O_EXCL, so never another's and never a
// link) with from's attributes, then text, synced; its name in temporary.
// It is made with mode 0600, which masks what a default access control list
// grants, and is given the original's access before it holds a byte.
bool WriteNewFile(const std::string &path, int from, const std::string &text, std::string &temporary) {
    temporary = path + "-XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = CopyAttributes(from, fd) && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

// Whether the file at path is the locked one, unchanged since it was read as
// expected.
bool StillAsRead(const std::string &path, int lock, const std::string &expected) {
    struct stat locked, now;
    if (fstat(lock, &locked) != 0 || lstat(path.c_str(), &now) != 0 || locked.st_dev != now.st_dev || locked.st_ino != now.st_ino ||
        static_cast<size_t>(locked.st_size) != expected.size()) {
        return false;
    }
    std::string text(expected.size(), '\0');
    return pread(lock, &text[0], text.size(), 0) == static_cast<ssize_t>(text.size()) && text == expected;
}

void SyncFolder(const std::string &path) {
    const int folder = open(path.substr(0, std::max<size_t>(path.rfind('/'), 1)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

// The names in folder of the file that lock holds open, as "folder/name".
std::vector<std::string> NamesIn(const std::string &folder, int lock) {
    struct stat locked, entry;
    std::vector<std::string> names;
    DIR *dir = fstat(lock, &locked) == 0 ? opendir(folder.c_str()) : nullptr;
    while (dirent *e = dir ? readdir(dir) : nullptr) {
        if (fstatat(dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == locked.st_dev &&
            entry.st_ino == locked.st_ino) {
            names.push_back((folder == "/" ? "" : folder) + "/" + e->d_name);
        }
    }
    if (dir) closedir(dir);
    return names;
}

// Why a file with more than one name (hard links) is not replaced: a new
// file would take this name only, and every other name, such as the one the
// launcher reads, would keep the old text. Names the ones found in the
// file's folder and the configuration's usual one; empty for a single name.
std::string HardLinkProblem(const std::string &path, int lock) {
    struct stat info;
    if (fstat(lock, &info) != 0 || info.st_nlink <= 1) return "";
    const std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    std::vector<std::string> names = NamesIn(folder, lock);
    if (folder != "/etc/quillmet") {
        for (const std::string &name : NamesIn("/etc/quillmet", lock)) names.push_back(name);
    }
    std::string list;
    for (const std::string &name : names) list += (list.empty() ? "" : ", ") + name;
    const size_t elsewhere = info.st_nlink > names.size() ? info.st_nlink - names.size() : 0;
    if (elsewhere > 0) {
        list += (list.empty() ? "" : ", and ") + std::to_string(elsewhere) + " elsewhere (find / -xdev -samefile " + ShellWord(path) + ")";
    }
    return path + " has " + std::to_string(info.st_nlink) + " names (hard links): " + list +
           "; --fix writes a new file, which would take this name only while the others keep the old text. Nothing was "
           "changed: make the other names symbolic links to it (ln -sf), or apply the edits in place";
}

// Swaps the files at two names in one step; false with errno, EINVAL among
// others where the file system cannot.
bool ExchangeNames(const std::string &one, const std::string &other) {
    return renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
}

const char kChangedMeanwhile[] = " changed while it was being fixed; nothing was written: run quillmet-check --fix again";

// Replaces path by newFile where names cannot be exchanged: the backup is a
// copy, and an edit made between the last look and the rename is lost.
bool ReplaceByRenames(const std::string &path, int from, const std::string &expected, const std::string &newFile, const std::string &backup,
                      std::string &why) {
    std::string oldCopy;
    if (!WriteNewFile(backup, from, expected, oldCopy)) {
        why = "cannot write a backup of " + path + " beside it (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    if (!StillAsRead(path, from, expected)) {
        why = path + kChangedMeanwhile;
    } else if (rename(oldCopy.c_str(), backup.c_str()) != 0 || rename(newFile.c_str(), path.c_str()) != 0) {
        why = "cannot replace " + path + " (" + strerror(errno) + ")";
    } else {
        return true;
    }
    unlink(oldCopy.c_str());
    return false;
}

// Puts newFile at path by exchanging their names; the file that stood at
// path becomes the backup (the original itself, with all its access) only
// if it is still the one read as expected, else an edit came after the last
// look and it goes back. Where names cannot be exchanged, by renames. When
// it cannot go back, stranded says that newFile names what stood at path.
bool SwapIn(const std::string &path, int from, const std::string &expected, const std::string &newFile, const std::string &backup,
            std::string &why, bool &stranded) {
    if (!ExchangeNames(newFile, path)) {
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            return ReplaceByRenames(path, from, expected, newFile, backup, why);
        }
        why = "cannot replace " + path + " (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    const bool asRead = StillAsRead(newFile, from, expected);
    if (asRead && rename(newFile.c_str(), backup.c_str()) == 0) return true;
    why = asRead ? "cannot keep the backup " + backup + " (" + strerror(errno) + "); nothing was changed" : path + kChangedMeanwhile;
    stranded = !ExchangeNames(newFile, path);
    if (stranded) {
        why = "cannot put back " + path + " (" + strerror(errno) + "): the fixed text is at " + path + ", what stood there is " + newFile;
    }
    return false;
}

}  // namespace

void (*g_fixWindowHook)(const std::string &path) = nullptr;

bool ReplaceFileKeepingBackup(const std::string &path, intptr_t lock, const std::string &expected, const std::string &text,
                              const std::string &backup, std::string &why) {
    const int from = static_cast<int>(lock);
    why = HardLinkProblem(path, from);
    if (!why.empty()) return false;
    std::string newFile;
    if (!WriteNewFile(path, from, text, newFile)) {
        why = "cannot write the fixed " + path + " beside it (" + strerror(errno) + "); nothing was changed";
        return false;
    }
    bool replaced = false, stranded = false;
    if (!StillAsRead(path, from, expected)) {
        why = path + kChangedMeanwhile;
    } else {
        if (g_fixWindowHook) g_fixWindowHook(path);
        replaced = SwapIn(path, from, expected, newFile, backup, why, stranded);
    }
    if (!replaced && !stranded) unlink(newFile.c_str());
    SyncFolder(path);
    return replaced;
}
