// The line checks of quillmet-check: configuration text in, warnings out.
// Every line is seen through the launcher's own INI grammar, so a warning
// about how a value reads is what the launcher reads.
#pragma once

#include <map>
#include <string>
#include <vector>

// The platform whose launcher will read the file: some rules differ.
enum class Target { kPosix, kWindows };

struct Warning {
    int line;             // 0 when the warning is about the whole file
    std::string message;  // what is wrong and what the launcher will do
    std::string fix;      // the exact line or lines to write instead; may be empty
};

// What the launcher reads of one event section, line by line.
struct KeySource {
    int line = 0;
    std::string text;   // the whole line as written, leading white space aside
    std::string raw;    // the value as written, trimmed
    std::string value;  // the value as the launcher gets it
    bool quotesRemoved = false;
};

struct LintReport {
    std::vector<Warning> warnings;
    std::map<std::string, int> eventLine;                           // the header of each event that is read
    std::map<std::string, std::map<std::string, KeySource>> keys;  // event, key: the line that counts
    KeySource log;  // LOG of [Quillmet]; line 0 when there is none
};

// Checks text as a configuration read on target. wasWide: the text was a
// UTF-16 file, decoded by the caller (the Windows reader accepts those).
LintReport LintConfiguration(const std::string &text, Target target, bool wasWide = false);

// Whether text is a UTF-16 file: a byte-order mark for it, or ASCII with a
// NUL after every character.
bool LooksLikeUtf16(const std::string &text);

// A line "key=..." that the launcher reads back as value exactly.
std::string LineFor(const std::string &key, const std::string &value);

// The argument vector of a command line, as the started program gets it.
std::vector<std::string> ArgumentsOf(const std::string &commandLine);

// The program's file name, lower case, without folder and ".exe".
std::string ProgramBaseName(const std::string &program);
