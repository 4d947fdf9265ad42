// What quillmet-check asks of the operating system beyond the launcher's own
// seam, one header per concern: the judged account's access, the writing of
// --fix, and the system's other answers. Behind them, on POSIX one file per
// concern (access_posix.cpp, fix_posix.cpp, system_posix.cpp), on Windows
// one file (check_win32.cpp). This header includes them all.
#pragma once

#include "check_access.h"
#include "check_fix.h"
#include "check_system.h"
