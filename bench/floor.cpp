// The floor the launcher is measured against: a program that does nothing
// but start a program count times, with the process set-up the launcher
// gives its programs, and waits for none of them.
// Usage: floor COUNT PROGRAM
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cstdlib>

extern char **environ;

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    int count = atoi(argv[1]);
    char *args[] = {argv[2], nullptr};
    for (int i = 0; i < count; ++i) {
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_t actions;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid;
        posix_spawn(&pid, argv[2], &actions, &attributes, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    return 0;
}
