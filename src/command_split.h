// Splitting a command line into an argument vector the way the Windows C
// runtime splits a program's own command line, for platforms that start
// programs with a vector instead of a line.
#pragma once

// Splits commandLine into argv. storage receives the arguments' text and must
// hold strlen(commandLine) + 1 bytes; argv receives up to maxArgs pointers and
// a null after them. Returns the number of arguments. argv[0] runs to the
// first blank or tab outside double quotes, which only group, without
// escapes; after it blanks and tabs separate, double quotes group, and 2n
// backslashes before a quote give n backslashes and a quote that acts, 2n+1
// give n and a literal quote; other backslashes are literal. Inside quotes,
// "" gives a literal quote and the quoted part goes on.
int SplitCommandLine(const char *commandLine, char *storage, char **argv, int maxArgs);

// The program that process creation starts for commandLine: the text between
// a leading double quote and the next one, or else up to the first blank or
// tab. out must hold strlen(commandLine) + 1 bytes.
void ProgramNameOf(const char *commandLine, char *out);

// The inverse for one argument: appends arg to out (size bytes, NUL kept) so
// that SplitCommandLine gives it back whole. False when it does not fit.
bool AppendQuotedArgument(const char *arg, char *out, unsigned size);

// The same, as a person writes a command line: arg as it stands when it
// splits back whole so (no blank, tab or double quote, not empty), else
// quoted. False when it does not fit.
bool AppendCommandWord(const char *arg, char *out, unsigned size);
