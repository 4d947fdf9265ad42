// Text helpers of the checker: names, near names, the line that reads back as
// a value, and the argument vector of a command line.
#pragma once

#include <string>
#include <vector>

std::string Upper(std::string text);

bool IsBlankChar(char c);
bool HasBlank(const std::string &text);

// The nearest of names to text when it looks like a typo of it (the first
// letter kept, less than half the name changed); else empty.
std::string Nearest(const std::string &text, const std::vector<std::string> &names);

// A line "key=..." that the launcher reads back as value exactly.
std::string LineFor(const std::string &key, const std::string &value);

// What the reader gives for a value written as raw: one matching pair of
// outer quotes removed.
std::string ReaderValue(const std::string &raw);

// The argument vector of a command line, as the started program gets it.
std::vector<std::string> ArgumentsOf(const std::string &commandLine);

// The arguments that an ARGS value gives the program, after its own name.
std::vector<std::string> ArgumentsFrom(const std::string &args);

// "[a] [b]", or "no arguments".
std::string Bracketed(const std::vector<std::string> &args);

// The program that a PROCESS value names, as process creation cuts it.
std::string ProgramOf(const std::string &process);

// The program's file name, lower case, without folder and ".exe".
std::string ProgramBaseName(const std::string &program);

// Whether the program is a batch file (.bat, .cmd), which Windows runs
// through cmd.exe.
bool IsBatchName(const std::string &program);

// The first %NAME% in text, which only cmd.exe expands; empty when none.
std::string PercentVariable(const std::string &text);

// The events' section names, in the table's order.
const std::vector<std::string> &EventNames();

// text as it may reach a terminal, so that text from a file, a process or
// the command line cannot drive the terminal it is shown on: what
// TextUnitAt hides (the rule the record's writer follows too), a byte but
// tab as \xNN, a character (C1 controls, direction marks, embeddings,
// overrides, isolates, line and paragraph separators) as \uNNNN. Every text
// the checker prints that it did not write goes through it.
std::string Visible(const std::string &text);

// "KEY of [EVENT]", as warnings name a value.
std::string ValueName(const std::string &key, const std::string &event);

// A file cut into lines as the reader numbers them: LF, CR and CR LF each
// end one; a UTF-8 byte-order mark is part of the first line, so that an
// edit of that line may remove it.
struct TextLines {
    std::vector<std::string> lines;
    std::vector<std::string> endings;  // the last may be empty
    std::string lineEnd;               // the file's own, for new lines
};

TextLines SplitLines(const std::string &text);
std::string JoinLines(const TextLines &text);

// The number of the first line, counted as SplitLines counts, that does not
// end within the first limit bytes of text: the first line that a reader
// which stops at its last line end within limit bytes never reads. 0 when
// text is no longer than limit.
int FirstLinePast(const std::string &text, size_t limit);

// Lines joined with "\n", as a fix is shown.
std::string JoinedLines(const std::vector<std::string> &lines);

// Whether text is a UTF-16 file: a byte-order mark for it, or ASCII with a
// NUL after every character.
bool LooksLikeUtf16(const std::string &text);

// Words of text split at blanks and tabs; a stretch opened by one of the
// quote characters runs to the same character and is kept whole, without
// its quotes ("'" as a shell's single quotes, "\"" as a monitor's file).
std::vector<std::string> QuotedWords(const std::string &text, const char *quotes);
