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

}  // namespace

bool StartAction(const EventAction &action, bool keepStandardFiles, StartOutcome *outcome) {
    char commandLine[kCommandLineSize];
    return StartWithLine(action, commandLine, keepStandardFiles, outcome);
}

void RunEventAction(const char *section, RunContext &run, EventOutcome &outcome) {
    outcome.section = section;
    outcome.note = nullptr;
    ReadEventAction(section, &outcome.action, run.logRead ? nullptr : run.log);
    run.logRead = true;
    outcome.start = {0, 0};
    outcome.started = StartWithLine(outcome.action, outcome.commandLine, false, &outcome.start);
}
