// Windows: geometry, shadow, titles and the stack.
#include "screen_fixture.h"

namespace {

// Opens windows over a freshly painted desktop and checks the frame, shadow, title and stack. The
// base SetUp must run first, because it resets the grid and writer that scr_desktop then paints
// with. Handles index windows.entries and start at 1 on the emptied stack, and closing one hands
// back both the covered cells and the writer state.
class WindowTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        scr_desktop(0, 25);
    }
};

TEST_F(WindowTest, CentredOpenGeometryAndShadow)
{
    int h = win_open(-1, -1, 41, 7, 1, 2);
    EXPECT_EQ(h, 1);
    const WinRec& w = windows.entries[h];
    // The shadow counts in the placing: 41 + 2 columns and 7 + 1 rows make 43 by 8, which centres
    // at column 18, row 8. The frame itself covers columns 18 to 58 and rows 8 to 14.
    EXPECT_EQ(w.col, 18);
    EXPECT_EQ(w.row, 8);
    EXPECT_EQ(w.width, 43);
    EXPECT_EQ(w.height, 8);
    EXPECT_EQ(ch_at(18, 8), 0xD5);
    EXPECT_EQ(ch_at(58, 8), 0xB8);
    EXPECT_EQ(ch_at(18, 14), 0xD4);
    EXPECT_EQ(ch_at(58, 14), 0xBE);
    EXPECT_EQ(ch_at(30, 8), 0xCD);
    EXPECT_EQ(ch_at(18, 10), 0xB3);
    // The shadow is shifted two columns right and one row down, so it skips row 8 here and columns
    // 18 and 19 below.
    for (int r = 9; r <= 15; ++r) {
        EXPECT_EQ(attr_at(59, r), 0x08) << r;
        EXPECT_EQ(attr_at(60, r), 0x08) << r;
        EXPECT_EQ(ch_at(59, r), 0xB0) << "the shadow keeps the characters";
    }
    EXPECT_NE(attr_at(59, 8), 0x08);
    EXPECT_NE(attr_at(61, 10), 0x08);
    for (int c = 20; c <= 58; ++c) EXPECT_EQ(attr_at(c, 15), 0x08) << c;
    EXPECT_NE(attr_at(19, 15), 0x08);
    EXPECT_EQ(scr_col(), 19);
    EXPECT_EQ(scr_row(), 9);
    EXPECT_EQ(attr_at(19, 9), scheme_colour(1, 1));
    EXPECT_EQ(attr_at(18, 8), scheme_colour(1, 0));
}

TEST_F(WindowTest, FullWidthWindowHasNoShadow)
{
    int h = win_open(0, 1, 80, 24, 0, 2);
    EXPECT_EQ(windows.entries[h].width, 80);
    EXPECT_EQ(windows.entries[h].height, 24);
    for (int c = 0; c < 80; ++c) EXPECT_NE(attr_at(c, 24), 0x08);
}

TEST_F(WindowTest, ShadowNeverReachesTheStatusRow)
{
    win_open(10, 17, 20, 7, 1, 0);  // last row 23
    // A shadow row would fall on row 24, so the height stays 7 and only the right-hand shadow is
    // drawn.
    EXPECT_EQ(windows.entries[1].height, 7);
    EXPECT_EQ(attr_at(30, 23), 0x08);
    EXPECT_NE(attr_at(30, 24), 0x08);
    EXPECT_NE(attr_at(15, 24), 0x08);
}

TEST_F(WindowTest, CentrePos)
{
    EXPECT_EQ(centre_pos(0, 24, 8), 8);
    EXPECT_EQ(centre_pos(0, 80, 43), 18);
    // Halves do not all round one way: (79 - 30) / 2 is 24.5 and gives 25, while (80 - 43) / 2 is
    // 18.5 and gives 18.
    EXPECT_EQ(centre_pos(0, 79, 30), 25);
    EXPECT_EQ(centre_pos(0, 79, 31), 24);
    EXPECT_EQ(centre_pos(0, 10, 20), 0);
}

TEST_F(WindowTest, TitleColumnAndColourAreKept)
{
    win_open(5, 3, 38, 10, 0, 2);
    uint16_t before = scr_attr();
    win_title("~0>~2 Abbreviation List ~0<", 0, 0);
    // The title shows 21 characters, as its colour codes take no room, so it starts 7 columns
    // inside the frame.
    EXPECT_EQ(ch_at(6 + 7, 3), '>');
    EXPECT_EQ(ch_at(6 + 9, 3), 'A');
    EXPECT_EQ(attr_at(6 + 9, 3), scheme_colour(0, 2));
    EXPECT_EQ(scr_attr(), before);
    win_title("Hi", 1, 2);
    EXPECT_EQ(row_text(12, 6, 2), "Hi");
    win_title("Hi", 0, 1);
    EXPECT_EQ(row_text(3, 6 + 35 - 2, 2), "Hi");
}

TEST_F(WindowTest, ClosingALowerHandleClosesEverythingAbove)
{
    Cell before[SCREEN_CELLS];
    std::copy(vid_cells(), vid_cells() + SCREEN_CELLS, before);
    // Distinct writer settings, made before the first open, let the checks after the close tell a
    // real restore from defaults.
    scr_set_area(3, 3, 10, 10);
    scr_set_attr(0x4E);
    scr_set_scheme(6);
    int a = win_open(2, 2, 30, 10, 1, 0);
    int b = win_open(10, 5, 30, 10, 2, 1);
    int c = win_open(20, 8, 30, 10, 0, 2);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    win_close(a);
    EXPECT_TRUE(std::equal(before, before + SCREEN_CELLS, vid_cells()));
    EXPECT_EQ(windows.depth, 0);
    EXPECT_EQ(scr_attr(), 0x4E);
    EXPECT_EQ(scr_scheme(), 6);
    EXPECT_EQ(scr_area().left, 3);
    EXPECT_EQ(scr_col(), 3);
    // Closing an already closed handle changes nothing.
    win_close(b);
    EXPECT_EQ(windows.depth, 0);
    EXPECT_EQ(scr_attr(), 0x4E);
}

TEST_F(WindowTest, ADeepStackNeverWritesPastItsEnd)
{
    for (int i = 0; i < 40; ++i) EXPECT_LE(win_open(i, 0, 10, 5, 0, 0), WIN_STACK - 1);
    // Handle 1 is the bottom window, so closing it must empty the stack however many opens
    // succeeded.
    win_close(1);
    EXPECT_EQ(windows.depth, 0);
}

}  // namespace
