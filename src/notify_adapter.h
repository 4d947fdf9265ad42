// The adapters for monitors that name their events in words of their own:
// NUT's upsmon sets NOTIFYTYPE for its NOTIFYCMD, smartd sets
// SMARTD_FAILTYPE for its -M exec program. An adapter maps that name to the
// two status words and starts the launcher beside it with them, so that the
// record, quillmet-check and once-per work as for any other caller. The
// message text these monitors also pass is meant for people and is never
// read: "Communications with UPS lost" would read as the words C 0.
#pragma once

#include <cstdint>

#include "adapter_table.h"
#include "event_dispatch.h"

// Where a notification's words came from.
enum MappingSource { kMappedByDefault, kMappedByFile };

// The words for a notification type: the key of that name in the adapter's
// section of the configuration in force when it has a value, else the
// built-in map, whose names are compared without regard to case (a timer
// named lowbatt is LOWBATT). A type that is no plain name (letters, digits,
// "_" and "-", at most 64) is never looked up in the file: it is a type the
// map does not list.
StatusWords MapNotification(const NotifyAdapter &adapter, const char *type, MappingSource *source = nullptr);

// The adapter program's whole run, given its arguments: reads the type from
// the environment (or its first argument, where the adapter takes one),
// maps it, starts the launcher beside this program with the words (even
// 0 0, so that the record shows the call) and the notification's name in
// QUILLMET_NOTIFICATION, and waits for it. Returns the exit status: 0, 1
// when the launcher could not be started, 2 when no type is given at all.
int RunNotifyAdapter(const NotifyAdapter &adapter, int argc, const char *const *argv);
