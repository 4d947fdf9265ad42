#include "action_verdict.h"

#include "action_launch.h"
#include "check_platform.h"
#include "command_split.h"
#include "config_file.h"
#include "platform.h"

namespace {

// Why the file at path could not run; empty when it could.
std::string FileProblem(const std::string &path) {
    FileKind kind = KindOf(path);
    if (kind != FileKind::kRegular) return path + " is not a regular file";
    if (!IsExecutable(path)) return path + " is not executable";
    std::string script = ScriptProblem(path);
    return script.empty() ? "" : path + ": " + script;
}

// Finds the program as process creation would: the first candidate that
// names a file wins. Earlier candidates are places where a file put by
// someone else would run instead.
void FindProgram(EventReport &report, int line) {
    const std::vector<std::string> candidates = ProgramCandidates(report.commandLine);
    for (size_t i = 0; i < candidates.size(); ++i) {
        char path[kLongPathSize];
        if (!PlatformFindProgram(candidates[i].c_str(), path, sizeof path) || KindOf(path) == FileKind::kMissing) continue;
        report.program = path;
        report.problem = FileProblem(path);
        for (size_t earlier = 0; earlier < i; ++earlier) {
            report.warnings.push_back({line, "PROCESS of [" + report.event + "]: Windows first tries " + candidates[earlier] +
                                                 ".exe; a file put there by anyone who may write its folder would run instead of " + path,
                                       LineFor("PROCESS", "\"" + std::string(report.action.program) + "\"")});
        }
        return;
    }
    const std::string name = candidates.empty() ? "" : candidates.front();
    report.problem = "program not found: " + name + "; looked " + SearchedPlaces(name);
}

void JudgeFolder(EventReport &report) {
    if (!report.problem.empty() || report.folder.empty()) return;
    FileKind kind = KindOf(report.folder);
    if (kind == FileKind::kMissing) report.problem = "WORKFOLDER " + report.folder + " does not exist";
    else if (kind != FileKind::kFolder) report.problem = "WORKFOLDER " + report.folder + " is not a folder";
}

}  // namespace

EventReport JudgeEvent(const char *event, int processLine) {
    EventReport report;
    report.event = event;
    ReadEventAction(event, &report.action);
    const EventAction &a = report.action;
    char commandLine[kCommandLineSize];
    BuildCommandLine(a.program, a.args, commandLine);
    report.commandLine = commandLine;
    report.arguments = ArgumentsOf(commandLine);
    report.folder = a.folder;
    // A section whose every key is empty or commented out is not configured.
    if (!a.program[0] && !a.args[0] && !a.folder[0]) return report;
    report.verdict = Verdict::kNoStart;
    char name[kCommandLineSize];
    ProgramNameOf(commandLine, name);
    if (a.program[0] == '\0') {
        report.problem = "PROCESS is empty";
    } else if (name[0] == '\0') {
        report.problem = "PROCESS begins with a blank, so there is no program name";
    } else {
        FindProgram(report, processLine);
    }
    JudgeFolder(report);
    if (report.problem.empty()) report.verdict = Verdict::kStart;
    return report;
}

std::string VerdictText(const EventReport &report) {
    switch (report.verdict) {
    case Verdict::kStart:
        return "would start " + report.program;
    case Verdict::kNoStart:
        return "would not start: " + report.problem;
    default:
        return "not configured; nothing would start";
    }
}
