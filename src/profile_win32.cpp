// The seam on Windows, one concern: the configuration, read by the
// system's own profile functions.
#include <windows.h>

#include "platform_profile.h"

// Each value is looked up by its own system call, and nothing is kept between calls. The null
// default makes a missing key or file give empty text, and a longer value is cut to size - 1
// characters.
void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    GetPrivateProfileStringA(section, key, nullptr, out, size, path);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    GetPrivateProfileStringA(section, kProcessKey, nullptr, action->program, kValueSize, path);
    GetPrivateProfileStringA(section, kFolderKey, nullptr, action->folder, kValueSize, path);
    GetPrivateProfileStringA(section, kArgsKey, nullptr, action->args, kValueSize, path);
    // A null log skips this lookup.
    if (log) GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}

void PlatformReadLogSetting(const char *path, char *log) {
    // Unlike above, log must not be null here: it needs room for kValueSize bytes.
    GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}
