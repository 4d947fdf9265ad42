// The checks of single lines (line_checks.cpp).
#pragma once

#include <string>

#include "lint_state.h"

// The visitor's handler: headers, keys and whole lines.
void CheckLine(void *lint, const ProfileLine &line);

// What is wrong with the file as a whole, once every line was seen.
void CheckWholeFile(Lint &lint, const std::string &text, bool wasWide);
