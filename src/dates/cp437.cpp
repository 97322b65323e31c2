// Code page 437 tables.
#include "dates/cp437.h"

#include "dates/utf8.h"

#include <algorithm>
#include <array>
#include <utility>

// Converts between code page 437 bytes, Unicode code points and UTF-8 text, working from constant
// tables. Text comes in through cp437_from_utf8, which takes one character at a time with
// utf8_next, has cp437_nearest turn it into bytes and steps on by the length found. The glyph
// tables are read by index from byte to code point and searched for the way back, so a changed
// entry changes both directions. A lead byte of 0xC0, 0xC1 or 0xF5 and up can begin no valid
// character and gets length 0, as a continuation byte does.
size_t utf8_length(uint8_t lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Judges only the lead byte and the number of continuation bytes. An overlong form or a surrogate
// can still come back whole, so cp437_from_utf8 tests the result again with utf8_char_ok.
Utf8 utf8_next(const char* s, size_t n, char32_t& cp, size_t& len)
{
    uint8_t lead = static_cast<uint8_t>(s[0]);
    size_t need = utf8_length(lead);
    len = 1;
    if (need == 0) return Utf8::bad;
    // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
    // 99 AA starts with 2, then becomes 0x99 and finally 0x266A.
    cp = need == 1 ? lead : lead & (0x7F >> need);
    for (; len < need && len < n && (static_cast<uint8_t>(s[len]) & 0xC0) == 0x80; ++len)
        cp = cp << 6 | (static_cast<uint8_t>(s[len]) & 0x3F);
    if (len == need) return Utf8::whole;
    // Running out of input means the rest may still come, so E2 99 alone is partial. E2 followed
    // by "A" stops at a byte that cannot continue it and is bad, with len 1, so the "A" is read
    // next as its own character.
    return len == n ? Utf8::partial : Utf8::bad;
}

namespace {

// clang-format off
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// clang-format on

// clang-format off
constexpr char16_t kHigh[128] = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5,
    0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1,
    0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C,
    0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};
// clang-format on

// ASCII stand-ins for 0x00-0x1F and 0x80-0xFF.
constexpr char kLowAscii[] = " @@******oomfdd*><|!PS_|^v><L-^v";
// The eight pieces join into one string indexed by the byte less 0x80, each piece covering 16
// codes. A character added or dropped would shift all that follow it.
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "aBgpSsmtFTOdifeU"
    "=+><()/=o..vn2# ";

using Line = Cp437Line;
// clang-format off
constexpr std::pair<uint8_t, Line> kLines[] = {
    {0xB0, Line::board}, {0xB1, Line::board}, {0xB2, Line::board}, {0xB3, Line::vline}, {0xB4, Line::rtee},
    {0xB5, Line::rtee},  {0xB6, Line::rtee},  {0xB7, Line::ur},    {0xB8, Line::ur},    {0xB9, Line::rtee},
    {0xBA, Line::vline}, {0xBB, Line::ur},    {0xBC, Line::lr},    {0xBD, Line::lr},    {0xBE, Line::lr},
    {0xBF, Line::ur},    {0xC0, Line::ll},    {0xC1, Line::btee},  {0xC2, Line::ttee},  {0xC3, Line::ltee},
    {0xC4, Line::hline}, {0xC5, Line::plus},  {0xC6, Line::ltee},  {0xC7, Line::ltee},  {0xC8, Line::ll},
    {0xC9, Line::ul},    {0xCA, Line::btee},  {0xCB, Line::ttee},  {0xCC, Line::ltee},  {0xCD, Line::hline},
    {0xCE, Line::plus},  {0xCF, Line::btee},  {0xD0, Line::btee},  {0xD1, Line::ttee},  {0xD2, Line::ttee},
    {0xD3, Line::ll},    {0xD4, Line::ll},    {0xD5, Line::ul},    {0xD6, Line::ul},    {0xD7, Line::plus},
    {0xD8, Line::plus},  {0xD9, Line::lr},    {0xDA, Line::ul},    {0xDB, Line::block},
};
// clang-format on

}  // namespace

// 0x7F has a glyph of its own and must be tested before the ASCII range, which would return it
// unchanged.
char32_t cp437_to_unicode(uint8_t ch)
{
    if (ch < 0x20) return kLow[ch];
    if (ch == 0x7F) return 0x2302;
    if (ch < 0x80) return ch;
    return kHigh[ch - 0x80];
}

// Searches printable ASCII first, then the high half, then the control glyphs. A control character
// such as a line feed is not itself a glyph and gives -1.
int cp437_from_unicode(char32_t cp)
{
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    for (int b = 0x80; b < 0x100; ++b)
        if (kHigh[b - 0x80] == cp) return b;
    // Starts at 1 because byte 0 shows as a blank, and a blank has already been answered with
    // 0x20.
    for (int b = 1; b < 0x20; ++b)
        if (kLow[b] == cp) return b;
    if (cp == 0x2302) return 0x7F;
    return -1;
}

// Double and mixed lines share the shape of the single ones: 0xB3 and 0xBA are both vline. A byte
// missing from the table gives none.
Cp437Line cp437_line(uint8_t ch)
{
    for (const auto& [b, l] : kLines)
        if (b == ch) return l;
    return Line::none;
}

char cp437_ascii(uint8_t ch)
{
    // 32 and 128 characters plus the closing NUL, so a table of the wrong length stops the build.
    static_assert(sizeof kLowAscii == 33 && sizeof kHighAscii == 129);
    if (ch < 0x20) return kLowAscii[ch];
    if (ch == 0x7F) return '^';
    if (ch < 0x80) return static_cast<char>(ch);
    return kHighAscii[ch - 0x80];
}

// Writes at most three bytes, so cp must be below 0x10000. U+2502 becomes E2 94 82.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Lower and upper case pairs of the accented letters: ç ü é ä å æ ö ñ.
// clang-format off
constexpr std::pair<uint8_t, uint8_t> kCasePairs[] = {
    {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};
// clang-format on

}  // namespace

bool cp437_is_letter(uint8_t ch)
{
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
    // The gaps leave out the currency signs at 0x9B to 0x9F and the ordinal signs at 0xA6 and
    // 0xA7.
    return (ch >= 0x80 && ch <= 0x9A) || (ch >= 0xA0 && ch <= 0xA5) || ch == 0xE1;
}

// A letter without a capital in the code page, such as 0x85 (à), comes back unchanged, while 0x81
// gives 0x9A.
uint8_t cp437_upper(uint8_t ch)
{
    if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
    for (auto [lower, upper] : kCasePairs)
        if (ch == lower) return upper;
    return ch;
}

uint8_t cp437_lower(uint8_t ch)
{
    if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch - 'A' + 'a');
    for (auto [lower, upper] : kCasePairs)
        if (ch == upper) return lower;
    return ch;
}

namespace {

// Code points that stand for more than one character, or for punctuation.
constexpr std::pair<char32_t, const char*> kLonger[] = {
    {0x00C6, "AE"}, {0x00E6, "ae"}, {0x00DE, "TH"}, {0x00FE, "th"}, {0x0132, "IJ"},   {0x0133, "ij"},
    {0x0149, "'n"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x00B4, "'"},  {0x02BC, "'"},    {0x2018, "'"},
    {0x2019, "'"},  {0x201A, ","},  {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},   {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},  {0x2014, "-"},  {0x2026, "..."},  {0x00A9, "(C)"},
    {0x00AE, "(R)"}, {0x2122, "TM"}, {0x00D7, "x"}, {0x2032, "'"},  {0x2033, "\""},
    {0x2022, "o"},   {0x203C, "!!"},
};

}  // namespace

// Tries the exact byte first, so that a character the code page has is not spelled out. No NUL is
// written to out; the caller must use the returned length.
int cp437_nearest(char32_t cp, char out[4])
{
    // The glyphs of the control bytes (\u266A is 13, \u25D9 is 10) are no
    // text: in a record they would act as Enter, a line end or an escape.
    if (int b = cp437_from_unicode(cp); b >= 0x20 && b != 0x7F) {
        out[0] = static_cast<char>(b);
        return 1;
    }
    // A combining accent (text in decomposed form) follows its letter,
    // which stands for both.
    if (cp >= 0x0300 && cp <= 0x036F) return 0;
    // Control glyphs refused above can still find a text here: U+2022 is byte 7 in the glyph table
    // but is written as "o".
    for (const auto& [from, text] : kLonger)
        if (from == cp) {
            int n = 0;
            for (; text[n]; ++n) out[n] = text[n];
            return n;
        }
    // The copy below does not check the length, so the base text has to fit the four bytes of out.
    std::string base = latin_base(cp);
    if (base.empty()) return -1;
    for (size_t i = 0; i < base.size(); ++i) out[i] = base[i];
    return static_cast<int>(base.size());
}

std::string cp437_from_utf8(std::string_view s, bool* approximated)
{
    std::string out;
    // Only a first guess at the size: the two bytes of U+00A9 become the three of "(C)".
    out.reserve(s.size());
    bool near = false;
    for (size_t i = 0; i < s.size();) {
        // Needs a value here, since utf8_next leaves cp alone when the lead byte is bad.
        char32_t cp = 0;
        size_t len = 0;
        char text[4];
        // Not UTF-8 (a cut or broken character) counts as one unknown character.
        // An overlong form (C0 AF or E0 80 AF for "/") is no UTF-8 either.
        bool whole = utf8_next(s.data() + i, s.size() - i, cp, len) == Utf8::whole && utf8_char_ok(cp, len);
        int n = whole ? cp437_nearest(cp, text) : -1;
        if (n < 0) {
            out += '?';
            near = true;
        } else {
            out.append(text, static_cast<size_t>(n));
            // Testing n first keeps text[0] from being read when a combining accent wrote nothing.
            // A single byte is exact only if it maps back to the same code point: é stays exact,
            // while U+2019 stored as a plain apostrophe does not.
            near = near || n != 1 || cp437_to_unicode(static_cast<uint8_t>(text[0])) != cp;
        }
        // utf8_next gives a len of at least 1 even for a bad byte, so the loop moves on.
        i += len;
    }
    if (approximated) *approximated = near;
    return out;
}
