// The code page 437 table against Python's cp437 codec.
#include "dates/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
