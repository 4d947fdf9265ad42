// once-per's POSIX entry: the arguments after its own name.
#include "once_per.h"

int main(int argc, char **argv) { return RunOncePer(argc - 1, argv + 1); }
