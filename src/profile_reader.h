// Our own reader of INI values, for platforms that have none. It follows the
// Windows profile reader's rules as they can be seen from outside:
// - lines end at "\n" or "\r"; a UTF-8 byte-order mark at the start is skipped;
// - a line whose first non-blank character is "[" and that holds a "]" is a
//   header, named by the text up to its last "]";
// - any other line is a key line: the name up to the first "=", the value
//   after it; a line without "=" is a key with an empty value;
// - names and values lose the white space (codes 9 to 13 and 32) around
//   them, then end at a NUL byte; a value enclosed in a matching pair of
//   double or single quotes loses them; a value is cut to size - 1 characters;
// - section and key names compare without regard to ASCII case; the first
//   section of a name and the first key in it win;
// - a line longer than the reader's block is read by its first block only
//   (leading white space excepted), and never disturbs the lines after it.
#pragma once

// Supplies up to size bytes of the file at out; returns how many, 0 at its
// end or on a failure.
typedef unsigned (*ProfileSource)(void *context, char *out, unsigned size);

// Finds key in section and writes its value into value (size bytes, at least
// one); empty text when either is missing.
void ScanProfileValue(ProfileSource source, void *context, const char *section, const char *key,
                      char *value, unsigned size);
