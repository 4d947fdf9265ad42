#include "text_tools.h"

#include <algorithm>
#include <cstring>

#include "command_split.h"
#include "event_dispatch.h"
#include "launcher_types.h"
#include "visible_text.h"

std::string Upper(std::string text) {
    for (char &c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

bool HasBlank(const std::string &text) { return text.find_first_of(" \t") != std::string::npos; }

namespace {

size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string Nearest(const std::string &text, const std::vector<std::string> &names) {
    std::string best;
    size_t bestDistance = 99;
    const std::string upper = Upper(text);
    for (const std::string &name : names) {
        size_t distance = EditDistance(upper, name);
        bool close = !upper.empty() && upper[0] == name[0] && distance * 2 <= std::max(upper.size(), name.size());
        if (close && distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string LineFor(const std::string &key, const std::string &value) {
    bool wrap = !value.empty() && (IsBlankChar(value.front()) || IsBlankChar(value.back()) ||
                                   (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]));
    return key + "=" + (wrap ? "\"" + value + "\"" : value);
}

std::string ReaderValue(const std::string &raw) {
    if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw.back() == raw[0]) return raw.substr(1, raw.size() - 2);
    return raw;
}

std::vector<std::string> ArgumentsOf(const std::string &commandLine) {
    std::vector<char> storage(commandLine.size() + 1);
    std::vector<char *> argv(commandLine.size() + 2);
    int count = SplitCommandLine(commandLine.c_str(), storage.data(), argv.data(), static_cast<int>(argv.size()) - 1);
    return std::vector<std::string>(argv.begin(), argv.begin() + count);
}

std::vector<std::string> ArgumentsFrom(const std::string &args) {
    std::vector<std::string> argv = ArgumentsOf("x " + args);
    argv.erase(argv.begin());
    return argv;
}

std::string Bracketed(const std::vector<std::string> &args) {
    std::string out;
    for (const std::string &arg : args) out += (out.empty() ? "[" : " [") + arg + "]";
    return out.empty() ? "no arguments" : out;
}

std::string ProgramOf(const std::string &process) {
    std::vector<char> name(process.size() + 2);
    ProgramNameOf((process + " ").c_str(), name.data());
    return name.data();
}

std::string ProgramBaseName(const std::string &program) {
    size_t slash = program.find_last_of("/\\");
    std::string base = program.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char &c : base) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
    return base;
}

bool IsBatchName(const std::string &program) {
    const std::string base = ProgramBaseName(program);
    return base.size() > 4 && (base.compare(base.size() - 4, 4, ".bat") == 0 || base.compare(base.size() - 4, 4, ".cmd") == 0);
}

std::string PercentVariable(const std::string &text) {
    for (size_t open = text.find('%'); open != std::string::npos; open = text.find('%', open + 1)) {
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && name.find_first_of(" \t\\/:\"") == std::string::npos && !isdigit(static_cast<unsigned char>(name[0])))
            return text.substr(open, close - open + 1);
    }
    return "";
}

const std::vector<std::string> &EventNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const EventRow &row : kEventTable) all.push_back(row.section);
        return all;
    }();
    return names;
}

std::string ValueName(const std::string &key, const std::string &event) { return key + " of [" + event + "]"; }

std::string Visible(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const TextUnit unit = TextUnitAt(text.data() + at, text.size() - at);
        // A tab moves the cursor only along the line.
        if (!unit.hidden || text[at] == '\t') {
            out.append(text, at, unit.length);
        } else if (unit.character) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit.point >> shift) & 15];
        } else {
            out += "\\x";
            out += digits[unit.point >> 4];
            out += digits[unit.point & 15];
        }
        at += unit.length;
    }
    return out;
}

TextLines SplitLines(const std::string &text) {
    TextLines t;
    size_t at = 0;
    size_t crlf = 0, lf = 0, cr = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            t.lines.push_back(text.substr(at));
            t.endings.push_back("");
            break;
        }
        size_t length = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        (length == 2 ? crlf : text[end] == '\n' ? lf : cr)++;
        t.lines.push_back(text.substr(at, end - at));
        t.endings.push_back(text.substr(end, length));
        at = end + length;
    }
    t.lineEnd = crlf > lf && crlf >= cr ? "\r\n" : (cr > lf ? "\r" : "\n");
    return t;
}

int FirstLinePast(const std::string &text, size_t limit) {
    if (text.size() <= limit) return 0;
    const size_t end = limit == 0 ? std::string::npos : text.find_last_of("\r\n", limit - 1);
    int ended = 0;
    for (size_t i = 0; end != std::string::npos && i <= end; ++i) {
        // A CR LF is one line end, even when the limit falls between them.
        ended += text[i] == '\n' ? i == 0 || text[i - 1] != '\r' : text[i] == '\r';
    }
    return ended + 1;
}

std::string JoinLines(const TextLines &t) {
    std::string text;
    for (size_t i = 0; i < t.lines.size(); ++i) text += t.lines[i] + t.endings[i];
    return text;
}

std::string JoinedLines(const std::vector<std::string> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

bool LooksLikeUtf16(const std::string &text) {
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return true;
    return text.size() >= 4 && text[0] != '\0' && text[1] == '\0' && text[2] != '\0' && text[3] == '\0';
}

std::vector<std::string> QuotedWords(const std::string &text, const char *quotes) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    bool any = false;
    for (char c : text) {
        if (quote ? c == quote : (c != '\0' && strchr(quotes, c) != nullptr)) {
            quote = quote ? 0 : c, any = true;
        } else if (!quote && (c == ' ' || c == '\t')) {
            if (any) words.push_back(word);
            word.clear(), any = false;
        } else {
            word += c, any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}
