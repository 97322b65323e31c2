// The code page 437 table against Python's cp437 codec.
#include "dates/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <clocale>
#include <iconv.h>
#include <fstream>
#include <sstream>

namespace {

TEST(Cp437, MatchesTheReferenceCodec)
{
    std::ifstream in(std::string(VLM_TEST_DATA) + "/dates/cp437_reference.txt");
    ASSERT_TRUE(in) << "reference file missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned byte = 0, cp = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%x %x", &byte, &cp), 2) << line;
        EXPECT_EQ(static_cast<unsigned>(cp437_to_unicode(static_cast<uint8_t>(byte))), cp) << line;
        EXPECT_EQ(cp437_from_unicode(cp), static_cast<int>(byte)) << line;
        ++checked;
    }
    EXPECT_EQ(checked, 95 + 128);
}

TEST(Cp437, GlyphsOfTheControlBytes)
{
    EXPECT_EQ(cp437_to_unicode(0x10), U'\u25BA');
    EXPECT_EQ(cp437_to_unicode(0x18), U'\u2191');
    EXPECT_EQ(cp437_to_unicode(0x19), U'\u2193');
    EXPECT_EQ(cp437_to_unicode(0x1A), U'\u2192');
    EXPECT_EQ(cp437_to_unicode(0x1B), U'\u2190');
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(cp437_from_unicode(U'\u25BA'), 0x10);
}

TEST(Cp437, StandInsWithoutUtf8)
{
    EXPECT_EQ(cp437_line(0xCD), Cp437Line::hline);
    EXPECT_EQ(cp437_line(0xBA), Cp437Line::vline);
    EXPECT_EQ(cp437_line(0xD5), Cp437Line::ul);
    EXPECT_EQ(cp437_line(0xBE), Cp437Line::lr);
    EXPECT_EQ(cp437_line(0xB0), Cp437Line::board);
    EXPECT_EQ(cp437_line('A'), Cp437Line::none);
    EXPECT_EQ(cp437_ascii(0x10), '>');
    EXPECT_EQ(cp437_ascii(0x18), '^');
    EXPECT_EQ(cp437_ascii(0x82), 'e');
    EXPECT_EQ(cp437_ascii(0xFA), '.');
    EXPECT_EQ(cp437_ascii('q'), 'q');
    for (int b = 0; b < 256; ++b) {
        char a = cp437_ascii(static_cast<uint8_t>(b));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    }
}

TEST(Utf8, DecodesOneCharacterAtATime)
{
    // clang-format off
    struct Case {
        const char* name;
        std::string bytes;
        Utf8 got;
        char32_t cp;  // for whole characters
        size_t len;   // for whole and bad ones
    } cases[] = {
        {"ascii", "A", Utf8::whole, U'A', 1},
        {"two bytes", "\xC3\xA9x", Utf8::whole, U'\u00E9', 2},
        {"three bytes", "\xE2\x95\x90", Utf8::whole, U'\u2550', 3},
        {"four bytes", "\xF0\x9F\x83\x8F", Utf8::whole, U'\U0001F0CF', 4},
        {"cut short", "\xE2\x95", Utf8::partial, 0, 0},
        {"lead alone", "\xC3", Utf8::partial, 0, 0},
        {"broken after the lead", "\303A", Utf8::bad, 0, 1},
        {"broken inside", "\xE2\225A", Utf8::bad, 0, 2},
        {"stray continuation", "\x80", Utf8::bad, 0, 1},
        {"overlong lead C0", "\xC0\xAF", Utf8::bad, 0, 1},
        {"lead past U+10FFFF", "\xF5\x80\x80\x80", Utf8::bad, 0, 1},
        {"never a lead", "\xFF", Utf8::bad, 0, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        char32_t cp = 0;
        size_t len = 0;
        Utf8 got = utf8_next(c.bytes.data(), c.bytes.size(), cp, len);
        EXPECT_EQ(got, c.got) << c.name;
        if (c.got == Utf8::whole) {
            EXPECT_EQ(cp, c.cp) << c.name;
        }
        if (c.got != Utf8::partial) {
            EXPECT_EQ(len, c.len) << c.name;
        }
    }
}

TEST(Utf8, WhatAppendWritesDecodesBack)
{
    for (char32_t cp : {U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\u2550', U'\uFFFD'}) {
        std::string s;
        append_utf8(s, cp);
        char32_t back = 0;
        size_t len = 0;
        EXPECT_EQ(utf8_next(s.data(), s.size(), back, len), Utf8::whole) << static_cast<unsigned>(cp);
        EXPECT_EQ(back, cp);
        EXPECT_EQ(len, s.size());
    }
}

// Text as the code page stores it: its own letters, the nearest of those
// it lacks, "?" (said) for the rest.
TEST(Cp437, LettersTheCodePageLacksAreStoredAsTheirNearest)
{
    struct Case {
        const char* utf8;
        const char* stored;
        bool approximated;
    };
    const Case cases[] = {
        {"Yordan \xc3\x81lvarez", "Yordan Alvarez", true},
        {"RAM\xc3\x8dREZ", "RAMIREZ", true},
        {"Sh\xc5\x8dta Imanaga", "Shota Imanaga", true},
        {"\xc3\x93scar \xc3\x9arias", "Oscar Urias", true},
        {"\xc5\x92uvre \xc3\x9eor", "OEuvre THor", true},
        {"O\xe2\x80\x99Neil \xe2\x80\x93 Jr\xe2\x80\xa6", "O'Neil - Jr...", true},
        {"Jose\xcc\x81", "Jose", true},  // decomposed: the accent goes with its letter
        {"Jos\xc3\xa9 Mu\xc3\xb1oz", "Jos\x82 Mu\xa4oz", false},  // the code page has them
        {"Plain ASCII", "Plain ASCII", false},
        {"\xe5\xa4\xa7\xe8\xb0\xb7", "??", true},                 // nothing near: said as such
        {"cut \xc3", "cut ?", true},
        // Latin Extended-B and Additional: Vietnamese names, Romanian, Pinyin.
        {"Nguy\xe1\xbb\x85n V\xc4\x83n Th\xe1\xba\xafng", "Nguyen Van Thang", true},
        {"\xc8\x98tefan \xc7\x8di", "Stefan Ai", true},
        // No UTF-8: overlong forms of "A", "/" and "~", a surrogate, a lead past U+10FFFF.
        {"over \xe0\x81\x81", "over ?", true},
        {"a\xc0\xaf" "b\xe0\x80\xaf" "c", "a??b?c", true},
        {"\xe0\x81\xbe", "?", true},
        {"\xed\xa0\x80x", "?x", true},
        {"\xf4\x90\x80\x80", "?", true},
        // The glyphs of control bytes are no text: not 13, 10, 27 or 7.
        {"\xe2\x99\xaa \xe2\x97\x99 \xe2\x86\x90", "? ? ?", true},
        {"\xe2\x80\xa2 \xe2\x80\xbc", "o !!", true},
    };
    for (const Case& c : cases) {
        bool approximated = !c.approximated;
        EXPECT_EQ(cp437_from_utf8(c.utf8, &approximated), c.stored) << c.utf8;
        EXPECT_EQ(approximated, c.approximated) << c.utf8;
    }
}

// No code point is stored as a control byte (0-31 or 127): in a name it
// would end a list row, act on the printer or on a form as Enter or Esc.
TEST(Cp437, NothingNearIsAControlByte)
{
    for (char32_t cp = 0; cp < 0x30000; ++cp) {
        char text[4];
        int n = cp437_nearest(cp, text);
        for (int i = 0; i < n; ++i) {
            auto b = static_cast<uint8_t>(text[i]);
            ASSERT_TRUE(b >= 0x20 && b != 0x7F) << std::hex << static_cast<unsigned>(cp);
        }
    }
    std::string all;
    for (char32_t cp = 1; cp < 0x10000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) append_utf8(all, cp);
    for (char c : cp437_from_utf8(all)) {
        auto b = static_cast<uint8_t>(c);
        ASSERT_TRUE(b >= 0x20 && b != 0x7F) << static_cast<unsigned>(b);
    }
}

// The letters of Latin-1 and Latin Extended-A that the code page lacks,
// as glibc's iconv gives them with //TRANSLIT.
TEST(Cp437, NearestLettersAreThoseOfIconv)
{
    // glibc transliterates by the tables of the locale's character set.
    std::string was = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
    } restore{was};
    iconv_t cd = iconv_open("CP437//TRANSLIT", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP437";
    auto iconv_of = [&](char32_t cp) {
        std::string in;
        append_utf8(in, cp);
        char out[16];
        char* ip = in.data();
        char* op = out;
        size_t il = in.size(), ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return std::string("(none)");
        return std::string(out, static_cast<size_t>(op - out));
    };
    if (iconv_of(U'\u00C1') != "A") GTEST_SKIP() << "iconv transliterates nothing here";
    int compared = 0;
    for (char32_t cp = 0xC0; cp <= 0x17F; ++cp) {
        if (cp == 0xF7) continue;  // the code page has the division sign
        char text[4];
        int n = cp437_nearest(cp, text);
        ASSERT_GT(n, 0) << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(std::string(text, static_cast<size_t>(n)), iconv_of(cp)) << std::hex << static_cast<unsigned>(cp);
        ++compared;
    }
    EXPECT_EQ(compared, 191);
    // Latin Extended-B's letters with accents below and above, and the
    // Vietnamese letters of Latin Extended Additional.
    for (auto [first, last] : {std::pair<char32_t, char32_t>{0x200, 0x217}, {0x1EA0, 0x1EF9}})
        for (char32_t cp = first; cp <= last; ++cp) {
            char text[4];
            int n = cp437_nearest(cp, text);
            ASSERT_GT(n, 0) << std::hex << static_cast<unsigned>(cp);
            EXPECT_EQ(std::string(text, static_cast<size_t>(n)), iconv_of(cp)) << std::hex << static_cast<unsigned>(cp);
        }
    iconv_close(cd);
}

}  // namespace
