#include "action_verdict.h"

#include <algorithm>
#include <ctime>

#include "action_launch.h"
#include "check_platform.h"
#include "command_split.h"
#include "config_file.h"
#include "platform.h"
#include "profile_reader.h"
#include "text_tools.h"

namespace {

// Why the file at path could not run, empty when it could; fix gets the
// command that mends it where one does, and advice what to do otherwise.
std::string FileProblem(const std::string &path, std::string &fix, std::string &advice) {
    FileKind kind = KindOf(path);
    // In the record's words (kStartReasons): the launcher's start fails as for a file no one may run.
    if (kind != FileKind::kRegular) {
        advice = "write the path of the program itself, not of a folder";
        return std::string(kReasonNotExecutable) + ": " + path + (kind == FileKind::kFolder ? " is a folder" : " is not a regular file");
    }
    if (!IsExecutable(path)) {
        const Account &a = JudgingAccount();
        const std::string noexec = ExecRefusedAt(path);
        if (!noexec.empty()) {
            advice = "move the program to a file system mounted without noexec, or mount this one with exec";
            return noexec;
        }
        if (!a.other) {
            fix = "chmod +x " + ShellWord(path);
            return path + " is not executable";
        }
        const std::string blocked = AccountBlocked(path, "X", fix);
        advice = "let the account run the program, or run the monitor as an account that may";
        return "the account " + AccountName(a) + " may not run " + path +
               (blocked == RealPath(path) ? "" : ": it may not enter " + blocked);
    }
    std::string script = ScriptProblem(path, fix, advice);
    return script.empty() ? "" : path + ": " + script;
}

// Finds the program as process creation would: the first candidate that
// names a file wins. (That an earlier candidate could be planted is the line
// checks' warning about the unquoted blank.)
void FindProgram(EventReport &report) {
    const std::vector<std::string> candidates = ProgramCandidates(report.commandLine);
    for (const std::string &candidate : candidates) {
        std::string path;
        if (!FindProgramAsJudged(candidate, path) || KindOf(path) == FileKind::kMissing) continue;
        report.program = path;
        report.problem = FileProblem(path, report.fix, report.advice);
        return;
    }
    const std::string name = candidates.empty() ? "" : candidates.front();
    report.problem = "program not found: " + name + "; looked " + SearchedPlaces(name);
    report.advice = "write the program's full path, and check that it is installed";
}

void JudgeFolder(EventReport &report) {
    if (!report.problem.empty() || report.folder.empty()) return;
    FileKind kind = KindOf(report.folder);
    std::string fix;
    if (kind == FileKind::kMissing) {
        report.problem = "WORKFOLDER " + report.folder + " does not exist";
        report.advice = "create the folder, or correct the path";
    } else if (kind != FileKind::kFolder) {
        report.problem = "WORKFOLDER " + report.folder + " is not a folder";
        report.advice = "write the path of a folder";
    } else if (!AccountBlocked(report.folder, "X", fix).empty()) {
        report.problem = "WORKFOLDER " + report.folder + " is not accessible to the account uid " + std::to_string(JudgingAccount().uid);
        report.fix = fix;
    }
    if (!report.problem.empty()) report.problemKey = kFolderKey;
}

bool IsMinutes(const std::string &text) {
    return !text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos;
}

// once-per MINUTES STAMP PROGRAM [ARG...]: what matters is the program it
// wraps, judged as the launcher's own program is.
void JudgeOncePer(EventReport &report) {
    const std::vector<std::string> &args = report.arguments;
    report.advice = "write ARGS=MINUTES STAMP PROGRAM [ARG...], with the program's full path";
    if (args.size() < 4 || !IsMinutes(args[1])) {
        report.problem = "once-per would start nothing: its ARGS must be MINUTES STAMP PROGRAM [ARG...]";
        return;
    }
    report.stamp = args[2];
    report.minutes = std::stoll(args[1]);
    long long last = 0;
    if (StampTimeAsJudged(report.stamp, last)) report.stampTime = last;
    std::string path;
    if (!FindProgramAsJudged(args[3], path) || KindOf(path) == FileKind::kMissing) {
        report.problem = "once-per would find no program " + args[3] + "; it looks " + SearchedPlaces(args[3]);
        return;
    }
    report.wrapped = path;
    report.advice.clear();
    report.problem = FileProblem(path, report.fix, report.advice);
}

bool IsOncePer(const std::string &program) { return ProgramBaseName(program) == "once-per"; }

}  // namespace

EventReport JudgeEvent(const char *event) {
    EventAction action;
    ReadEventAction(event, &action);
    return JudgeAction(event, action);
}

EventAction ActionFromText(const std::string &text, const char *event, ByteOrderMark mark, size_t size) {
    EventAction action = {};
    static const char *const keys[] = {kProcessKey, kFolderKey, kArgsKey};
    char *const values[] = {action.program, action.folder, action.args};
    ProfileText source = {text.data(), std::min(size, text.size()), 0};
    ScanProfileValues(ReadProfileText, &source, event, keys, values, 3, kValueSize, mark);
    return action;
}

EventReport JudgeAction(const char *event, const EventAction &action) {
    EventReport report;
    report.event = event;
    report.action = action;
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
        report.advice = "write the program to start after PROCESS=, or delete the section";
    } else if (name[0] == '\0') {
        report.problem = "PROCESS begins with a blank, so there is no program name";
        report.advice = "remove the blank after PROCESS=";
    } else {
        FindProgram(report);
        if (report.problem.empty() && IsOncePer(report.program)) JudgeOncePer(report);
    }
    JudgeFolder(report);
    if (report.problem.empty()) report.verdict = Verdict::kStart;
    return report;
}

long long OncePerDueAt(const EventReport &report, long long now) {
    // As once-per decides: a stamp from the future counts as long ago.
    const long long last = report.stampTime, due = last + report.minutes * 60;
    return last < 0 || last > now || now >= due ? 0 : due;
}

namespace {

std::string LocalTime(long long seconds) {
    const time_t t = static_cast<time_t>(seconds);
    char text[32];
    const struct tm *local = std::localtime(&t);
    return local && strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) ? text : std::to_string(seconds);
}

// once-per's decision now, for the verdict.
std::string OncePerDecision(const EventReport &report) {
    const long long now = static_cast<long long>(time(nullptr)), due = OncePerDueAt(report, now);
    if (due == 0) {
        return ", which would run " + report.wrapped +
               (report.stampTime < 0 ? " (no stamp of the account's yet)" : " (its stamp is from " + LocalTime(report.stampTime) + ")");
    }
    return ", which would skip " + report.wrapped + " until " + LocalTime(due) + " (it last started it at " + LocalTime(report.stampTime) +
           ")";
}

}  // namespace

std::string VerdictText(const EventReport &report) {
    switch (report.verdict) {
        case Verdict::kStart:
            return "would start " + report.program + (report.wrapped.empty() ? "" : OncePerDecision(report));
        case Verdict::kNoStart:
            return "would not start: " + report.problem;
        default:
            return "not configured; nothing would start";
    }
}
