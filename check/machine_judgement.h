// Several accounts judged on one configuration (--monitor, --user given
// more than once), and every wiring of the machine (--monitors), each as its
// account: a command offered for one that would take what another needs is
// advice. Nothing is printed here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "check_options.h"
#include "check_run.h"
#include "machine_wiring.h"

// Takes the account of who as the one the checks judge as; a root monitor
// whose child of another account starts quillmet (upsmon) is judged as
// that child, and note says so. False with why when it cannot be had.
bool Adopt(const Judged &who, std::string &note, std::string &why);

// One account's judgement of a configuration, kept to be printed as that
// account.
struct Judgement {
    Judged who;
    std::string note;  // a root monitor judged as its child
    Needs needs;
    Run run;
};

// Every account of options.judged judged on the file at path in turn, fitted
// to the machine's wiring; across gets what holds between them (an event of
// once-per that two can set). False with why when one cannot be adopted.
bool JudgeAccounts(const std::string &path, const Options &options, std::vector<Judgement> &all, std::vector<Warning> &across,
                   std::string &why);

// --monitors: every wiring judged as its monitor's account, with the
// wiring's own warnings; a warning about the configuration itself is kept
// in its first report alone.
struct MachineJudgement {
    std::vector<Wiring> wirings;  // one for each judgement
    std::vector<Judgement> all;
    std::vector<std::pair<Wiring, std::string>> noAccount;  // a wiring whose account there is not, and why
    std::vector<Warning> across;
    size_t left = 0, unread = 0;  // calls not judged, rc files not read
};
MachineJudgement JudgeMachine(const Options &options);
