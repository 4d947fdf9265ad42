// What ran, as the launcher recorded it: kept apart from the report, which
// judges what would run.
#pragma once

#include <string>

#include "check_options.h"

// --log: the last records of what ran, or where to find them.
int PrintLog(const std::string &path, const Options &options);
