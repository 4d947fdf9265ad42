// One ReadActionValue of a section and key from a configuration file, as the
// launcher makes it. Usage: read_once FILE SECTION KEY
#include <cstdio>

#include "config_file.h"

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    UseConfigPath(argv[1]);
    char value[kValueSize];
    ReadActionValue(argv[2], argv[3], value);
    return value[0] == '\0' ? 1 : 0;
}
