// The seam on POSIX, one concern: the configuration read as the Windows
// profile reader reads it, from one version of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Where the reads of a file of size bytes end: its end, or for a file past
// the limit the end of the last line that ends within it, so that no line
// is read cut. A line over a block long that the limit cuts keeps the limit:
// only its first block is read in any case.
off_t ReadEnd(int fd, off_t size) {
    if (size <= kProfileReadLimit) return size;
    static char tail[4096];
    for (off_t end = kProfileReadLimit; end > kProfileReadLimit - kProfileBlockSize;) {
        const size_t want = sizeof tail;
        const ssize_t got = ReadAt(fd, tail, want, end - static_cast<off_t>(want));
        if (got != static_cast<ssize_t>(want)) break;  // the file shrank since it was opened: its end bounds the reads
        for (size_t i = want; i > 0; --i) {
            if (tail[i - 1] == '\n' || tail[i - 1] == '\r') return end - static_cast<off_t>(want - i);
        }
        end -= static_cast<off_t>(want);
    }
    return kProfileReadLimit;
}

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

// The configuration file, kept open from one event to the next as the
// Windows reader keeps its file: each event checks once that the path still
// names it, which costs less than opening the file again.
struct OpenProfile {
    int fd;
    dev_t device;
    ino_t inode;
    char path[kLongPathSize];
};
OpenProfile g_profile = {-1, 0, 0, ""};

void ForgetProfile() {
    if (g_profile.fd >= 0) close(g_profile.fd);
    g_profile.fd = -1;
}

// Opens the regular file that now is at path, remembers it, and gives its
// size: that of the version opened, which may be newer than the one looked at.
bool OpenNewProfile(const char *path, off_t &size) {
    struct stat opened;
    const int fd = OpenRegularFile(path, opened);
    if (fd < 0) return false;
    g_profile = {fd, opened.st_dev, opened.st_ino, ""};
    memcpy(g_profile.path, path, strlen(path) + 1);
    size = opened.st_size;
    return true;
}

// A cursor on the regular file that path names as the event begins; its fd
// is -1 when there is none. Only a regular file is a configuration: a FIFO
// or a device could block the launcher or feed it endlessly, so nothing else
// is even opened. Whatever happens to the path after this, the event's reads
// go on in this one version.
ProfileCursor OpenProfileFile(const char *path) {
    struct stat now;
    if (stat(path, &now) != 0 || !S_ISREG(now.st_mode) || strlen(path) >= kLongPathSize) {
        ForgetProfile();
        return {-1, 0, 0};
    }
    bool same = g_profile.fd >= 0 && now.st_dev == g_profile.device && now.st_ino == g_profile.inode && strcmp(path, g_profile.path) == 0;
    off_t size = now.st_size;  // the kept file is the one stat looked at
    if (!same) {
        ForgetProfile();
        if (!OpenNewProfile(path, size)) return {-1, 0, 0};
    }
    return {g_profile.fd, 0, ReadEnd(g_profile.fd, size)};
}

// Reads count keys of section from one version of the file.
void ReadProfileValues(const char *path, const char *section, const char *const *keys, char *const *values, int count, unsigned size) {
    for (int i = 0; i < count; ++i) values[i][0] = '\0';
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd >= 0) ScanProfileValues(ReadFromFile, &cursor, section, keys, values, count, size);
}

}  // namespace

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    ReadProfileValues(path, section, &key, &out, 1, size);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    // One pass over the file for the event's keys and the run's setting.
    const ProfileQuery queries[] = {{section, kProcessKey, action->program},
                                    {section, kFolderKey, action->folder},
                                    {section, kArgsKey, action->args},
                                    {kSettingsSection, kLogKey, log}};
    for (const ProfileQuery &q : queries) {
        if (q.value) q.value[0] = '\0';
    }
    ProfileCursor cursor = OpenProfileFile(path);
    if (cursor.fd >= 0) ScanProfileQueries(ReadFromFile, &cursor, queries, log ? 4 : 3, kValueSize);
}

// One open and one pass for the whole run, whatever the number of events:
// every action comes from the version of the file opened here, and a call
// with no event costs what reading the file once costs.
void PlatformReadRunActions(const char *const *sections, int count, const char *path, EventAction *const *actions, char *log) {
    static_assert(3 * kEventCount + 1 <= kMaxProfileQueries, "one pass finds every event's action and LOG");
    if (count > kEventCount) count = kEventCount;
    ProfileQuery queries[kMaxProfileQueries];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        queries[used++] = {sections[i], kProcessKey, actions[i]->program};
        queries[used++] = {sections[i], kFolderKey, actions[i]->folder};
        queries[used++] = {sections[i], kArgsKey, actions[i]->args};
    }
    if (log) queries[used++] = {kSettingsSection, kLogKey, log};
    for (int i = 0; i < used; ++i) queries[i].value[0] = '\0';
    struct stat opened;
    const int fd = OpenRegularFile(path, opened);
    if (fd < 0) return;
    ProfileCursor cursor = {fd, 0, ReadEnd(fd, opened.st_size)};
    ScanProfileQueries(ReadFromFile, &cursor, queries, used, kValueSize);
    close(fd);
}
