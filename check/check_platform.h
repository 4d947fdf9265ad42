// What quillmet-check asks of the operating system beyond the launcher's own
// seam, one header per concern: the judged account's access, the system's
// other answers, and the writing of --fix. Each platform has one file per
// header behind them (access_posix.cpp, system_posix.cpp, fix_posix.cpp;
// the same with _win32), each leaning only on the headers before its own in
// that order; on POSIX judge_posix.cpp and access_model_posix.cpp share the
// access concern, by mechanism. This header includes them all.
#pragma once

#include "check_access.h"
#include "check_fix.h"
#include "check_system.h"
