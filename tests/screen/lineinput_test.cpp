// Line input: the prompt box and its line editor.
#include "screen/lineinput.h"
#include "screen/window.h"
#include "session.h"

namespace {

// Plays key scripts into prompt_text and checks what comes back: the text in the buffer, the
// result code and the screen at each snapshot. The script has to be given to start() before the
// prompt is called, since the prompt takes its keys from it. field_redraw is also called directly,
// and its cells are read from the grid.
class LineInputTest : public SessionTest {};

TEST_F(LineInputTest, PathBox)
{
    // Holds the 60 columns of the field and the closing NUL: the answer comes back padded with
    // blanks to the full width, here 9 characters and 51 blanks.
    char buf[61];
    start("<Snap>/mnt/card<Snap><Enter>");
    EXPECT_EQ(prompt_text("Path: ", "Enter the path", buf, 1, 60, nullptr), 0);
    EXPECT_EQ(std::string(buf), "/MNT/CARD" + std::string(51, ' '));
    const ScreenShot& s = term().snaps()[0];
    EXPECT_EQ(s.ch(4, 9), 0xDA);  // 72 columns at column 4, rows 9-13
    EXPECT_EQ(s.ch(75, 13), 0xD9);
    EXPECT_EQ(s.row(11).substr(7, 6), "Path: ");
    EXPECT_EQ(s.row(24).substr(0, 14), "Enter the path");
    EXPECT_EQ(s.cursor_col, 13);
    EXPECT_TRUE(s.cursor_on);
    EXPECT_EQ(term().snaps()[1].row(11).substr(13, 9), "/MNT/CARD");
    EXPECT_EQ(term().snaps()[1].attr(13, 11), scheme_colour(1, 4));
    EXPECT_EQ(term().snaps()[1].attr(22, 11), scheme_colour(1, 1));  // not painted before typing
}

TEST_F(LineInputTest, Keys)
{
    // clang-format off
    struct Case {
        const char* script;
        int width;
        const char* want;
        // Esc gives -1, yet the buffer still holds what was typed.
        int result;
    } cases[] = {
        {"mxy<Enter>", 1, "M", 0},                        // a full field takes no more
        {"a~b<Enter>", 5, "A.B  ", 0},                     // a tilde is stored as a full stop
        {"<Backspace><Left>ab<Right><Right><Right>c<Enter>", 3, "ABC", 0},
        {"abc<Home><Ins><Enter>", 3, " AB", 0},
        {"abc<Home><Del><Enter>", 3, "BC ", 0},
        {"abc<Backspace><Enter>", 3, "AB ", 0},
        {"ab<Left><Left>x<End>y<Enter>", 3, "XB ", 0},
        {"a<Up><Down><PgUp><PgDn>b<Enter>", 3, "AB ", 0},
        {"abc<Esc>", 3, "ABC", -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        char buf[16];
        start(c.script);
        EXPECT_EQ(prompt_text("Condition: ", "", buf, 1, c.width, nullptr), c.result) << c.script;
        EXPECT_EQ(std::string(buf), c.want) << c.script;
        // No key may be left over, which shows that the prompt ended at the last key of the script
        // and not before.
        EXPECT_EQ(term().keys_left(), 0u) << c.script;
    }
}

TEST_F(LineInputTest, AsTypedAndRedraw)
{
    char buf[6];
    start("Ab<Enter>");
    // With 0 in place of 1 as the fourth argument, the letters keep their case.
    EXPECT_EQ(prompt_text("X ", "", buf, 0, 5, nullptr), 0);
    EXPECT_EQ(std::string(buf), "Ab   ");
    char text[] = "hi";
    field_redraw(3, 3, 0x4F, text, 5);
    EXPECT_EQ(row_text(3, 3, 5), "hi   ");
    EXPECT_EQ(attr_at(7, 3), 0x4F);
}

}  // namespace
