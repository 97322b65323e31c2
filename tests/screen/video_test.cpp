// Cell operations on the grid.
#include "screen_fixture.h"

namespace {

using VideoTest = ScreenTest;

// Writes to the cell grid, then reads cells back to check the put, attribute bar, save, scroll and
// cursor calls. The fixture resets the grid before each test, so untouched cells are blanks.
// Positions go column first in the video calls, but row_text takes the row first.
TEST_F(VideoTest, PutRunFillsARowAndMovesTheColumn)
{
    vid_goto(0, 3);
    vid_put_run('x', 0x1E, 80);
    // The column stops at 80, one past the last, instead of wrapping to 0.
    EXPECT_EQ(vid_col(), 80);
    EXPECT_EQ(row_text(3), std::string(80, 'x'));
    EXPECT_EQ(attr_at(79, 3), 0x1E);
    EXPECT_EQ(ch_at(0, 4), ' ');
    // Past column 79 a write lands on the next row; past the grid it is dropped.
    vid_put('y', 0x07);
    EXPECT_EQ(ch_at(0, 4), 'y');
    vid_goto(80, 24);
    vid_put('z', 0x07);
    vid_set_attr(5, 30, 0x70);
    // A read outside the grid gives a blank in 0x07, with the character in the low byte and the
    // attribute above it.
    EXPECT_EQ(vid_get(5, 30), ' ' | 0x07 << 8);
}

TEST_F(VideoTest, AttrBarSavesAndRestoresAttributesOnly)
{
    vid_goto(10, 2);
    vid_put_run('a', 0x1B, 5);
    attr_bar(10, 2, 0x70, 5, 0);
    EXPECT_EQ(attr_at(12, 2), 0x70);
    EXPECT_EQ(ch_at(12, 2), 'a');
    attr_bar(10, 2, 0x4F, 81, 0);  // too long: nothing changes, nothing saved
    EXPECT_EQ(attr_at(12, 2), 0x70);
    // Getting 0x1B back also shows that the refused 81-cell bar left the earlier save intact.
    attr_bar(10, 2, 0, 5, 1);
    EXPECT_EQ(attr_at(12, 2), 0x1B);
    EXPECT_EQ(ch_at(12, 2), 'a');
}

TEST_F(VideoTest, SaveRestoreClearAndScroll)
{
    for (int r = 0; r < 4; ++r) {
        vid_goto(0, r);
        vid_put_run(static_cast<uint8_t>('0' + r), 0x07, 10);
    }
    Cell buf[3 * 2];
    vid_save(2, 1, 3, 2, buf);
    hw_clear(0, 0, 9, 3, 0x1F);
    EXPECT_EQ(row_text(1, 0, 10), std::string(10, ' '));
    EXPECT_EQ(attr_at(9, 3), 0x1F);
    vid_restore(2, 1, 3, 2, buf);
    // Only columns 2 to 4 were saved, so the cleared blanks remain around them.
    EXPECT_EQ(row_text(1, 0, 6), "  111 ");
    EXPECT_EQ(row_text(2, 0, 6), "  222 ");

    hw_scroll_up(2, 1, 4, 2, 0x40);
    EXPECT_EQ(row_text(1, 2, 3), "222");
    EXPECT_EQ(row_text(2, 2, 3), "   ");
    EXPECT_EQ(attr_at(3, 2), 0x40);
    hw_scroll_down(2, 1, 4, 2, 0x50);
    EXPECT_EQ(row_text(1, 2, 3), "   ");
    EXPECT_EQ(row_text(2, 2, 3), "222");
    // One row: scrolling blanks it.
    hw_scroll_up(2, 2, 4, 2, 0x07);
    EXPECT_EQ(row_text(2, 2, 3), "   ");
}

TEST_F(VideoTest, CursorHidesAndShows)
{
    hw_cursor(0);
    // Hides do not nest: one show undoes both.
    hw_cursor(0);
    EXPECT_FALSE(vid_cursor_shown());
    hw_cursor(1);
    EXPECT_TRUE(vid_cursor_shown());
    hw_cursor_to(12, 7);
    EXPECT_EQ(vid_cursor_col(), 12);
    EXPECT_EQ(vid_cursor_row(), 7);
}

}  // namespace
