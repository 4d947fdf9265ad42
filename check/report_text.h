// The report as text for a person at a terminal: kept apart from the JSON
// and from the options, as each printer takes a judgement already made.
#pragma once

#include <string>
#include <vector>

#include "check_options.h"
#include "check_run.h"

struct Style {
    bool colour = false;
    std::string Paint(const std::string &text, const char *code) const {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }
};

// The command line, arguments and folder an event's action starts with.
void PrintAction(const EventReport &r);

// "line N" or "lines N to M".
std::string Lines(const Edit &e);

// Each warning with its line and its fix.
void PrintWarnings(const std::vector<Warning> &warnings, const Style &style);

// The whole report of one judgement: the file, the account, the table, the
// details and the warnings.
void PrintReport(const Options &options, const Run &run, const Style &style);
