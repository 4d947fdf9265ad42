#include "command_split.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// The program's own name knows no escapes, so a path such as C:\Tools\ may
// end in a backslash; quotes only group, wherever they stand in it.
const char *SplitProgramName(const char *p, char *&out) {
    bool inQuotes = false;
    for (; *p != '\0' && (inQuotes || !IsSeparator(*p)); ++p) {
        if (*p == '"') {
            inQuotes = !inQuotes;
        } else {
            *out++ = *p;
        }
    }
    *out++ = '\0';
    return p;
}

// Copies one argument after the program name; returns where it ended.
const char *SplitArgument(const char *p, char *&out) {
    bool inQuotes = false;
    for (;;) {
        unsigned backslashes = 0;
        while (*p == '\\') {
            ++p;
            ++backslashes;
        }
        bool copy = true;
        if (*p == '"') {
            if (backslashes % 2 == 0) {
                if (inQuotes && p[1] == '"') {
                    ++p;  // "" inside quotes: a literal quote, still inside
                } else {
                    copy = false;
                    inQuotes = !inQuotes;
                }
            }
            backslashes /= 2;
        }
        while (backslashes-- > 0) *out++ = '\\';
        if (*p == '\0' || (!inQuotes && IsSeparator(*p))) break;
        if (copy) *out++ = *p;
        ++p;
    }
    *out++ = '\0';
    return p;
}

}  // namespace

void ProgramNameOf(const char *commandLine, char *out) {
    const char *p = commandLine;
    if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) *out++ = *p;
    } else {
        for (; *p != '\0' && !IsSeparator(*p); ++p) *out++ = *p;
    }
    *out = '\0';
}

int SplitCommandLine(const char *commandLine, char *storage, char **argv, int maxArgs) {
    int count = 0;
    char *out = storage;
    const char *p = commandLine;
    if (maxArgs > 0) {
        argv[count++] = out;
        p = SplitProgramName(p, out);
    }
    while (count < maxArgs) {
        while (IsSeparator(*p)) ++p;
        if (*p == '\0') break;
        argv[count++] = out;
        p = SplitArgument(p, out);
    }
    argv[count] = nullptr;
    return count;
}

bool AppendQuotedArgument(const char *arg, char *out, unsigned size) {
    size_t length = strlen(out);
    auto put = [&](char c) {
        if (length + 1 >= size) return false;
        out[length++] = c;
        out[length] = '\0';
        return true;
    };
    if (length > 0 && !put(' ')) return false;
    if (!put('"')) return false;
    unsigned backslashes = 0;
    for (const char *p = arg;; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double before a quote, the argument's own or the closing one.
        unsigned copies = (*p == '"' || *p == '\0') ? backslashes * 2 + (*p == '"') : backslashes;
        for (unsigned i = 0; i < copies; ++i) {
            if (!put('\\')) return false;
        }
        backslashes = 0;
        if (*p == '\0') break;
        if (!put(*p)) return false;
    }
    return put('"');
}

bool AppendCommandWord(const char *arg, char *out, unsigned size) {
    if (arg[0] == '\0' || strpbrk(arg, " \t\"") != nullptr) return AppendQuotedArgument(arg, out, size);
    const size_t used = strlen(out), length = strlen(arg), blank = used > 0 ? 1 : 0;
    if (used + blank + length + 1 > size) return false;
    if (blank) out[used] = ' ';
    memcpy(out + used + blank, arg, length + 1);
    return true;
}
