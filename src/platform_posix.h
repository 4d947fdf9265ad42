// What the POSIX seam files share: the start under way, which the record's
// writer reads; the writer's standing down, which a start at the account's
// process limit asks for; the closing of every descriptor from one on, for a
// started program and a writer; the walk to a folder of root's or this
// account's, and the opening of a file of this account's own in it, for the
// record and once-per's stamp and lock.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The start under way, which the record's writer shares (CLONE_VM): the
// kernel writes the child's pid before the child runs (CLONE_PARENT_SETTID)
// and clears running when the child has replaced its program or ended
// (CLONE_CHILD_CLEARTID). error is kInCallersGroup until the child has a
// group of its own (a kill of the caller's group until then ends it too),
// 0 after that, and the error of a step that failed. So a writer whose
// launcher was killed during a start still knows whether that program
// started.
struct StartUnderWay {
    pid_t pid;
    pid_t running;
    int error;
};
inline StartUnderWay g_start;
enum { kInCallersGroup = -1 };
inline int g_startsBegun = 0;

// Ends the record's writer before it wrote, so that an action may take its
// place under the account's process limit; false when there is none.
bool StandDownRecordWriter();

// The folder that holds the last component of path (name), reached from
// "/" or "." without a link and through folders that are all root's or
// account's (kAnyAccount: whichever one account owns them), opened O_PATH;
// -1 with why (size bytes) when not. Where the record writes, and once-per
// keeps its stamp.
int OpenOwnedFolderOf(const char *path, const char *&name, unsigned long &account, char *why, unsigned size);

// name in folder opened (made with mode 0600 when missing) without
// following a link, or -1: only a regular file of this account's own.
inline int OpenOwnFile(int folder, const char *name, int flags) {
    int fd = openat(folder, name, flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Closes every descriptor from first on. Where none is open (at a limit of
// 3, say) there is nothing to do, and close_range says so.
inline void CloseDescriptorsFrom(int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < limit; ++fd) close(static_cast<int>(fd));
}
