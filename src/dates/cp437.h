// Code page 437: the character set of the screen grid, as Unicode for
// terminals, with line-drawing and ASCII stand-ins where UTF-8 is missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode glyph of a byte (0x00 shows as a blank).
char32_t cp437_to_unicode(uint8_t ch);
// The byte whose glyph is this code point, or -1.
int cp437_from_unicode(char32_t cp);

// Line-drawing stand-ins for terminals without UTF-8.
enum class Cp437Line : uint8_t { none, vline, hline, ul, ur, ll, lr, ltee, rtee, ttee, btee, plus, board, block };
Cp437Line cp437_line(uint8_t ch);
// The nearest printable ASCII character.
char cp437_ascii(uint8_t ch);
// Letters of names: ASCII letters, and the accented letters and sharp s
// of the code page (0x80-0x9A, 0xA0-0xA5, 0xE1).
bool cp437_is_letter(uint8_t ch);
// The other case of a letter where the code page has both, else ch.
uint8_t cp437_upper(uint8_t ch);
uint8_t cp437_lower(uint8_t ch);
// The code page's nearest text for a code point: its own byte when the
// code page has it as a printable character (a glyph of a control byte,
// such as \u266A for 13, is not one); else the Latin letters it is written
// with (Á as A, ō as o, Œ as OE, ễ as e: latin_base of dates/utf8.h, as
// glibc's iconv //TRANSLIT gives them), straight quotes and dashes for
// typographic ones, nothing for a combining accent. The bytes are written
// to out (up to 3); their number, or -1 when nothing is near.
int cp437_nearest(char32_t cp, char out[4]);
// UTF-8 text as code page 437, each character as cp437_nearest gives it;
// one without a near text, or bytes that are not UTF-8 (an overlong form
// or a surrogate among them), as "?".
// *approximated tells whether any character is not stored as itself.
std::string cp437_from_utf8(std::string_view s, bool* approximated = nullptr);
// Appends the UTF-8 bytes of a code point (of the Basic Multilingual Plane).
void append_utf8(std::string& out, char32_t cp);

// UTF-8 with the lead bytes of RFC 3629: the length of the sequence that
// lead begins (2 to 4), 1 for an ASCII byte, 0 for any other byte.
size_t utf8_length(uint8_t lead);
enum class Utf8 { whole, partial, bad };
// The character at the start of the n bytes at s (n >= 1). whole: its code
// point in cp and its bytes in len. partial: the n bytes are the start of a
// character. bad: none starts here; len is the bytes that belong to no
// character, the first and the continuation bytes behind it.
Utf8 utf8_next(const char* s, size_t n, char32_t& cp, size_t& len);
