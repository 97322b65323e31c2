// Key decoding: terminal byte sequences to key codes, key scripts, and
// pushed-back keys.
#include "screen/keyboard.h"
#include "screen/keydecode.h"
#include "screen/keys.h"
#include "screen/term_script.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds bytes in one go (as a fast terminal sends them), then lets the
// escape delay pass, and returns every key decoded.
std::vector<int> decode(const std::string& bytes, bool with_terminfo_extras = true)
{
    KeyDecoder d;
    d.add_defaults();
    if (with_terminfo_extras) {
        d.add("\x1b[1;5H", KEY_CTRL_HOME);  // as terminfo's kHOM5 names it for xterm
        d.add("\x1b[1;5F", KEY_CTRL_END);
        d.add("\x7f", KEY_BACKSPACE_CODE);
    }
    std::vector<int> keys;
    for (char c : bytes) {
        d.feed(static_cast<uint8_t>(c));
        while (int k = d.next()) keys.push_back(k);
    }
    d.flush();
    while (int k = d.next()) keys.push_back(k);
    return keys;
}

TEST(KeyDecoder, TerminalSequences)
{
    // clang-format off
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"F1 (SS3)", "\x1bOP", {KEY_F1}},
        {"F1 (VT)", "\x1b[11~", {KEY_F1}},
        {"F5", "\x1b[15~", {KEY_F1 + 4}},
        {"F10", "\x1b[21~", {KEY_F10}},
        {"arrows", "\x1b[A\x1b[B\x1bOC\x1bOD", {KEY_UP_CODE, KEY_DOWN_CODE, KEY_RIGHT_CODE, KEY_LEFT_CODE}},
        {"home end", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {KEY_HOME_CODE, KEY_END_CODE, KEY_HOME_CODE, KEY_END_CODE}},
        {"pages", "\x1b[5~\x1b[6~", {KEY_PGUP, KEY_PGDN}},
        {"ins del", "\x1b[2~\x1b[3~", {KEY_INS, KEY_DEL}},
        {"shift-tab", "\x1b[Z", {KEY_SHIFT_TAB}},
        {"ctrl-home from terminfo", "\x1b[1;5H\x1b[1;5F", {KEY_CTRL_HOME, KEY_CTRL_END}},
        {"alt-home and alt-end stand in", "\x1b\x1b[H\x1b\x1b[F", {KEY_CTRL_HOME, KEY_CTRL_END}},
        {"enter, tab, backspace", "\r\n\t\x7f\x08", {13, 13, 9, 8, 8}},
        {"alt letters", "\x1bo\x1bM\033c\x1bi", {280, 306, 302, 279}},
        {"alt digits are function keys", "\0331\0339\0330", {KEY_F1, KEY_F1 + 8, KEY_F10}},
        {"lone esc", "\x1b", {27}},
        {"esc esc", "\x1b\x1b", {27, 27}},
        {"esc then a sequence", "\x1b\x1b[A", {KEY_UP_CODE}},
        {"plain text", "aZ9 +", {'a', 'Z', '9', ' ', '+'}},
        {"ctrl keys arrive as keys", "\x03\x13\x1a", {3, 19, 26}},
        {"utf-8 to code page 437", "\xc3\xa9\xc2\xbd", {0x82, 0xAB}},
        {"utf-8 outside code page 437 is a unicode key", "\xe2\x82\xacx\xc5\x8d\xf0\x9f\x83\x8f",
         {KEY_UNICODE + 0x20AC, 'x', KEY_UNICODE + 0x14D, KEY_UNICODE + 0x1F0CF}},
        {"c1 controls are dropped", "\xc2\x85y", {'y'}},
        {"unknown control sequence is dropped", "\x1b[99;7zq", {'q'}},
        {"mouse report is dropped", "\x1b[<0;10;5Mk", {'k'}},
        {"alt-O alone", "\x1bO", {280}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, WaitsForTheRestOfASequence)
{
    KeyDecoder d;
    d.add_defaults();
    d.feed(0x1b);
    d.feed('[');
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.next(), 0);
    d.feed('B');
    EXPECT_EQ(d.next(), KEY_DOWN_CODE);
    EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, AltLettersHaveTheirScanCodes)
{
    const char* letters = "CIMORT";
    const int codes[] = {302, 279, 306, 280, 275, 276};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(alt_key(letters[i]), codes[i]) << letters[i];
    EXPECT_EQ(alt_key('q'), 256 + 16);
    EXPECT_EQ(alt_key('z'), 256 + 44);
    EXPECT_EQ(alt_key('5'), 0);
    EXPECT_EQ(alt_key('@'), 0);
    EXPECT_EQ(alt_key('['), 0);
    EXPECT_EQ(alt_key(static_cast<char>(0xE9)), 0) << "a byte past ASCII is no letter key, whatever the locale";
    static_assert(alt_key('m') == KEY_ALT_M, "a constant of the key tables");
}

TEST(KeyScript, Notation)
{
    EXPECT_EQ(parse_key_script("<Alt-O>q"), (std::vector<int>{280, 'q'}));
    EXPECT_EQ(parse_key_script("<F1><F10><PgDn>"), (std::vector<int>{315, 324, 337}));
    EXPECT_EQ(parse_key_script("abc<Enter><Esc><Lt>"), (std::vector<int>{'a', 'b', 'c', 13, 27, '<'}));
    EXPECT_EQ(parse_key_script("<Ctrl-Home><Ctrl-End><Shift-Tab><Sleep 5><Snap>x"),
              (std::vector<int>{375, 373, 271, 'x'}));
    // A typed character by its code point: the code page's byte where it has one.
    EXPECT_EQ(parse_key_script("<U+014D><U+00E9><u+41><U+1F0CF>"),
              (std::vector<int>{KEY_UNICODE + 0x14D, 0x82, 'A', KEY_UNICODE + 0x1F0CF}));
    EXPECT_THROW(parse_key_script("<U+D800>"), std::invalid_argument) << "a surrogate is no character";
    EXPECT_THROW(parse_key_script("<U+110000>"), std::invalid_argument);
    EXPECT_THROW(parse_key_script("<U+12G>"), std::invalid_argument);
    EXPECT_THROW(parse_key_script("<Nope>"), std::invalid_argument);
    EXPECT_THROW(parse_key_script("<F1"), std::invalid_argument);
}

TEST(KeyPush, PushedKeysComeBackLastFirstBeforeTheTerminal)
{
    ScriptTerminal term("z");
    std::string err;
    ASSERT_EQ(screen_init(&term, err), 0);
    key_push('a');
    key_push('b');
    EXPECT_EQ(get_key(1), 'b');
    EXPECT_EQ(get_key(1), 'a');
    EXPECT_EQ(get_key(1), 'z');
    for (int i = 0; i < 300; ++i) key_push('k');
    EXPECT_EQ(keyboard.npushed, 255);
    screen_restore();
}

}  // namespace
