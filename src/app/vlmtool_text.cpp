// vlmtool: record fields in code page 437 as UTF-8 text and back.
#include "app/vlmtool_internal.h"

#include "screen/cp437.h"

#include <cstring>

// Turns fixed-width record text into UTF-8, and UTF-8 into code page 437 bytes. Reading a field
// stops at its first zero byte or after n bytes, then drops trailing blanks, so a full field needs
// no terminator.
std::string utf8_of_field(const char* field, size_t n)
{
    std::string out;
    size_t len = strnlen(field, n);
    while (len > 0 && field[len - 1] == ' ') --len;
    for (size_t i = 0; i < len; ++i) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(field[i])));
    return out;
}

std::string cp437_of_utf8(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // The lead byte keeps its low 7 - n bits: for C3 A9, n is 2, 0xC3 & 0x1F is 3, and the
        // loop makes 3 << 6 | 0x29 = 0xE9.
        char32_t cp = n == 1 ? b : n ? b & (0x7F >> n) : 0;
        size_t k = 1;
        for (; k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (n == 0 || k < n) {
            out += '?';  // not UTF-8: each stray byte counts as one unknown character
            i += k;
            continue;
        }
        int c = cp437_from_unicode(cp);
        out += c > 0 ? static_cast<char>(c) : '?';
        i += n;
    }
    return out;
}
