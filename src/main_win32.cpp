// The Windows entry: the GUI start-up hands over the command tail, and the
// result becomes the exit status.
#include <windows.h>

#include "event_dispatch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandTail, int) {
    const char *parts[1] = {commandTail};
    return RunLauncher(parts, 1);
}
