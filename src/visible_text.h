// What of a text may not reach a terminal or a log reader as it stands: the
// one rule that the record's writer and the checker's printers share, so
// that the record escapes what the checker escapes.
#pragma once

// The unit of text at the start of text (left bytes, at least 1): a byte,
// or a well-formed UTF-8 character (length 2 to 4, its code point in point).
// hidden when it may drive a terminal or break a line: a C0 control, DEL, a
// byte 0x80-0x9F that is no part of a character, and as characters the C1
// controls (U+0080-U+009F: U+009B is CSI, U+0085 a line end), the direction
// marks, embeddings, overrides and isolates, and the line and paragraph
// separators (U+2028, U+2029). Any other byte, a stray one above 0x9F
// included, is shown as it is.
struct TextUnit {
    unsigned length;
    unsigned point;  // the character's; the byte's for a unit of one byte
    bool character;  // a UTF-8 character of more than one byte
    bool hidden;
};
TextUnit TextUnitAt(const char *text, unsigned long left);
