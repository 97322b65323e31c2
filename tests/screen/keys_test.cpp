// Key decoding: terminal byte sequences to key codes, the mouse's reports
// to its events, key scripts, and pushed-back keys.
#include "screen/keyboard.h"
#include "screen/keydecode.h"
#include "screen/keys.h"
#include "screen/term_script.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// Feeds bytes in one go (as a fast terminal sends them), then lets the
// escape delay pass, and returns every key decoded.
std::vector<int> decode(const std::string& bytes, bool with_terminfo_extras = true)
{
    KeyDecoder d;
    d.add_defaults();
    // These mappings take the place of a terminal description. The rows for Ctrl-Home, Ctrl-End
    // and the byte 0x7f run with them added to the defaults.
    if (with_terminfo_extras) {
        d.add("\x1b[1;5H", KEY_CTRL_HOME);  // as terminfo's kHOM5 names it for xterm
        d.add("\x1b[1;5F", KEY_CTRL_END);
        d.add("\x7f", KEY_BACKSPACE_CODE);
    }
    std::vector<int> keys;
    // Asking for keys after each byte means next() is called in the middle of sequences too. It
    // must then answer 0 and keep the bytes, or ESC [ A would come out as three keys.
    for (char c : bytes) {
        d.feed(static_cast<uint8_t>(c));
        while (int k = d.next()) keys.push_back(k);
    }
    // A lone ESC or ESC O may still be the start of a longer sequence, so the decoder holds it.
    // Only the flush settles it, as 27 or as Alt-O (280).
    d.flush();
    while (int k = d.next()) keys.push_back(k);
    return keys;
}

TEST(KeyDecoder, TerminalSequences)
{
    // clang-format off
    struct Case {
        const char* what;
        // Some rows write ESC as \033 because a hex escape takes in every hex digit after it: \x1b
        // followed by c or 1 would be one escape. An octal escape ends after three digits, so
        // "\0331" is ESC and then '1'.
        std::string bytes;
        // A character of code page 437 is expected as its one byte: C3 A9 is U+00E9 and gives
        // 0x82. One outside it is KEY_UNICODE plus its code point, so E2 82 AC gives KEY_UNICODE +
        // 0x20AC.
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
        {"the glyph of a control byte is no control key", "\xe2\x99\xaa\xe2\x86\x90\xe2\x8c\x82",
         {KEY_UNICODE + 0x266A, KEY_UNICODE + 0x2190, KEY_UNICODE + 0x2302}},
        {"c1 controls are dropped", "\xc2\x85y", {'y'}},
        {"unknown control sequence is dropped", "\x1b[99;7zq", {'q'}},
        {"mouse report is a mouse event", "\x1b[<0;10;5Mk", {mouse_key(MouseKind::press, 9, 4), 'k'}},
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
    // There is no flush in this test: ESC [ begins a known sequence, so both bytes are held.
    // pending() tells this state from having nothing at all, though next() gives 0 in both.
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.next(), 0);
    d.feed('B');
    EXPECT_EQ(d.next(), KEY_DOWN_CODE);
    EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, AltLettersHaveTheirScanCodes)
{
    const char* letters = "CIMORT";
    // Each code is 256 plus the key's scan code, in the order of the letters above: 'O' has scan
    // code 24 and gives 280. Upper and lower case give the same code.
    const int codes[] = {302, 279, 306, 280, 275, 276};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(alt_key(letters[i]), codes[i]) << letters[i];
    EXPECT_EQ(alt_key('q'), 256 + 16);
    EXPECT_EQ(alt_key('z'), 256 + 44);
    EXPECT_EQ(alt_key('5'), 0);
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so they catch a letter range that is
    // one too wide at either end.
    EXPECT_EQ(alt_key('@'), 0);
    EXPECT_EQ(alt_key('['), 0);
    EXPECT_EQ(alt_key(static_cast<char>(0xE9)), 0) << "a byte past ASCII is no letter key, whatever the locale";
    // This fails at compile time, not in the run, if alt_key stops being usable in constant
    // expressions.
    static_assert(alt_key('m') == KEY_ALT_M, "a constant of the key tables");
}

TEST(KeyScript, Notation)
{
    EXPECT_EQ(parse_key_script("<Alt-O>q"), (std::vector<int>{280, 'q'}));
    // The function keys are numbered in a row from F1 at 315, so F10 is 315 + 9 = 324.
    EXPECT_EQ(parse_key_script("<F1><F10><PgDn>"), (std::vector<int>{315, 324, 337}));
    // '<' opens a name in the notation, so a typed '<' has to be written <Lt>.
    EXPECT_EQ(parse_key_script("abc<Enter><Esc><Lt>"), (std::vector<int>{'a', 'b', 'c', 13, 27, '<'}));
    // Sleep and Snap steer the scripted terminal and are no keys, so the parsed list goes straight
    // from Shift-Tab (271) to 'x'.
    EXPECT_EQ(parse_key_script("<Ctrl-Home><Ctrl-End><Shift-Tab><Sleep 5><Snap>x"),
              (std::vector<int>{375, 373, 271, 'x'}));
    // A typed character by its code point: the code page's byte where it has one.
    EXPECT_EQ(parse_key_script("<U+014D><U+00E9><u+41><U+1F0CF>"),
              (std::vector<int>{KEY_UNICODE + 0x14D, 0x82, 'A', KEY_UNICODE + 0x1F0CF}));
    EXPECT_THROW(parse_key_script("<U+D800>"), std::invalid_argument) << "a surrogate is no character";
    // The last Unicode code point is 10FFFF, so this is the first value past the end.
    EXPECT_THROW(parse_key_script("<U+110000>"), std::invalid_argument);
    EXPECT_THROW(parse_key_script("<U+12G>"), std::invalid_argument);
    // An unknown or unclosed name throws instead of being typed letter by letter, so a misspelt
    // script fails loudly.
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
    // More keys are pushed than the store takes: after 300 pushes the count stands at 255, and the
    // surplus neither raises it nor wraps it round.
    for (int i = 0; i < 300; ++i) key_push('k');
    EXPECT_EQ(keyboard.npushed, 255);
    // The terminal is a local of this test, so the screen is given back before it goes out of
    // scope.
    screen_restore();
}

// Takes a cell counted from 0, while the reports below count from 1: the report for column 5, row
// 3 is click(4, 2).
int click(int col, int row)
{
    return mouse_key(MouseKind::press, col, row);
}

TEST(MouseReports, AreDecodedIntoEventsAtTheirCells)
{
    const int up = mouse_key(MouseKind::wheel_up, 4, 2), down = mouse_key(MouseKind::wheel_down, 79, 24);
    // clang-format off
    struct Case {
        const char* what;
        // An SGR report spells its numbers out; an X10 report has one byte each for button, column
        // and row, with 32 added. So '%' (37) is column 5 and '#' (35) is row 3, cell (4, 2), and
        // char(96) is 32 + 64, the wheel-up button of the SGR rows.
        std::string bytes;
        // Rows that expect only the key after a report check that a report which gives no event is
        // still swallowed whole, with none of its digits or letters coming out as typing.
        std::vector<int> keys;
    } cases[] = {
        {"SGR press, columns and rows from 1", "\x1b[<0;1;1M", {click(0, 0)}},
        {"SGR release is nothing", "\x1b[<0;5;3M\x1b[<0;5;3m", {click(4, 2)}},
        {"SGR wheel", "\x1b[<64;5;3M\x1b[<65;80;25M", {up, down}},
        {"SGR press with Ctrl, Alt or Shift is a press", "\x1b[<16;5;3M\x1b[<8;5;3M\x1b[<4;5;3M",
         {click(4, 2), click(4, 2), click(4, 2)}},
        {"the middle and right buttons are nothing", "\x1b[<1;5;3M\x1b[<2;5;3Mx", {'x'}},
        {"motion is nothing", "\x1b[<32;5;3M\x1b[<35;6;3Mx", {'x'}},
        {"a cell off the grid is nothing", "\x1b[<0;81;1M\x1b[<0;1;26M\x1b[<0;0;1Mx", {'x'}},
        {"a malformed report is nothing", "\x1b[<0;5M\x1b[<;5;3M\x1b[<0;5;3;1M\x1b[<999999;5;3Mx", {'x'}},
        {"huge numbers are nothing", "\x1b[<0;123456789;3M\x1b[<0;5;99999999999Mx", {'x'}},
        {"X10 press", "\x1b[M !!", {click(0, 0)}},
        {"X10 release is nothing, its bytes no typing", "\x1b[M %#\x1b[M#%#k", {click(4, 2), 'k'}},
        {"X10 wheel", std::string("\x1b[M") + char(96) + "%#" + "\x1b[M" + char(97) + "%#",
         {up, mouse_key(MouseKind::wheel_down, 4, 2)}},
        {"X10 control bytes are nothing", std::string("\x1b[M\x01!!q", 7), {'q'}},
        {"keys on either side stay keys", "a\x1b[A\x1b[<0;2;2M\x1bOPb", {'a', KEY_UP_CODE, click(1, 1), KEY_F1, 'b'}},
        {"Esc before a report is Esc", "\x1b\x1b[<0;2;2M", {KEY_ESC_CODE, click(1, 1)}},
        {"a report cut short is no typing", "\x1b[<0;12", {}},
        {"an X10 report cut short is no typing", "\x1b[M !", {}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(MouseReports, WaitForTheirLastByte)
{
    KeyDecoder d;
    d.add_defaults();
    // Everything but the closing letter is fed, so the report must be held back. The 'M' then
    // completes it as column 10, row 5, which is cell (9, 4).
    for (char c : std::string("\x1b[<0;10;5")) d.feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(d.pending());
    EXPECT_EQ(d.next(), 0);
    d.feed('M');
    EXPECT_EQ(d.next(), click(9, 4));
    // An X10 report has no closing letter: it ends with the third byte after the M. Here button
    // and column are in and the row is missing; '*' is 42, so 42 - 32 - 1 gives 9 for both.
    for (char c : std::string("\x1b[M *")) d.feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(d.pending());
    d.feed('*');
    EXPECT_EQ(d.next(), click(9, 9));
    EXPECT_FALSE(d.pending());
}

// Whatever bytes come, the decoder gives only key codes and mouse events of
// the grid, and stays usable.
TEST(MouseReports, NoBytesGiveAnythingButKeysAndEvents)
{
    // The fixed seed gives the same 2000 byte strings in each run, so a failure can be repeated.
    std::mt19937 rng(27);
    // The pieces mix openers, separators, digits and stray high bytes. The one whole character
    // past ASCII, C3 A9, has a code page byte, so the key bound of 512 used below holds without
    // any KEY_UNICODE key.
    const std::string pieces[] = {"\x1b", "[", "<",    "M",    "m", ";", "0", "1",        "9",    "64",     "32",
                                  " ",    "!", "\xff", "\x7f", "O", "A", "~", "\xc3\xa9", "\x80", "\x1b[<", "\x1b[M"};
    for (int run = 0; run < 2000; ++run) {
        KeyDecoder d;
        d.add_defaults();
        int n = static_cast<int>(rng() % 40);
        std::string bytes;
        for (int i = 0; i < n; ++i) bytes += pieces[rng() % std::size(pieces)];
        for (char c : bytes) {
            d.feed(static_cast<uint8_t>(c));
            while (int k = d.next()) ASSERT_TRUE((k > 0 && k < 512) || is_mouse_key(k)) << k;
        }
        // The string may end inside a sequence or an X10 report. Without the flush, the bytes fed
        // next would be taken as the rest of it.
        d.flush();
        while (int k = d.next()) ASSERT_TRUE((k > 0 && k < 512) || is_mouse_key(k)) << k;
        ASSERT_FALSE(d.pending());
        // A known sequence and a plain letter show that no state is left over: both must come out
        // whole and in order.
        for (char c : std::string("\x1b[Bq")) d.feed(static_cast<uint8_t>(c));
        EXPECT_EQ(d.next(), KEY_DOWN_CODE) << "after the bytes of run " << run;
        EXPECT_EQ(d.next(), 'q');
    }
}

TEST(MouseEvents, CarryTheirKindAndCell)
{
    // Collects each code so that the size check after the loops proves that no two events share
    // one: 3 kinds times 80 columns times 25 rows is 6000 codes.
    std::set<int> codes;
    for (MouseKind kind : {MouseKind::press, MouseKind::wheel_up, MouseKind::wheel_down}) {
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                int k = mouse_key(kind, col, row);
                ASSERT_TRUE(is_mouse_key(k));
                ASSERT_GT(k, KEY_CTRL_HOME) << "above every key";
                MouseEvent e = mouse_event(k);
                ASSERT_EQ(e.kind, kind);
                ASSERT_EQ(e.col, col);
                ASSERT_EQ(e.row, row);
                codes.insert(k);
            }
        }
    }
    EXPECT_EQ(codes.size(), 3u * 80 * 25);
    // A cell off the grid gives 0, the value that stands for no key. Column 80 is the first past
    // the right edge.
    EXPECT_EQ(mouse_key(MouseKind::press, 80, 0), 0);
    EXPECT_EQ(mouse_key(MouseKind::press, 0, -1), 0);
    EXPECT_FALSE(is_mouse_key(KEY_CTRL_HOME));
}

TEST(MouseEvents, InKeyScripts)
{
    // Script cells are column then row, counted from 0, so "<WheelDown 79 24>" is the bottom right
    // corner.
    EXPECT_EQ(parse_key_script("<Click 3 4><WheelUp 0 0><WheelDown 79 24>x"),
              (std::vector<int>{click(3, 4), mouse_key(MouseKind::wheel_up, 0, 0),
                                mouse_key(MouseKind::wheel_down, 79, 24), 'x'}));
    // The bad names cover a column and a row one past the grid, too few and too many numbers, and
    // letters in place of numbers.
    for (const char* bad : {"<Click 80 0>", "<Click 3>", "<Click 3 4 5>", "<Click a b>", "<WheelUp 0 25>"})
        EXPECT_THROW(parse_key_script(bad), std::invalid_argument) << bad;
}

}  // namespace
