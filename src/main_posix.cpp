// The POSIX entry: the command tail is the argument vector after the
// program's name, its elements joined by single blanks.
#include "event_dispatch.h"

int main(int argc, char **argv) { return RunLauncher(argv + 1, argc - 1); }
