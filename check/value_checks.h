// The checks of one event's values (value_checks.cpp).
#pragma once

#include <string>

#include "lint_state.h"

// The values of every event, each event's fixes composed into one edit.
void CheckEvents(Lint &lint);
