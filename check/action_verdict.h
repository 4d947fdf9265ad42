// The verdict on one event's action: what the launcher would start for it,
// found as the platform's process creation finds it, or why nothing.
#pragma once

#include <string>
#include <vector>

#include "diagnostics.h"
#include "launcher_types.h"

enum class Verdict { kStart, kNoStart, kUnconfigured };

struct EventReport {
    std::string event;
    EventAction action;
    std::string commandLine;
    std::vector<std::string> arguments;  // as the started program gets them
    std::string folder;                  // WORKFOLDER, or empty: the caller's folder
    Verdict verdict = Verdict::kUnconfigured;
    std::string program;                   // the file that would run
    std::string wrapped;                   // the program once-per would run, when program is once-per
    std::string stamp;                     // and once-per's stamp
    long long minutes = 0;                 // once-per's interval
    long long stampTime = -1;              // when its stamp says it last started the program; -1: never
    std::string problem;                   // why not, when it would not start
    const char *problemKey = kProcessKey;  // the key whose value the problem is about
    std::string fix;                       // the command that mends it, if one does
    std::string advice;                    // else what to do about it, if this check knows
};

// Reads event's action as the launcher does (ReadEventAction) and judges it;
// an action whose every value is empty is not configured.
EventReport JudgeEvent(const char *event);

// Judges an action read otherwise.
EventReport JudgeAction(const char *event, const EventAction &action);

// The event's action as the launcher's grammar reads it from text (its
// first size bytes: as much as the launcher reads), a byte-order mark taken
// as mark says.
EventAction ActionFromText(const std::string &text, const char *event, ByteOrderMark mark = kMarkSkipped, size_t size = std::string::npos);

// The text of a verdict as the report prints it.
std::string VerdictText(const EventReport &report);

// When once-per would next run the program, given the time now (seconds
// since 1970); 0 when it would run now.
long long OncePerDueAt(const EventReport &report, long long now);
