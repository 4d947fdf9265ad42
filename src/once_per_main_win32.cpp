// once-per's Windows entry, a GUI-subsystem program so that no console
// window opens: the arguments split from the process command line by the C
// runtime's rules, which a program's own command line follows.
#include <windows.h>

#include <cstring>

#include "command_split.h"
#include "once_per.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Static: a command line may be 32 KiB.
    static char storage[32768];
    static char *argv[16384 + 1];
    const char *line = GetCommandLineA();
    if (strlen(line) >= sizeof storage) return 2;
    const int argc = SplitCommandLine(line, storage, argv, 16384);
    return RunOncePer(argc - 1, argv + 1);
}
