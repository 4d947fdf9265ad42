#include "config_file.h"

#include <cstring>

#include "platform_process.h"
#include "platform_profile.h"

const char kConfigFileName[] = "Quillmet.INI";

namespace {
char g_configPath[kValueSize];
}

bool ComposeConfigPath(const char *exePath, unsigned length, char separator, char *out) {
    out[0] = '\0';
    if (length == 0 || length >= kLongPathSize) return false;
    unsigned folderLength = length;
    while (folderLength > 0 && exePath[folderLength - 1] != separator) --folderLength;
    const unsigned nameLength = sizeof kConfigFileName - 1;
    // A shortened path would name another file, so only an exact one is used.
    if (folderLength == 0 || folderLength + nameLength >= kValueSize) return false;
    memcpy(out, exePath, folderLength);
    memcpy(out + folderLength, kConfigFileName, nameLength + 1);
    return true;
}

void BuildConfigPath() {
    // Static: a long path would be a large part of a small stack.
    static char exePath[kLongPathSize];
    unsigned length = PlatformExecutablePath(exePath, kLongPathSize);
    ComposeConfigPath(exePath, length, kPathSeparator, g_configPath);
}

void UseConfigPath(const char *path) {
    size_t length = strlen(path);
    g_configPath[0] = '\0';
    if (length < kValueSize) memcpy(g_configPath, path, length + 1);
}

const char *ConfigPath() { return g_configPath; }

void ReadActionValue(const char *section, const char *key, char *value) {
    value[0] = '\0';
    if (g_configPath[0] == '\0') return;
    PlatformReadProfileString(section, key, value, kValueSize, g_configPath);
}

namespace {

// Whether value (kValueSize bytes) of key was cut to fit: only a value that
// fills it may have been, and that one is asked for again with a byte more.
bool WasCut(const char *section, const char *key, const char *value) {
    if (strlen(value) != kValueSize - 1) return false;
    char longer[kValueSize + 1];
    PlatformReadProfileString(section, key, longer, sizeof longer, g_configPath);
    return strlen(longer) == kValueSize;
}

}  // namespace

void ReadEventAction(const char *section, EventAction *action, char *log) {
    action->program[0] = action->folder[0] = action->args[0] = '\0';
    action->cut = 0;
    if (log) log[0] = '\0';
    if (g_configPath[0] == '\0') return;
    PlatformReadEventAction(section, g_configPath, action, log);
    action->cut = static_cast<unsigned char>((WasCut(section, kProcessKey, action->program) ? kProcessCut : 0) |
                                             (WasCut(section, kFolderKey, action->folder) ? kFolderCut : 0) |
                                             (WasCut(section, kArgsKey, action->args) ? kArgsCut : 0));
}

void ReadLogSetting(char *log) {
    log[0] = '\0';
    if (g_configPath[0] == '\0') return;
    PlatformReadLogSetting(g_configPath, log);
}
