// The adapters, one row each: everything that makes an adapter a program,
// a map, a checker option and a page of the docs. Data only, so that the
// build, the checker and the tests find every adapter here; CMake builds
// and installs a program for each row (its name is read from the first line
// of the row), and the docs tests hold the man page, README and
// quillmet-check --help to the rows.
#pragma once

#include "event_table.h"

// One notification type and the words it stands for.
struct NotifyMapping {
    const char *type;
    StatusWords words;
};

struct NotifyAdapter {
    const char *name;               // the program's name, and its section in Quillmet.INI
    const char *typeVariable;       // the environment variable that names the notification
    const char *subjectVariable;    // the one that names the UPS or the device
    const NotifyMapping *defaults;  // the built-in map; a key of the section overrides an entry
    int defaultCount;
    StatusWords otherwise;     // the words of a type the built-in map does not list
    const char *const *types;  // every type the monitor documents, for the checker
    int typeCount;
    const char *monitor;    // the monitor's name in the record: notification=nut:ONLINE
    bool typeFromArgument;  // a first argument of one word is the type (upssched's timers)
    const char *option;     // quillmet-check's dry run of a type: --nut TYPE
    const char *manPage;    // the page that documents it, as installed: nut-notify.8
    const char *usage;      // its arguments, for --help's usage line after its name
    const char *about;      // what --help says it does, before the page it names
};

// Going on battery is a warning; a battery that is low, or a shutdown forced
// by the primary, is the battery alarm. Every other type, the return of line
// power and every state of the link among them, starts nothing.
inline constexpr NotifyMapping kNutDefaults[] = {
    {"ONBATT", {0, 0x10}}, {"LOWBATT", {0x20, 0}}, {"FSD", {0x20, 0}}, {"REPLBATT", {0, 0x20}}};
inline constexpr const char *kNutTypes[] = {"ONLINE", "ONBATT",   "LOWBATT", "FSD",    "COMMOK", "COMMBAD", "SHUTDOWN", "REPLBATT",
                                            "NOCOMM", "NOPARENT", "CAL",     "NOTCAL", "OFF",    "NOTOFF",  "BYPASS",   "NOTBYPASS"};

// A temperature past its limit is the temperature alarm; every other report
// of a disk, smartd's mail test among them, is the SMART alarm, so that the
// wiring can be tried with -M test.
inline constexpr NotifyMapping kSmartdDefaults[] = {{"Temperature", {0x04, 0}}};
inline constexpr const char *kSmartdTypes[] = {"EmailTest",
                                               "Health",
                                               "Usage",
                                               "SelfTest",
                                               "ErrorCount",
                                               "CurrentPendingSector",
                                               "OfflineUncorrectableSector",
                                               "Temperature",
                                               "FailedHealthCheck",
                                               "FailedReadSmartData",
                                               "FailedReadSmartErrorLog",
                                               "FailedReadSmartSelfTestLog",
                                               "FailedOpenDevice"};

inline constexpr NotifyAdapter kNutAdapter = {"nut-notify",
                                              "NOTIFYTYPE",
                                              "UPSNAME",
                                              kNutDefaults,
                                              sizeof kNutDefaults / sizeof kNutDefaults[0],
                                              {0, 0},
                                              kNutTypes,
                                              sizeof kNutTypes / sizeof kNutTypes[0],
                                              "nut",
                                              true,
                                              "--nut",
                                              "nut-notify.8",
                                              " [TYPE | MESSAGE]",
                                              "Run by NUT: upsmon's NOTIFYCMD (the type in NOTIFYTYPE, its message never\n"
                                              "read), or upssched's CMDSCRIPT (a timer's name, one word, is the type).\n"
                                              "Starts the Quillmet launcher beside it with the type's status words.\n"};
inline constexpr NotifyAdapter kSmartdAdapter = {"smartd-notify",
                                                 "SMARTD_FAILTYPE",
                                                 "SMARTD_DEVICE",
                                                 kSmartdDefaults,
                                                 sizeof kSmartdDefaults / sizeof kSmartdDefaults[0],
                                                 {0x01, 0},
                                                 kSmartdTypes,
                                                 sizeof kSmartdTypes / sizeof kSmartdTypes[0],
                                                 "smartd",
                                                 false,
                                                 "--smartd",
                                                 "nut-notify.8",
                                                 "",
                                                 "Run by smartd (-M exec) with the type in SMARTD_FAILTYPE. Starts the\n"
                                                 "Quillmet launcher beside it with the type's status words.\n"};

// Every adapter, sized by its rows.
inline constexpr const NotifyAdapter *kNotifyAdapters[] = {&kNutAdapter, &kSmartdAdapter};

// The adapter whose field (its name, its option) is value, or null; usable
// while compiling, so that a program built without a row does not build.
constexpr const NotifyAdapter *FindAdapter(const char *NotifyAdapter::*field, const char *value) {
    for (const NotifyAdapter *adapter : kNotifyAdapters) {
        const char *a = adapter->*field, *b = value;
        while (*a != '\0' && *a == *b) ++a, ++b;
        if (*a == *b) return adapter;
    }
    return nullptr;
}
