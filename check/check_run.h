// One configuration judged for the options given, as the account adopted.
// Nothing is printed here, so that the text and the JSON report print the
// same judgement.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check_options.h"
#include "event_log.h"
#include "file_check.h"

struct Run {
    CheckedFile file;
    bool haveWords = false;
    StatusWords words = {0, 0};
    std::vector<size_t> rows;                  // the table rows shown
    std::map<std::string, RecordFields> last;  // each event's last record in a file log
    bool problem = false;
    std::vector<std::string> plan;  // where the machine's wiring shaped the judgement: what was left to whom
};

// The configuration at path judged with the words, the dry run and the
// monitors' files that options name.
Run Check(const std::string &path, const Options &options);

// 1 when an event would not start or anything is warned about, else 0.
int ExitStatus(const Run &run);

// A monitor's file as text, when it is a regular file that can be read
// (1 MiB at most); false otherwise.
bool ReadMonitorFile(const std::string &path, std::string &text);

// The last part of a path, after its last slash.
std::string BaseName(const std::string &path);

// The words upssched.conf passes its CMDSCRIPT, which [nut-notify] may map.
std::vector<std::string> UpsschedNames(const Options &options);

// Behind upssched (upsmon's NOTIFYCMD), nut-notify gets the name an AT line
// passes, not the type: a --nut type that no AT line names, but for which
// one passes a name, becomes that name, and note says so.
void FollowUpssched(Options &options, std::string &note);

// Why the judged account would not run the program (a monitor's command
// that is Quillmet's), with the command that mends it; empty when it would.
std::string WhyNotRun(const std::string &program, std::string &fix);
