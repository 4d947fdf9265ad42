// The checks of the adapters' sections (adapter_checks.cpp).
#pragma once

#include <string>

#include "lint_state.h"

// The adapter whose section is named section (upper case), or null.
const NotifyAdapter *AdapterOfSection(const std::string &section);

// A key of an adapter's section: a notification type and its words.
void OnAdapterKey(Lint &lint, const ProfileLine &line, const std::string &name);

// The adapters' entries that start an event without an action, once every
// line was seen.
void CheckAdapterEntries(Lint &lint);
