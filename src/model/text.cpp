// Text fields of records as screens show them.
#include "model/text.h"

#include "dates/cp437.h"

#include <algorithm>
#include <cstdio>

// The result fills n cells on the screen but can be longer in bytes: the field "A~B" with n = 5
// gives "A~~B" and two blanks, six bytes for five cells.
std::string field_text(const char* field, size_t n)
{
    std::string out;
    size_t i = 0;
    for (; i < n && field[i]; ++i) {
        // The writer shows the byte after a tilde as itself: a tilde, and a
        // line feed (a record written by another program), which would
        // otherwise end the row.
        if (field[i] == '~' || field[i] == '\n') out += '~';
        out += field[i];
    }
    // The padding counts the field's characters, not the bytes of out, which include the added
    // tildes.
    out.append(n - i, ' ');
    return out;
}

char plain_char(char c)
{
    uint8_t b = static_cast<uint8_t>(c);
    // Bytes from 0x80 up pass unchanged.
    return b == 0 ? ' ' : b < 0x20 || b == 0x7F ? '?' : c;
}

std::string plain_text(const char* field, size_t n)
{
    std::string out;
    // Ends at the NUL without padding, so the result may be shorter than n.
    for (size_t i = 0; i < n && field[i]; ++i) out += plain_char(field[i]);
    return out;
}

bool year_is_wide(uint8_t year)
{
    return year >= 100;
}

std::string year_text(uint8_t year)
{
    char buf[8];
    // 5 gives " 5", 91 gives "91" and 124 gives "2024".
    std::snprintf(buf, sizeof buf, "%2d", year_is_wide(year) ? 1900 + year : year);
    return buf;
}

std::string year_cell(uint8_t year)
{
    char buf[8];
    if (year_is_wide(year)) std::snprintf(buf, sizeof buf, "%d ", 1900 + year);
    else std::snprintf(buf, sizeof buf, "% 2d  ", year);
    return buf;
}

std::string visible_text(const std::string& s)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    auto escape = [&](uint8_t b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t len = 1;
        Utf8 u = utf8_next(s.data() + i, s.size() - i, cp, len);
        // A broken sequence is escaped byte by byte, and so is a control of two bytes: U+0085
        // becomes \xC2\x85.
        bool control = u != Utf8::whole || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
        if (control) {
            for (size_t k = 0; k < len; ++k) escape(static_cast<uint8_t>(s[i + k]));
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
    return out;
}

std::string visible_markup(const std::string& s)
{
    std::string out;
    for (char c : visible_text(s)) {
        out += c;
        // Doubling comes after the escaping, which adds no tildes itself.
        if (c == '~') out += '~';
    }
    return out;
}

std::string visible_markup(const std::string& s, size_t most)
{
    std::string shown = visible_text(s);
    size_t k = std::min(shown.size(), most);
    // Cuts before doubling, so a pair of tildes is never split: "ab~" with most = 3 becomes
    // "ab~~", too long, and then "ab". A cut inside a UTF-8 character turns its bytes into longer
    // \xHH text, so the loop below goes on until the whole character is gone.
    std::string out = visible_markup(shown.substr(0, k));
    while (out.size() > most) out = visible_markup(shown.substr(0, --k));
    return out;
}
