#include "action_launch.h"

#include <cstring>

#include "config_file.h"

namespace {

// strlen that stops at limit characters.
size_t BoundedLength(const char *text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

}  // namespace

// Values are at most kValueSize - 1 characters, so the line always fits; the
// bounds are checked all the same in case a caller passes longer text.
void BuildCommandLine(const char *program, const char *args, char *commandLine) {
    size_t programLength = BoundedLength(program, kValueSize - 1);
    size_t argsLength = BoundedLength(args, kValueSize - 1);
    memcpy(commandLine, program, programLength);
    commandLine[programLength] = ' ';
    memcpy(commandLine + programLength + 1, args, argsLength);
    commandLine[programLength + 1 + argsLength] = '\0';
}

namespace {

bool StartWithLine(const EventAction &action, char *commandLine, bool keepStandardFiles, StartOutcome *outcome) {
    BuildCommandLine(action.program, action.args, commandLine);
    const char *folder = action.folder[0] != '\0' ? action.folder : nullptr;
    return PlatformStartProcess(commandLine, folder, keepStandardFiles, outcome);
}

// word as "0x%08X" into out (11 bytes).
void FormatWord(uint32_t word, char *out) {
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 8; ++i) out[2 + i] = "0123456789ABCDEF"[(word >> (28 - 4 * i)) & 0xF];
    out[10] = '\0';
}

}  // namespace

void SetActionEnvironment(const char *section, uint32_t alarm, uint32_t warning) {
    char word[11];
    // Always set, so that a caller's own value never stands for this run's.
    PlatformSetEnvironment(kConfigVariable, ConfigPath());
    PlatformSetEnvironment(kEventVariable, section);
    FormatWord(alarm, word);
    PlatformSetEnvironment(kAlarmVariable, word);
    FormatWord(warning, word);
    PlatformSetEnvironment(kWarningVariable, word);
}

bool StartAction(const EventAction &action, bool keepStandardFiles, StartOutcome *outcome) {
    char commandLine[kCommandLineSize];
    return StartWithLine(action, commandLine, keepStandardFiles, outcome);
}

void RunEventAction(const char *section, RunContext &run, EventOutcome &outcome, void (*beforeStart)(void *context), void *context) {
    outcome.section = section;
    outcome.note = nullptr;
    outcome.started = false;
    ReadEventAction(section, &outcome.action, run.logRead ? nullptr : run.log);
    run.logRead = true;
    outcome.start = {0, 0};
    SetActionEnvironment(section, run.alarm, run.warning);
    BuildCommandLine(outcome.action.program, outcome.action.args, outcome.commandLine);
    if (beforeStart) beforeStart(context);
    const char *folder = outcome.action.folder[0] != '\0' ? outcome.action.folder : nullptr;
    outcome.started = PlatformStartProcess(outcome.commandLine, folder, false, &outcome.start);
}
