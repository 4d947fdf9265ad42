// The checker's diagnostics, as types and nothing else: a warning, its fix
// as an edit of lines, a command or advice, and the report of one file's
// lines. Every rule of the checker makes these; none is defined here.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "profile_reader.h"
#include "warning_codes.h"

// The platform whose launcher will read the file: some rules differ.
enum class Target { kPosix, kWindows };

// How that platform's reader takes a UTF-8 byte-order mark.
inline ByteOrderMark MarkFor(Target target) { return target == Target::kWindows ? kMarkInFirstLine : kMarkSkipped; }

// Replace lines first..last (counted from 1, as the warnings count) with
// lines. program: when the edit means to run a new program (a shell around
// the old one), that program's name; else empty.
struct Edit {
    int firstLine = 0;
    int lastLine = 0;
    std::vector<std::string> lines;
    std::string program;
};

struct Warning {
    const char *code = "";  // the kind's stable code, "Q" and three digits
    int line = 0;           // 0 when the warning is about the whole file
    std::string message;    // what is wrong and what the launcher will do
    // What its fix is: an edit (offered by the rule, then proved: one that
    // fails its proof becomes advice), a command or advice; never more than
    // its kind declares. Advice with no text is no fix.
    Repair repair = Repair::kAdvice;
    std::string fix;  // the command, the advice, or the edit's lines as text
    Edit edit;        // for an edit: one edit for all the warnings of an event's values
    Edit alone;       // the edit of this warning alone, tried when that one fails its proof
    // For a place of another account's: each place named and its owner.
    std::vector<std::pair<std::string, std::string>> owners;
};

// What the launcher reads of one key, line by line.
struct KeySource {
    int line = 0;
    std::string text;   // the whole line as written, leading white space aside
    std::string raw;    // the value as written, trimmed
    std::string value;  // the value as the launcher gets it
    bool quotesRemoved = false;
};

// An entry of an adapter's section that starts events.
struct AdapterEntry {
    int line = 0;
    std::string adapter, type;
    std::vector<std::string> events;
};

struct LintReport {
    std::vector<Warning> warnings;
    std::map<std::string, int> eventLine;                          // the header of each event that is read
    std::map<std::string, std::map<std::string, KeySource>> keys;  // event, key: the line that counts
    KeySource log;                                                 // LOG of [Quillmet]; line 0 when there is none
    std::vector<std::pair<int, std::string>> headers;              // each header's line and name, upper case
    std::map<std::string, std::set<std::string>> silences;         // codes silenced in a section; "": in the whole file
    std::vector<AdapterEntry> adapterEntries;
};

// What the checks may ask beyond the text: where a bare program name is
// found, as the launcher would find it (empty: not found, or not to be
// asked), and whether it lies beside the launcher, where no PATH decides.
struct LintContext {
    std::function<std::string(const std::string &)> findProgram;
    std::function<bool(const std::string &)> besideLauncher;
    // Where a fix may point a bare name: never into a home folder (another
    // account's tools, a shim); the standard folders when the monitor's
    // PATH finds nothing. Empty: no fix. Unset: findProgram's answer.
    std::function<std::string(const std::string &)> findFix;
    // The words the machine's upssched.conf passes nut-notify (its timers'
    // and EXECUTE's names): nut-notify maps each by its key in [nut-notify].
    std::vector<std::string> upsschedNames;
};
