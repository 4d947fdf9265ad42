#include "visible_text.h"

namespace {

// The length of the well-formed UTF-8 sequence at text and its code point;
// 0 when the bytes there are none.
unsigned Utf8At(const unsigned char *text, unsigned long left, unsigned &point) {
    const unsigned char lead = text[0];
    const unsigned length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > left) return 0;
    point = lead & (0x7F >> length);
    for (unsigned i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        point = point << 6 | (text[i] & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are no characters.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    return length;
}

bool DrivesTheTerminal(unsigned point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x200E || point == 0x200F || point == 0x2028 || point == 0x2029 ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

}  // namespace

TextUnit TextUnitAt(const char *text, unsigned long left) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    unsigned point = 0;
    const unsigned length = bytes[0] >= 0x80 ? Utf8At(bytes, left, point) : 0;
    if (length > 0) return {length, point, true, DrivesTheTerminal(point)};
    const unsigned char c = bytes[0];
    return {1, c, false, c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)};
}
