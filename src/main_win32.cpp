// The Windows entry. The tail is cut from the process command line here, by
// the documented rule, rather than taken from the C start-up code, which
// compares bytes as signed values and lets a quoted name run on past its
// closing quote.
#include <windows.h>

#include "event_dispatch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char *parts[1] = {CommandTailOf(GetCommandLineA())};
    return RunLauncher(parts, 1);
}
