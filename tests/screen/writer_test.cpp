// The markup writer.
#include "screen_fixture.h"

#include <cstring>

namespace {

// Feeds strings with "~" codes to the markup writer and reads back the cells, cursor and
// attribute. The area, cursor, scheme and colour persist from one scr_puts to the next, so later
// steps in a test build on earlier ones. SetUp picks scheme 1 after the base reset, and colour()
// looks up that same scheme, so the two must change together.
class WriterTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        scr_set_scheme(1);
    }
    static uint8_t colour(int n) { return scheme_colour(1, n); }
};

TEST_F(WriterTest, ClearNewLineAndText)
{
    scr_set_area(10, 2, 20, 5);
    // "~c" fills the area in the current colour, so "~1" has to come first. "~n" then goes to the
    // area's left edge on row 3, and seven characters end at column 17.
    scr_puts("~1~c~n  Abbrv");
    EXPECT_EQ(row_text(3, 10, 7), "  Abbrv");
    EXPECT_EQ(attr_at(10, 2), colour(1));
    EXPECT_EQ(attr_at(29, 6), colour(1));
    EXPECT_EQ(scr_col(), 17);
    EXPECT_EQ(scr_row(), 3);
}

TEST_F(WriterTest, KeyNameColourSavesOneLevel)
{
    scr_set_area(0, 0, 80, 25);
    scr_puts("~2~O F1 ~o Help");
    EXPECT_EQ(row_text(0, 0, 9), " F1  Help");
    EXPECT_EQ(attr_at(1, 0), colour(6));
    EXPECT_EQ(attr_at(6, 0), colour(2));
    // A second "~O" saves colour 6, so after "~o" the text stays in colour 6.
    scr_puts("~n~1~Oa~Ob~oc");
    EXPECT_EQ(attr_at(2, 1), colour(6));
}

TEST_F(WriterTest, TildesAndUnknownCodes)
{
    scr_set_area(0, 0, 80, 25);
    scr_puts("a~~b~xc~");
    // "~~" writes one tilde, an unknown code writes its own letter, and a lone tilde at the end
    // writes nothing.
    EXPECT_EQ(row_text(0, 0, 6), "a~bxc ");
    scr_puts("~n~G");  // an unfinished code writes nothing
    EXPECT_EQ(scr_row(), 1);
}

TEST_F(WriterTest, NewLineAtTheBottomScrollsTheArea)
{
    scr_set_area(5, 5, 10, 3);
    scr_puts("~1~cone~ntwo~nthree~nfour");
    // Four lines in three rows push "one" out, and the cursor stays on the bottom row.
    EXPECT_EQ(row_text(5, 5, 5), "two  ");
    EXPECT_EQ(row_text(6, 5, 5), "three");
    EXPECT_EQ(row_text(7, 5, 5), "four ");
    EXPECT_EQ(scr_row(), 7);
    EXPECT_EQ(scr_col(), 9);
}

TEST_F(WriterTest, LongLinesAreNeverWrapped)
{
    scr_set_area(70, 0, 5, 2);
    scr_puts("0123456789ABCDE");
    // The area does not clip text: ten characters fill columns 70 to 79, and the rest run on to
    // column 0 of the next grid row, not to the area's left edge.
    EXPECT_EQ(row_text(0, 70, 10), "0123456789");
    EXPECT_EQ(row_text(1, 0, 5), "ABCDE");
}

TEST_F(WriterTest, TextLength)
{
    // clang-format off
    struct Case {
        // Only what reaches the screen counts: "~P" and "~G" take their digit with them, "~~"
        // counts as one, and a plain newline character counts too.
        const char* text;
        int len;
    } cases[] = {
        {"~0>~2 Abbreviation List ~0<", 21},
        {"~O F10 ~o Finished  ~O F1 ~o Help", 25},
        {"a~~b", 3},
        {"~P3x~G3", 1},
        {"line\n", 5},
        {"~", 0},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(scr_textlen(c.text), c.len) << c.text;
}

TEST_F(WriterTest, PositionsAttributeStackAndPrintf)
{
    scr_set_area(0, 0, 80, 25);
    scr_goto(7, 4);
    scr_puts("~P2");
    scr_set_area(20, 10, 10, 3);
    scr_puts("~G2X");
    // Saved positions are grid positions, so "~G2" returns to column 7, row 4 although the area
    // has since moved away.
    EXPECT_EQ(ch_at(7, 4), 'X');

    scr_puts("~3~s~4~r");
    EXPECT_EQ(scr_attr(), colour(3));
    scr_puts("~2~r");  // an empty stack leaves the colour alone
    EXPECT_EQ(scr_attr(), colour(2));

    scr_set_area(0, 20, 80, 1);
    scr_printf("%-3.3s|%d", "Monday", 42);
    EXPECT_EQ(row_text(20, 0, 6), "Mon|42");
    std::string big(3000, 'q');
    scr_set_area(0, 0, 80, 25);
    scr_printf("%s", big.c_str());  // cut at the buffer, never past it
    // With no wrapping, the column counts the characters written: 1023 of the 3000.
    EXPECT_EQ(scr_col(), 1023);
}

TEST_F(WriterTest, DesktopAndMarks)
{
    scr_puts("~@~@");
    EXPECT_EQ(scr_mark_count(), 2);
    scr_desktop(0, 25);
    EXPECT_EQ(scr_mark_count(), 0);
    EXPECT_EQ(ch_at(0, 0), 0xB0);
    EXPECT_EQ(attr_at(79, 24), 0x17);
    EXPECT_EQ(scr_area().right, 79);
    EXPECT_EQ(scr_area().bottom, 24);
}

TEST_F(WriterTest, GotoInCountsFromTheArea)
{
    scr_set_area(10, 4, 20, 5);
    scr_goto_in(3, 2);
    scr_puts("X");
    EXPECT_EQ(ch_at(13, 6), 'X');
    EXPECT_EQ(scr_col(), 14);
    EXPECT_EQ(scr_row(), 6);
}

TEST_F(WriterTest, WriterSaveGivesEverythingBackHoweverTheScopeEnds)
{
    scr_set_area(10, 4, 20, 5);
    scr_goto(12, 5);
    scr_set_attr(0x4E);
    auto changed = [] {
        // Must be built before the changes below, since its destructor puts back the state it
        // found, here while the exception unwinds.
        WriterSave saved;
        scr_set_area(0, 20, 80, 2);
        scr_set_scheme(SCHEME_STATUS);
        scr_puts("~3moved");
        throw 1;
    };
    EXPECT_THROW(changed(), int);
    ScrArea a = scr_area();
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.top, 4);
    // The edges are inclusive: 10 + 20 - 1 is 29, and 4 + 5 - 1 is 8.
    EXPECT_EQ(a.right, 29);
    EXPECT_EQ(a.bottom, 8);
    EXPECT_EQ(scr_col(), 12);
    EXPECT_EQ(scr_row(), 5);
    EXPECT_EQ(scr_attr(), 0x4E);
    EXPECT_EQ(scr_scheme(), 1);
    EXPECT_EQ(row_text(20, 0, 5), "moved");  // the cells stay written
}

// Runs without the fixture, so each pass calls writer_reset itself before looking at the table.
TEST(Palettes, ResetCopiesTheChosenPaletteWhole)
{
    for (int p = 1; p <= 3; ++p) {
        writer_reset(p);
        // Palettes are numbered from 1 but stored from 0, hence p - 1.
        EXPECT_EQ(std::memcmp(colour_table, palettes[p - 1], sizeof colour_table), 0) << p;
        EXPECT_EQ(scr_attr(), palettes[p - 1][SCHEME_DESKTOP][0]) << "the desktop colour, palette " << p;
        EXPECT_EQ(scr_scheme(), 0);
    }
    for (int p : {0, 4, -1}) {
        writer_reset(p);
        EXPECT_EQ(std::memcmp(colour_table, palettes[0], sizeof colour_table), 0) << "palette " << p << " is 1";
    }
}

}  // namespace
