// The seam on Windows, one concern: the configuration, read by the
// system's own profile functions.
#include <windows.h>

#include "platform_profile.h"

void PlatformReadProfileString(const char *section, const char *key, char *out, unsigned size, const char *path) {
    GetPrivateProfileStringA(section, key, nullptr, out, size, path);
}

void PlatformReadEventAction(const char *section, const char *path, EventAction *action, char *log) {
    GetPrivateProfileStringA(section, kProcessKey, nullptr, action->program, kValueSize, path);
    GetPrivateProfileStringA(section, kFolderKey, nullptr, action->folder, kValueSize, path);
    GetPrivateProfileStringA(section, kArgsKey, nullptr, action->args, kValueSize, path);
    if (log) GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}

// The profile calls read the file as it is at each call; they are made for
// every event, in table order, and then for LOG.
void PlatformReadRunActions(const char *const *sections, int count, const char *path, EventAction *const *actions, char *log) {
    for (int i = 0; i < count; ++i) PlatformReadEventAction(sections[i], path, actions[i]);
    if (log) GetPrivateProfileStringA(kSettingsSection, kLogKey, nullptr, log, kValueSize, path);
}
