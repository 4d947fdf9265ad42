// The INI grammar: one tokenizer, with two users. The value lookup reads a
// section's keys as the Windows profile reader does; the line visitor shows
// every line as that lookup classifies it, for tools that explain a file.
// The rules, as the Windows reader shows them from outside:
// - lines end at "\n" or "\r";
// - a UTF-8 byte-order mark at the start is part of the first line, which is
//   then no header, as Windows reads it; the Linux launcher skips the mark;
// - white space is codes 9 to 13, 26 (Ctrl-Z, which old editors append) and 32;
// - a line whose first non-blank character is "[" is a header, named by the
//   text up to its first "]", or up to the line end when it has none;
// - any other line is a key line: the name up to the first "=", the value
//   after it; a line without "=" is a key with an empty value;
// - names and values lose the white space around them, then end at a NUL
//   byte; a value enclosed in a matching pair of double or single quotes
//   loses them; a value is cut to size - 1 characters;
// - section and key names compare without regard to ASCII case; the first
//   section of a name and the first key in it win;
// - a line longer than the reader's block is read by its first block only
//   (leading white space excepted), and never disturbs the lines after it.
// Both users share one static block: they are not reentrant.
#pragma once

#include <cstddef>

// Supplies up to size bytes of the file at out; returns how many, 0 at its
// end or on a failure.
typedef unsigned (*ProfileSource)(void *context, char *out, unsigned size);

// Text in memory as a file: ReadProfileText is its source, with a
// ProfileText as the context.
struct ProfileText {
    const char *text;
    size_t size;
    size_t at;
};
unsigned ReadProfileText(void *context, char *out, unsigned size);

// The size of the reader's block: a line longer than this is read by its
// first block only.
enum { kProfileBlockSize = 64 * 1024 };

// The most values one pass finds: every event's three keys and LOG fit.
enum { kMaxProfileQueries = 32 };

// The most of a configuration file the Linux reader reads: a larger file is
// read up to the last line end within it, so that whatever a run is given
// (a huge or growing file) costs one bounded pass.
enum { kProfileReadLimit = 128 * 1024 * 1024 };

// Where the Linux reader's reads of a file of size bytes end: its end, or
// for a larger one the end of the last line that ends within the limit,
// looked for within the block before it, so that no line is read cut. A
// line over a block long that the limit cuts keeps the limit: only its first
// block is read in any case. readAt reads size bytes at an offset, false
// when it got fewer (a file that shrank: its end bounds the reads then).
// The launcher and the checker both bound the file by it.
typedef bool (*ProfileBytesAt)(void *context, char *out, unsigned size, long long at);
long long ProfileReadEnd(ProfileBytesAt readAt, void *context, long long size);

// readAt for a ProfileText, for the checker's text in memory.
bool ProfileTextAt(void *context, char *out, unsigned size, long long at);

// What becomes of a UTF-8 byte-order mark at the start of the file.
enum ByteOrderMark {
    kMarkSkipped,      // the Linux launcher's choice: no section is lost to it
    kMarkInFirstLine,  // as Windows reads it
};

// One key of one section, and the record (size bytes) its value goes to.
struct ProfileQuery {
    const char *section;
    const char *key;
    char *value;
};

// Finds the keys of count queries (kMaxProfileQueries at most), of any
// sections, in one pass and writes their values; empty text for what is
// missing.
void ScanProfileQueries(ProfileSource source, void *context, const ProfileQuery *queries, int count, unsigned size,
                        ByteOrderMark mark = kMarkSkipped);

// Finds each of count keys in section in one pass and writes its value into
// values[i] (size bytes each, at least one); empty text for what is missing.
void ScanProfileValues(ProfileSource source, void *context, const char *section, const char *const *keys, char *const *values, int count,
                       unsigned size, ByteOrderMark mark = kMarkSkipped);

// The same for one key.
void ScanProfileValue(ProfileSource source, void *context, const char *section, const char *key, char *value, unsigned size,
                      ByteOrderMark mark = kMarkSkipped);

enum ProfileLineKind {
    kBlankLine,    // nothing but white space
    kHeaderLine,   // "[name]", or "[name" without its "]"
    kKeyLine,      // "name=value" or a bare name
    kCommentLine,  // a key line whose name begins with ";": no section has such a key
};

// One line as the lookup sees it. Text pointers stay valid only during the
// handler's call; lengths are in bytes.
struct ProfileLine {
    unsigned number;  // counted as an editor counts: CR LF is one line end
    ProfileLineKind kind;
    const char *text;  // the line without its end and leading white space
    unsigned length;
    const char *name;  // a header's or key's name, trimmed, up to a NUL
    unsigned nameLength;
    bool hasEquals;
    const char *rawValue;  // after "=", trimmed, up to a NUL; quotes still on
    unsigned rawValueLength;
    const char *value;  // what the lookup gives, before the cut to 259
    unsigned valueLength;
    bool quotesRemoved;
    bool hasNul;              // a NUL byte cut the name or the value short
    bool lineCut;             // longer than the block: the rest is never read
    bool headerUnclosed;      // a header without "]"
    const char *afterHeader;  // a header's text after its first "]"
    unsigned afterHeaderLength;
};

typedef void (*ProfileLineHandler)(void *user, const ProfileLine &line);

// Calls handler for every line of the file, in order.
void VisitProfileLines(ProfileSource source, void *context, ProfileLineHandler handler, void *user, ByteOrderMark mark = kMarkSkipped);
