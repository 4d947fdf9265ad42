#include "notify_adapter.h"

#include <cstring>

#include "config_file.h"
#include "platform_process.h"
#include "platform_record.h"
#include "launcher_types.h"

namespace {

// Whether type is a name the configuration may hold a key for.
bool IsPlainType(const char *type) {
    size_t length = 0;
    for (; type[length] != '\0'; ++length) {
        const char c = type[length];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain || length >= 64) return false;
    }
    return length > 0;
}

// ASCII letters compared without case, as the configuration's keys are.
bool SameName(const char *a, const char *b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {}
    return *a == '\0' && *b == '\0';
}

StatusWords DefaultWords(const NotifyAdapter &adapter, const char *type) {
    for (int i = 0; i < adapter.defaultCount; ++i) {
        if (SameName(adapter.defaults[i].type, type)) return adapter.defaults[i].words;
    }
    return adapter.otherwise;
}

// word as hexadecimal digits into out (9 bytes), as the launcher reads them.
void FormatHex(uint32_t word, char *out) {
    int count = 0;
    char digits[8];
    do {
        digits[count++] = "0123456789ABCDEF"[word & 0xF];
        word >>= 4;
    } while (word != 0);
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

// The launcher's path: this program's folder and "quillmet"; false when it
// does not fit.
bool LauncherPath(char *out) {
    static char self[kLongPathSize];
    const unsigned length = PlatformExecutablePath(self, kLongPathSize);
    if (length == 0 || length >= kLongPathSize) return false;
    unsigned folder = length;
    while (folder > 0 && self[folder - 1] != kPathSeparator) --folder;
    const char name[] = "quillmet";
    if (folder == 0 || folder + sizeof name > kValueSize) return false;
    memcpy(out, self, folder);
    memcpy(out + folder, name, sizeof name);
    return true;
}

// A failure the monitor would otherwise swallow: to the system log and to
// standard error.
void Complain(const NotifyAdapter &adapter, const char *what, const char *detail) {
    char line[kRecordSize];
    size_t used = 0;
    const char *parts[] = {adapter.name, ": ", what, detail};
    for (const char *part : parts) {
        const size_t length = strlen(part);
        if (used + length >= sizeof line) break;
        memcpy(line + used, part, length);
        used += length;
    }
    PlatformSystemLog(line, static_cast<unsigned>(used));
    line[used++] = '\n';
    PlatformWriteStandardError(line, static_cast<unsigned>(used));
}

// Where the type comes from: the first argument when the adapter takes one
// and it is one word (upssched passes a timer's name; upsmon's message has
// blanks), else the monitor's variable. A type longer than type's room is
// cut, and cut says so. False when there is none at all.
bool ReadType(const NotifyAdapter &adapter, int argc, const char *const *argv, char *type, bool &cut) {
    const char *argument = argc > 1 ? argv[1] : "";
    if (adapter.typeFromArgument && argument[0] != '\0' && strpbrk(argument, " \t\r\n") == nullptr) {
        const size_t length = strlen(argument);
        cut = length >= kValueSize;
        memcpy(type, argument, cut ? kValueSize - 1 : length);
        type[cut ? kValueSize - 1 : length] = '\0';
        return true;
    }
    return PlatformGetEnvironment(adapter.typeVariable, type, kValueSize, &cut);
}

// The record's name of the notification, such as nut:ONLINE, for the
// launcher: the type cut to 64 characters, with "..." when it was longer.
void NameNotification(const NotifyAdapter &adapter, const char *type, bool cut) {
    char name[kNotificationSize];
    const size_t monitor = strlen(adapter.monitor);
    size_t length = strlen(type);
    const size_t shown = length > 64 ? 64 : length;
    memcpy(name, adapter.monitor, monitor);
    name[monitor] = ':';
    memcpy(name + monitor + 1, type, shown);
    char *end = name + monitor + 1 + shown;
    if (cut || shown < length) {
        memcpy(end, "...", 3);
        end += 3;
    }
    *end = '\0';
    PlatformSetEnvironment(kNotificationVariable, name);
}

// --help from the adapter's row: its usage line, what it does, and its
// page as man names it (nut-notify.8 is nut-notify(8)).
void WriteHelp(const NotifyAdapter &adapter) {
    const char *section = strrchr(adapter.manPage, '.');
    const unsigned page = static_cast<unsigned>(section ? section - adapter.manPage : strlen(adapter.manPage));
    const char *parts[] = {"usage: ", adapter.name, adapter.usage, "\n", adapter.about, "See "};
    for (const char *part : parts) PlatformWriteStandardOutput(part, static_cast<unsigned>(strlen(part)));
    PlatformWriteStandardOutput(adapter.manPage, page);
    if (section) {
        PlatformWriteStandardOutput("(", 1);
        PlatformWriteStandardOutput(section + 1, static_cast<unsigned>(strlen(section + 1)));
        PlatformWriteStandardOutput(")", 1);
    }
    PlatformWriteStandardOutput(".\n", 2);
}

bool IsHelp(int argc, const char *const *argv) { return argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0); }

}  // namespace

StatusWords MapNotification(const NotifyAdapter &adapter, const char *type, MappingSource *source) {
    if (source) *source = kMappedByDefault;
    if (!IsPlainType(type)) return adapter.otherwise;
    char value[kValueSize];
    ReadActionValue(adapter.name, type, value);
    if (value[0] == '\0') return DefaultWords(adapter, type);
    if (source) *source = kMappedByFile;
    return DecodeStatusWords(value);
}

int RunNotifyAdapter(const NotifyAdapter &adapter, int argc, const char *const *argv) {
    if (IsHelp(argc, argv)) {
        WriteHelp(adapter);
        return 0;
    }
    static char type[kValueSize];
    bool cut = false;
    if (!ReadType(adapter, argc, argv, type, cut)) {
        Complain(adapter, adapter.typeVariable, " is not set: the monitor sets it when it runs this program");
        return 2;
    }
    BuildConfigPath();
    // A type too long to hold whole is one the map does not list.
    const StatusWords words = cut ? adapter.otherwise : MapNotification(adapter, type);
    NameNotification(adapter, type, cut);
    static char launcher[kValueSize];
    char alarm[9], warning[9];
    FormatHex(words.alarm, alarm);
    FormatHex(words.warning, warning);
    const char *call[] = {launcher, alarm, warning};
    StartOutcome outcome = {0, 0};
    if (!LauncherPath(launcher) || !PlatformStartArguments(call, 3, &outcome)) {
        static char subject[kValueSize];
        PlatformGetEnvironment(adapter.subjectVariable, subject, sizeof subject);
        Complain(adapter, "the launcher beside this program could not be started for ", subject);
        return 1;
    }
    PlatformWaitForStarted();
    return 0;
}
