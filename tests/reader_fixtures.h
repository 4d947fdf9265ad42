// Small INI fixtures, each named after the rule it shows, with the value the
// Windows reader gives for one section and key, and what Wine's reader gives
// where it differs from Windows.
#pragma once

#include <string>
#include <vector>

struct ReaderCase {
    const char *name;
    std::string text;
    const char *section;
    const char *key;
    std::string expected;
    const char *wine = nullptr;
};

inline bool BeginsWithMark(const ReaderCase &c) { return c.text.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// What Wine's reader gives.
inline std::string WineExpected(const ReaderCase &c) { return c.wine ? c.wine : c.expected; }

// What the Linux launcher gives: Windows' value, but it skips a UTF-8
// byte-order mark as Wine does.
inline std::string LinuxExpected(const ReaderCase &c) { return BeginsWithMark(c) ? WineExpected(c) : c.expected; }

inline const std::vector<ReaderCase> &ReaderCases() {
    static const std::string k300(300, 'a');
    static const std::vector<ReaderCase> cases = {
        {"plain", "[S]\nK=v\n", "S", "K", "v"},
        {"case of names", "[alarm_bat]\nprocess=v\n", "ALARM_BAT", "PROCESS", "v"},
        {"blanks around", "  [S]  \n  K  =  v  \n", "S", "K", "v"},
        {"tabs around", "\t[S]\t\n\tK\t=\tv\t\n", "S", "K", "v"},
        {"other white space", "[\vS\f]\nK=\vv\f\n", "S", "K", "v"},
        {"blanks in header", "[ S ]\nK=v\n", "S", "K", "v"},
        {"text after header", "[S] ; note\nK=v\n", "S", "K", "v"},
        {"first bracket ends name", "[S]]\nK=v\n", "S", "K", "v", ""},
        {"text and bracket after header", "[S]whoops]\nK=v\n", "S", "K", "v", ""},
        {"two headers on a line", "[S][T]]\nK=v\n", "S", "K", "v", ""},
        {"comment with brackets after header", "[S] ; on battery [UPS 1]\nK=v\n", "S", "K", "v", ""},
        {"unclosed header", "[X]\n[S\nK=v\n", "S", "K", "v", ""},
        {"unclosed header loses its blanks", "[S   \nK=v\n", "S", "K", "v", ""},
        {"unclosed header is no key", "[S]\n[X=1\n", "S", "[X", "", "1"},
        {"keys after an unclosed header", "[S]\n[X\nK=v\n", "S", "K", "", "v"},
        {"later section not read", "[S]\nK=1\n[S]\nJ=2\n", "S", "J", ""},
        {"first key wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        {"key without equals wins", "[S]\nK\nK=v\n", "S", "K", ""},
        {"keys before any header", "K=v\n[S]\n", "S", "K", ""},
        {"key of another section", "[S]\n[T]\nK=v\n", "S", "K", ""},
        {"section after another", "[T]\nK=t\n[S]\nK=v\n", "S", "K", "v"},
        {"byte-order mark", "\xEF\xBB\xBF[S]\r\nK=v\r\n", "S", "K", "", "v"},
        {"byte-order mark, second section", "\xEF\xBB\xBF[T]\nK=t\n[S]\nK=v\n", "S", "K", "v"},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\nK=v\n", "S", "K", ""},
        {"CRLF", "[S]\r\nK=v\r\n", "S", "K", "v"},
        {"CR alone ends a line", "[S]\rK=a\rb\r", "S", "K", "a"},
        {"no line end at the end", "[S]\nK=v", "S", "K", "v"},
        {"last line longer than what precedes it", "[S]\nK=0123456789abcdef", "S", "K", "0123456789abcdef"},
        {"double quotes", "[S]\nK=\"v\"\n", "S", "K", "v"},
        {"single quotes", "[S]\nK='v'\n", "S", "K", "v"},
        {"quotes keep inner blanks", "[S]\nK=  \" v \"  \n", "S", "K", " v "},
        {"mismatched quotes", "[S]\nK=\"v'\n", "S", "K", "\"v'"},
        {"lone quote", "[S]\nK=\"\n", "S", "K", "\""},
        {"empty quotes", "[S]\nK=\"\"\n", "S", "K", ""},
        {"quotes inside", "[S]\nK = \"a\" \"b\"\n", "S", "K", "a\" \"b"},
        {"equals in value", "[S]\nK=a=b\n", "S", "K", "a=b"},
        {"comment is part of value", "[S]\nK=v  ;c\n", "S", "K", "v  ;c"},
        {"semicolon line is a key", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
        {"blank value", "[S]\nK=   \n", "S", "K", ""},
        {"NUL ends a value", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", "ab"},
        {"NUL after trimming", std::string("[S]\nK=ab  \0cd\n", 14), "S", "K", "ab  "},
        {"NUL before quote check", std::string("[S]\nK=\"ab\0cd\"\n", 14), "S", "K", "\"ab"},
        {"NUL ends a key", std::string("[S]\nK\0=v\n", 9), "S", "K", "v"},
        {"NUL starts a key", std::string("[S]\n\0K=v\n", 9), "S", "K", ""},
        {"NUL in header", std::string("[S\0x]\nK=v\n", 10), "S", "K", "v"},
        {"high bytes kept", "[S]\nK=\x85v\xA0\n", "S", "K", "\x85v\xA0"},
        {"value cut to 259", "[S]\nK=" + k300 + "\n", "S", "K", k300.substr(0, 259)},
        {"quoted value cut after unquoting", "[S]\nK=\"" + k300 + "\"\n", "S", "K", k300.substr(0, 259)},
        {"query trimmed", "[S]\nK=v\n", " S ", " K ", "v"},
        {"empty file", "", "S", "K", ""},
        {"Ctrl-Z is white space around a value", "[S]\nK=\x1A\"v\"\x1A\n", "S", "K", "v"},
        {"Ctrl-Z alone reads empty", "[S]\nK=\x1A\n", "S", "K", ""},
        {"Ctrl-Z in a header name", "[\x1AS\x1A]\nK=v\n", "S", "K", "v"},
        {"Ctrl-Z before a key", "[S]\n\x1AK\x1A=v\n", "S", "K", "v"},
        {"Ctrl-Z before a header", "\x1A[S]\nK=v\n", "S", "K", "v"},
        {"Ctrl-Z inside a value stays",
         "[S]\nK=a\x1A"
         "b\n",
         "S", "K",
         "a\x1A"
         "b"},
        {"Ctrl-Z at the end of the file", "[S]\nK=v\n\x1A", "S", "K", "v"},
    };
    return cases;
}
