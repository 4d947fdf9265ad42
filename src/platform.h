// The seam between the launcher's logic and the operating system, one
// header per concern. Each platform has one file per header behind them
// (process_posix.cpp, profile_posix.cpp, ..., lock_win32.cpp); nothing above
// these headers names a system call or a system type. A unit includes the
// concerns it uses; this header is for the checker and the tests, which
// use them all.
#pragma once

#include "platform_lock.h"
#include "platform_process.h"
#include "platform_profile.h"
#include "platform_record.h"
