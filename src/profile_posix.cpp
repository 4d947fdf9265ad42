// The seam on POSIX, one concern: the configuration read as the Windows
// profile reader reads it, from one version of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "event_table.h"
#include "platform_profile.h"
#include "profile_reader.h"

namespace {

// One version of the configuration: an open descriptor, and where the reads
// of it end: the size of that version when the reading began, or the end of
// its last line within kProfileReadLimit.
struct ProfileCursor {
    int fd;
    off_t at;
    off_t size;
};

ssize_t ReadAt(int fd, char *out, size_t size, off_t at) {
    for (;;) {
        const ssize_t got = pread(fd, out, size, at);
        if (got >= 0 || errno != EINTR) return got;
    }
}

unsigned ReadFromFile(void *context, char *out, unsigned size) {
    ProfileCursor &cursor = *static_cast<ProfileCursor *>(context);
    if (cursor.at >= cursor.size) return 0;
    if (cursor.size - cursor.at < size) size = static_cast<unsigned>(cursor.size - cursor.at);
    const ssize_t got = ReadAt(cursor.fd, out, size, cursor.at);
    if (got <= 0) return 0;
    cursor.at += got;
    return static_cast<unsigned>(got);
}

bool ReadBytesAt(void *context, char *out, unsigned size, long long at) {
    return ReadAt(*static_cast<int *>(context), out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

// Where the reads of a file of size bytes end, as ProfileReadEnd says.
off_t ReadEnd(int fd, off_t size) { return static_cast<off_t>(ProfileReadEnd(ReadBytesAt, &fd, static_cast<long long>(size))); }

// Opens the regular file at path to read it; -1 for anything else. Only a
// regular file is a configuration: a FIFO or a device could block the
// launcher or feed it endlessly. O_NONBLOCK: the open never waits for a
// FIFO's writer, and fstat then turns it away.
int OpenRegularFile(const char *path, struct stat &opened) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// A cursor on the regular file that path names as the event begins; its fd
// is -1 when there is none, else the caller closes it once the pass is
// done: nothing is kept open from one event to the next, so that a start or
// the record never lacks a descriptor at a small limit (the pass's memo
// spares the next event its read). Only a regular file is a configuration:
// a FIFO or a device could block the launcher or feed it endlessly, so
// nothing else is even opened. Whatever happens to the path after this, the
// event's reads go on in this one version, whose size is the opened one's.
ProfileCursor OpenProfileFile(const char *path) {
    struct stat opened;
    const int fd = OpenRegularFile(path, opened);
    if (fd < 0) return {-1, 0, 0};
    return {fd, 0, ReadEnd(fd, opened.st_size)};
}

void CloseCursor(ProfileCursor &cursor) {
    if (cursor.fd >= 0) close(cursor.fd);
    cursor.fd = -1;
}

// Reads count keys of section from one version of the file.
void ReadProfileValues(const char *path, const char *section, const char *const *keys, char *const *values, int count, unsigned size) {
    for (int i = 0; i < count; ++i) values[i][0] = '\0';
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd >= 0) ScanProfileValues(ReadFromFile, &cursor, section, keys, values, count, size);
    CloseCursor(cursor);
}

// What one pass over the file found of every event's action and of LOG, and
// the version of the file it read. An event whose path still names that
// version, unchanged, takes its values from here, which is what reading the
// file again would give: a run reads an unchanged file once, however many
// events it handles, and an event still sees the file as it is when the
// event is handled. A version counts as unchanged when its path, device,
// inode, size, modification and change times are those of the pass; a file
// whose change time was within a second of the pass is not kept, since a
// write within the same tick of the file system's clock could leave all of
// them alike.
struct ProfileMemo {
    bool valid;
    dev_t device;
    ino_t inode;
    off_t size;
    time_t modifiedSeconds;
    long modifiedNanoseconds;
    time_t changedSeconds;
    long changedNanoseconds;
    EventAction actions[kEventCount];
    char log[kValueSize];
};
ProfileMemo g_memo;

int EventRowOf(const char *section) {
    for (int i = 0; i < kEventCount; ++i) {
        if (strcmp(kEventTable[i].section, section) == 0) return i;
    }
    return -1;
}

bool MemoHolds(const struct stat &now) {
    return g_memo.valid && now.st_dev == g_memo.device && now.st_ino == g_memo.inode && now.st_size == g_memo.size &&
           now.st_mtim.tv_sec == g_memo.modifiedSeconds && now.st_mtim.tv_nsec == g_memo.modifiedNanoseconds &&
           now.st_ctim.tv_sec == g_memo.changedSeconds && now.st_ctim.tv_nsec == g_memo.changedNanoseconds;
}

// One pass for every event's action and LOG, from the version now names.
void Memorize(const struct stat &now, ProfileCursor &cursor) {
    static_assert(3 * kEventCount + 1 <= kMaxProfileQueries, "one pass finds every event's action and LOG");
    ProfileQuery queries[kMaxProfileQueries];
    int used = 0;
    for (int i = 0; i < kEventCount; ++i) {
        EventAction &a = g_memo.actions[i];
        a.program[0] = a.folder[0] = a.args[0] = '\0';
        queries[used++] = {kEventTable[i].section, kProcessKey, a.program};
        queries[used++] = {kEventTable[i].section, kFolderKey, a.folder};
        queries[used++] = {kEventTable[i].section, kArgsKey, a.args};
    }
    g_memo.log[0] = '\0';
    queries[used++] = {kSettingsSection, kLogKey, g_memo.log};
    ScanProfileQueries(ReadFromFile, &cursor, queries, used, kValueSize);
    g_memo.valid = now.st_ctim.tv_sec + 1 < time(nullptr);  // settled: changed over a second before
    g_memo.device = now.st_dev;
    g_memo.inode = now.st_ino;
    g_memo.size = now.st_size;
    g_memo.modifiedSeconds = now.st_mtim.tv_sec;
    g_memo.modifiedNanoseconds = now.st_mtim.tv_nsec;
    g_memo.changedSeconds = now.st_ctim.tv_sec;
    g_memo.changedNanoseconds = now.st_ctim.tv_nsec;
}

}  // namespace

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    ReadProfileValues(path, section, &key, &out, 1, size);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    action->program[0] = action->folder[0] = action->args[0] = '\0';
    if (log) log[0] = '\0';
    const int row = EventRowOf(section);
    struct stat now;
    // An unchanged file is not even opened: the memo is what a read would give.
    const bool regular = stat(path, &now) == 0 && S_ISREG(now.st_mode);
    if (row >= 0 && regular && MemoHolds(now)) {
        *action = g_memo.actions[row];
        if (log) memcpy(log, g_memo.log, kValueSize);
        return;
    }
    g_memo.valid = false;
    struct stat opened;
    ProfileCursor cursor = {regular ? OpenRegularFile(path, opened) : -1, 0, 0};
    if (cursor.fd < 0) return;
    cursor.size = ReadEnd(cursor.fd, opened.st_size);
    if (row < 0) {
        // No event of the table: one pass for its keys alone.
        const ProfileQuery queries[] = {{section, kProcessKey, action->program},
                                        {section, kFolderKey, action->folder},
                                        {section, kArgsKey, action->args},
                                        {kSettingsSection, kLogKey, log}};
        ScanProfileQueries(ReadFromFile, &cursor, queries, log ? 4 : 3, kValueSize);
    } else {
        // The memo names the version read, which may be newer than the one stat saw.
        Memorize(opened, cursor);
        *action = g_memo.actions[row];
        if (log) memcpy(log, g_memo.log, kValueSize);
    }
    CloseCursor(cursor);
}

void PlatformReadLogSetting(const char *path, char *log) {
    log[0] = '\0';
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd < 0) return;
    const ProfileQuery query = {kSettingsSection, kLogKey, log};
    ScanProfileQueries(ReadFromFile, &cursor, &query, 1, kValueSize);
    CloseCursor(cursor);
}
