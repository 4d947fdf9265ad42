// The launcher's entry logic: decoding the two status words of the command
// tail, and handling the set events in the order of kEventTable
// (event_table.h).
#pragma once
#include <cstdint>

#include "event_table.h"

// Reads the alarm word and the warning word as "%x %x" would, by hand; a word
// that is not read counts as 0.
StatusWords DecodeStatusWords(const char *tail);

// The same, for a tail given as parts joined by single blanks (an argument
// vector), without joining them into a buffer that could cut a long word.
// wordsRead, when given, gets how many words were read: 0, 1 or 2.
StatusWords DecodeStatusWordsFromParts(const char *const *parts, int count, int *wordsRead = nullptr);

// Whether a row of the event table is set in the decoded words.
bool IsEventSet(const EventRow &row, StatusWords words);

// Calls run with the section name of every set row and context, in table order.
void DispatchEvents(StatusWords words, void (*run)(const char *section, void *context), void *context);

// The command tail of a whole process command line, cut as the Windows GUI
// start-up documents it: a name that begins with a double quote runs to the
// next double quote, which goes with it; any other name runs up to the first
// byte of 32 or less, compared unsigned; then bytes from 1 to 32 are skipped.
const char *CommandTailOf(const char *commandLine);

// One whole run: finds the configuration, decodes the tail, starts the set
// events' actions. Always returns 0, the exit status.
int RunLauncher(const char *const *tailParts, int partCount);
