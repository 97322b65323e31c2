// UTF-8 text as code points, and Latin letters folded to the plain letters
// they are written with: the stand-ins of the screen for letters that code
// page 437 lacks, and text matched with case and accents ignored.
#pragma once

#include <cstddef>
#include <string>

// What a byte that starts no character, or a malformed one, decodes to.
inline constexpr char32_t UTF8_REPLACEMENT = 0xFFFD;

// The code points of UTF-8 text; each malformed sequence (bad bytes, an
// overlong form, a surrogate) is one UTF8_REPLACEMENT.
std::u32string utf8_decode(const std::string& s);
// The UTF-8 of code points, of every plane.
std::string utf8_encode(const std::u32string& text);
void utf8_append(std::string& out, char32_t cp);
// The bytes of a code point in UTF-8 (1 to 4).
size_t utf8_size(char32_t cp);
// Whether a decoded character of len bytes is well formed: its shortest
// form, no surrogate, at most U+10FFFF.
bool utf8_char_ok(char32_t cp, size_t len);
// Whether the whole text is well-formed UTF-8.
bool utf8_valid(const std::string& s);

// The ASCII letters a Latin letter is written with: "o" for ō, "A" for Å,
// "AE" for Æ, "ss" for ß, an ASCII letter itself; "" for anything else.
std::string latin_base(char32_t cp);
// Text for matching with case and accents ignored: every Latin letter as
// its base letters, and every letter of ASCII, Greek and Cyrillic, in lower
// case; other characters as they are. "Yordan Álvarez" and "YORDAN ALVAREZ"
// fold alike.
std::string text_fold(const std::string& utf8);
