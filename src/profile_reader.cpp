#include "profile_reader.h"

#include <cstddef>
#include <cstring>

namespace {

// Large enough that one read brings many lines. It is static storage, so
// that the launcher runs on a small stack.
enum { kBlockSize = kProfileBlockSize, kMaxKeys = kMaxProfileQueries };

struct Span {
    const char *begin;
    const char *end;
};

unsigned LengthOf(Span s) { return static_cast<unsigned>(s.end - s.begin); }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13) || c == 0x1A; }

Span Trim(Span s) {
    while (s.begin < s.end && IsBlank(*s.begin)) ++s.begin;
    while (s.end > s.begin && IsBlank(s.end[-1])) --s.end;
    return s;
}

Span CutAtNul(Span s) {
    if (const void *nul = memchr(s.begin, '\0', s.end - s.begin)) s.end = static_cast<const char *>(nul);
    return s;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(Span a, Span b) {
    if (a.end - a.begin != b.end - b.begin) return false;
    for (; a.begin < a.end; ++a.begin, ++b.begin) {
        if (AsciiUpper(*a.begin) != AsciiUpper(*b.begin)) return false;
    }
    return true;
}

// Names are trimmed as they stand in the file, then end at a NUL.
void SetName(ProfileLine &p, Span text) {
    Span trimmed = Trim(text);
    Span name = CutAtNul(trimmed);
    p.hasNul = p.hasNul || name.end != trimmed.end;
    p.name = name.begin;
    p.nameLength = LengthOf(name);
}

// A value is trimmed, ends at a NUL, then loses one matching pair of quotes.
void SetValue(ProfileLine &p, Span text) {
    Span trimmed = Trim(text);
    Span v = CutAtNul(trimmed);
    p.hasNul = p.hasNul || v.end != trimmed.end;
    p.hasEquals = true;
    p.rawValue = v.begin;
    p.rawValueLength = LengthOf(v);
    if (v.end - v.begin >= 2 && (*v.begin == '"' || *v.begin == '\'') && v.end[-1] == *v.begin) {
        ++v.begin;
        --v.end;
        p.quotesRemoved = true;
    }
    p.value = v.begin;
    p.valueLength = LengthOf(v);
}

// The tokenizer: one line, given without its line end, as the lookup reads it.
ProfileLine ParseLine(Span line) {
    ProfileLine p = {};
    while (line.begin < line.end && IsBlank(*line.begin)) ++line.begin;
    p.text = line.begin;
    p.length = LengthOf(line);
    p.name = p.rawValue = p.value = line.begin;
    if (line.begin == line.end) return p;  // kBlankLine
    if (*line.begin == '[') {
        // Windows ends the name at the first "]", and takes a line without
        // one for a header all the same, named up to the line end.
        const char *close = static_cast<const char *>(memchr(line.begin, ']', line.end - line.begin));
        p.kind = kHeaderLine;
        p.headerUnclosed = close == nullptr;
        SetName(p, Span{line.begin + 1, close ? close : line.end});
        p.afterHeader = close ? close + 1 : line.end;
        p.afterHeaderLength = static_cast<unsigned>(line.end - p.afterHeader);
        return p;
    }
    const char *equals = static_cast<const char *>(memchr(line.begin, '=', line.end - line.begin));
    SetName(p, Span{line.begin, equals ? equals : line.end});
    p.kind = *line.begin == ';' ? kCommentLine : kKeyLine;
    if (equals) SetValue(p, Span{equals + 1, line.end});
    return p;
}

// The keys looked for, each in its own section, as bit sets over them.
static_assert(kMaxKeys <= 32, "one bit of an unsigned for each key");
struct Scan {
    Span sections[kMaxKeys];
    Span keys[kMaxKeys];
    char *values[kMaxKeys];
    unsigned all;
    unsigned size;
    unsigned found;   // keys already read
    unsigned inside;  // keys whose section is the one being read
    unsigned done;    // keys whose section was left: the first section of a name wins
};

bool Finished(const Scan &scan) { return (scan.found | scan.done) == scan.all; }

void TakeValue(char *out, unsigned size, const ProfileLine &p) {
    unsigned length = p.valueLength < size - 1 ? p.valueLength : size - 1;
    memcpy(out, p.value, length);
    out[length] = '\0';
}

void TakeHeader(Scan &scan, Span name) {
    scan.done |= scan.inside;
    scan.inside = 0;
    for (unsigned i = 0; i < kMaxKeys && (scan.all >> i) != 0; ++i) {
        if (!((scan.done >> i) & 1u) && SameName(name, scan.sections[i])) scan.inside |= 1u << i;
    }
}

void ScanLine(Scan &scan, Span line) {
    const ProfileLine p = ParseLine(line);
    const Span name = {p.name, p.name + p.nameLength};
    if (p.kind == kHeaderLine) {
        TakeHeader(scan, name);
        return;
    }
    if (scan.inside == 0 || p.kind == kBlankLine) return;
    for (unsigned i = 0; i < kMaxKeys && (scan.all >> i) != 0; ++i) {
        // The first key of a name wins, even without "=".
        const unsigned bit = 1u << i;
        if (!(scan.inside & bit) || (scan.found & bit) || !SameName(name, scan.keys[i])) continue;
        if (p.hasEquals) TakeValue(scan.values[i], scan.size, p);
        scan.found |= bit;
    }
}

// The file seen through one block; buffer[begin] starts a line, or follows
// only white space of its line.
struct Reader {
    ProfileSource source;
    void *context;
    size_t begin;
    size_t end;
    bool atEnd;
    bool inLongLine;  // the rest of a line longer than the block is unread
    char ending;      // what ended the line last given: CR, LF, or 0
    char buffer[kBlockSize];
};

Reader g_reader;

// Moves the unread bytes to the front and reads more behind them; false when
// nothing more came (the end of the file, or a block full of one line).
bool Refill(Reader &r) {
    if (r.atEnd) return false;
    if (r.begin > 0) {
        memmove(r.buffer, r.buffer + r.begin, r.end - r.begin);
        r.end -= r.begin;
        r.begin = 0;
    }
    if (r.end == kBlockSize) return false;
    unsigned got = r.source(r.context, r.buffer + r.end, static_cast<unsigned>(kBlockSize - r.end));
    if (got == 0 || got > kBlockSize - r.end) {
        r.atEnd = true;
        return false;
    }
    r.end += got;
    return true;
}

const char *FindLineEnd(const char *p, const char *end) {
    const char *newline = static_cast<const char *>(memchr(p, '\n', end - p));
    if (newline == nullptr) newline = end;
    const char *ret = static_cast<const char *>(memchr(p, '\r', newline - p));
    return ret ? ret : newline;
}

// Moves past the line end at lineEnd.
void PassLineEnd(Reader &r, const char *lineEnd) {
    r.ending = *lineEnd;
    r.begin = static_cast<size_t>(lineEnd - r.buffer) + 1;
}

// Reads past the unread rest of a long line; false at the end of the file.
bool FinishLongLine(Reader &r) {
    while (r.inLongLine) {
        const char *end = r.buffer + r.end;
        const char *lineEnd = FindLineEnd(r.buffer + r.begin, end);
        if (lineEnd < end) {
            PassLineEnd(r, lineEnd);
            r.inLongLine = false;
        } else {
            r.begin = r.end;
            if (!Refill(r)) return false;
        }
    }
    return true;
}

// Leading white space of a line carries no meaning, so a block that holds
// nothing else is dropped instead of being taken for a line. True if any was.
bool DropLeadingBlanks(Reader &r) {
    size_t start = r.begin;
    while (r.begin < r.end && IsBlank(r.buffer[r.begin]) && !IsLineEnd(r.buffer[r.begin])) ++r.begin;
    return r.begin > start;
}

// Gives the next line; false at the end of the file.
bool NextLine(Reader &r, Span &line) {
    for (;;) {
        if (!FinishLongLine(r)) return false;
        const char *start = r.buffer + r.begin;
        const char *end = r.buffer + r.end;
        const char *lineEnd = FindLineEnd(start, end);
        if (lineEnd < end) {
            line = Span{start, lineEnd};
            PassLineEnd(r, lineEnd);
            return true;
        }
        if (Refill(r) || DropLeadingBlanks(r)) continue;
        if (r.begin == r.end) return false;
        // The last line without a line end, or the first block of a long
        // line; a refill may have moved it to the front.
        line = Span{r.buffer + r.begin, r.buffer + r.end};
        r.inLongLine = !r.atEnd;
        r.ending = 0;
        r.begin = r.end;
        return true;
    }
}

// The start of the line of the "[" at open when only blanks stand before it
// there; null when it stands inside a line.
const char *HeaderLineStart(const Reader &r, const char *open) {
    const char *p = open;
    while (p > r.buffer + r.begin && !IsLineEnd(p[-1]) && IsBlank(p[-1])) --p;
    return p == r.buffer + r.begin || IsLineEnd(p[-1]) ? p : nullptr;
}

// Moves to the next line that may be a header, a block at a time: outside the
// wanted section no other line matters. False at the end of the file.
bool SkipToHeader(Reader &r) {
    for (;;) {
        if (!FinishLongLine(r)) return false;
        const char *from = r.buffer + r.begin;
        const char *end = r.buffer + r.end;
        while (const char *open = static_cast<const char *>(memchr(from, '[', end - from))) {
            if (const char *lineStart = HeaderLineStart(r, open)) {
                r.begin = static_cast<size_t>(lineStart - r.buffer);
                return true;
            }
            from = open + 1;
        }
        // Keep only the unfinished last line, which may still become a header.
        const char *last = end;
        while (last > r.buffer + r.begin && !IsLineEnd(last[-1])) --last;
        r.begin = static_cast<size_t>(last - r.buffer);
        if (Refill(r) || DropLeadingBlanks(r)) continue;
        if (r.atEnd) return false;
        r.inLongLine = true;  // a block of one line that is no header
        r.begin = r.end;
    }
}

// The shared block, set to read a file from its start, past a UTF-8
// byte-order mark when mark says so.
Reader &StartReading(ProfileSource source, void *context, ByteOrderMark mark) {
    Reader &r = g_reader;
    r.source = source;
    r.context = context;
    r.begin = r.end = 0;
    r.atEnd = r.inLongLine = false;
    r.ending = 0;
    while (r.end < 3 && Refill(r)) {}
    if (mark == kMarkSkipped && r.end >= 3 && memcmp(r.buffer, "\xEF\xBB\xBF", 3) == 0) r.begin = 3;
    return r;
}

Span TrimmedQuery(const char *text) { return Trim(Span{text, text + strlen(text)}); }

}  // namespace

long long ProfileReadEnd(ProfileBytesAt readAt, void *context, long long size) {
    if (size <= kProfileReadLimit) return size;
    // Static: the launcher runs on a small stack.
    static char tail[4096];
    for (long long end = kProfileReadLimit; end > kProfileReadLimit - kProfileBlockSize;) {
        const unsigned want = sizeof tail;
        if (!readAt(context, tail, want, end - want)) break;
        for (unsigned i = want; i > 0; --i) {
            if (tail[i - 1] == '\n' || tail[i - 1] == '\r') return end - (want - i);
        }
        end -= want;
    }
    return kProfileReadLimit;
}

bool ProfileTextAt(void *context, char *out, unsigned size, long long at) {
    const ProfileText &t = *static_cast<const ProfileText *>(context);
    if (at < 0 || static_cast<unsigned long long>(at) + size > t.size) return false;
    memcpy(out, t.text + at, size);
    return true;
}

unsigned ReadProfileText(void *context, char *out, unsigned size) {
    ProfileText &t = *static_cast<ProfileText *>(context);
    size_t count = t.size - t.at < size ? t.size - t.at : size;
    memcpy(out, t.text + t.at, count);
    t.at += count;
    return static_cast<unsigned>(count);
}

void ScanProfileQueries(ProfileSource source, void *context, const ProfileQuery *queries, int count, unsigned size, ByteOrderMark mark) {
    if (count > kMaxKeys) count = kMaxKeys;
    Scan scan = {};
    scan.all = count > 0 ? ~0u >> (kMaxKeys - count) : 0;
    scan.size = size;
    for (int i = 0; i < count; ++i) {
        scan.sections[i] = TrimmedQuery(queries[i].section);
        scan.keys[i] = TrimmedQuery(queries[i].key);
        scan.values[i] = queries[i].value;
        scan.values[i][0] = '\0';
    }
    Reader &r = StartReading(source, context, mark);
    Span line;
    while (!Finished(scan)) {
        // Outside every wanted section only a header matters.
        if (scan.inside == 0 && !SkipToHeader(r)) break;
        if (!NextLine(r, line)) break;
        ScanLine(scan, line);
    }
}

void ScanProfileValues(ProfileSource source, void *context, const char *section, const char *const *keys, char *const *values, int count,
                       unsigned size, ByteOrderMark mark) {
    ProfileQuery queries[kMaxKeys];
    if (count > kMaxKeys) count = kMaxKeys;
    for (int i = 0; i < count; ++i) queries[i] = {section, keys[i], values[i]};
    ScanProfileQueries(source, context, queries, count, size, mark);
}

void ScanProfileValue(ProfileSource source, void *context, const char *section, const char *key, char *value, unsigned size,
                      ByteOrderMark mark) {
    ScanProfileValues(source, context, section, &key, &value, 1, size, mark);
}

void VisitProfileLines(ProfileSource source, void *context, ProfileLineHandler handler, void *user, ByteOrderMark mark) {
    Reader &r = StartReading(source, context, mark);
    unsigned number = 0;
    char previousEnding = 0;
    Span line;
    while (NextLine(r, line)) {
        // The empty line between CR and LF is no line to an editor.
        const bool secondHalfOfCrLf = previousEnding == '\r' && r.ending == '\n' && line.begin == line.end;
        previousEnding = r.ending;
        if (secondHalfOfCrLf) continue;
        ProfileLine p = ParseLine(line);
        p.number = ++number;
        p.lineCut = r.inLongLine;
        handler(user, p);
    }
}
