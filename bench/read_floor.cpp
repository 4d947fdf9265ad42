// The floor of a call that sets no event: a program that finds Quillmet.INI
// beside itself, as the launcher does, reads it once to its end and exits.
// Usage: read_floor
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int main() {
    static char path[4096 + sizeof "Quillmet.INI"];
    const ssize_t length = readlink("/proc/self/exe", path, 4096);
    if (length <= 0 || length >= 4096) return 2;
    ssize_t folder = length;
    while (folder > 0 && path[folder - 1] != '/') --folder;
    memcpy(path + folder, "Quillmet.INI", sizeof "Quillmet.INI");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    static char block[64 * 1024];
    while (read(fd, block, sizeof block) > 0) {}
    return 0;
}
