// Video access on the cell grid.
#include "screen/video.h"

namespace {

// The write position and the terminal's cursor are separate: vid_goto and vid_put_run move the
// first, hw_cursor_to the second.
struct VideoState {
    int16_t columns = SCREEN_COLS;
    int16_t palette = 1;  // 1 colour, 2 black and white, 3 monochrome
    Cell cells[SCREEN_CELLS] = {};
    int16_t vid_row = 0;  // the cell vid_put writes
    int16_t vid_col = 0;
    // Indexed from the start of the bar, not by screen column. There is one such buffer, so saving
    // a second bar overwrites the first.
    uint8_t bar_saved[81] = {};  // attributes under the highlight bar
    bool cursor_on = true;
    int16_t cursor_col = 0;
    int16_t cursor_row = 0;
    Terminal* term = nullptr;
};

VideoState video;

// Checks the offset alone, not the column: column 80 of row 0 is offset 80, the first cell of row
// 1. Callers must handle nullptr.
Cell* cell_at(long offset)
{
    return offset >= 0 && offset < SCREEN_CELLS ? &video.cells[offset] : nullptr;
}

long offset_of(int col, int row)
{
    return static_cast<long>(row) * video.columns + col;
}

// Character 0x41 with attribute 0x1F makes 0x1F41.
Cell make_cell(uint8_t ch, uint8_t attr)
{
    return static_cast<Cell>(ch | attr << 8);
}

// One row of a rectangle, clipped to the grid.
template <typename F>
void for_cells(int left, int top, int right, int bottom, F f)
{
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (c >= 0 && c < SCREEN_COLS && r >= 0 && r < SCREEN_ROWS) f(c, r);
}

// With dir 1 the contents move up, with -1 down. Up over rows 5 to 8, row 5 takes row 6, 6 takes
// 7, 7 takes 8, and 8 is blanked.
void scroll(int left, int top, int right, int bottom, uint8_t attr, int dir)
{
    // With top below bottom the row loop would step away from its end and not meet it.
    if (top > bottom) return;
    Cell blank = make_cell(' ', attr);
    // The walk starts at the edge the contents move towards, so each row is read before it is
    // overwritten.
    int first = dir > 0 ? top : bottom, last = dir > 0 ? bottom : top;
    for (int r = first; r != last; r += dir)
        for_cells(left, r, right, r, [&](int c, int rr) {
            // A source row off the grid counts as blank: scrolling rows 20 to 30 up fills row 24
            // with blanks.
            Cell* from = cell_at(offset_of(c, rr + dir));
            video.cells[offset_of(c, rr)] = from ? *from : blank;
        });
    for_cells(left, last, right, last, [&](int c, int r) { video.cells[offset_of(c, r)] = blank; });
}

}  // namespace

void video_reset(Terminal* term)
{
    video = VideoState{};
    video.term = term;
    // Read once here; a later change in the terminal's palette is not followed.
    if (term) video.palette = static_cast<int16_t>(term->palette());
    // A zeroed cell is character 0 on attribute 0, so the blanks have to be written out.
    for (Cell& c : video.cells) c = make_cell(' ', 0x07);
}

void video_detach()
{
    video.term = nullptr;
}

void vid_goto(int col, int row)
{
    video.vid_col = static_cast<int16_t>(col);
    video.vid_row = static_cast<int16_t>(row);
}

int vid_col()
{
    return video.vid_col;
}

int vid_row()
{
    return video.vid_row;
}

const Cell* vid_cells()
{
    return video.cells;
}

bool vid_cursor_shown()
{
    return video.cursor_on;
}

int vid_cursor_col()
{
    return video.cursor_col;
}

int vid_cursor_row()
{
    return video.cursor_row;
}

int vid_palette()
{
    return video.palette;
}

void vid_put(uint8_t ch, uint8_t attr)
{
    if (Cell* c = cell_at(offset_of(video.vid_col, video.vid_row))) *c = make_cell(ch, attr);
}

// Leaves the write position just after the run. The column grows even where nothing is written,
// and a run past column 79 continues in the next row's cells while vid_row stays the same.
void vid_put_run(uint8_t ch, uint8_t attr, int count)
{
    for (int i = 0; i < count; ++i) {
        vid_put(ch, attr);
        ++video.vid_col;
    }
}

void vid_set_attr(int col, int row, uint8_t attr)
{
    if (Cell* c = cell_at(offset_of(col, row))) *c = static_cast<Cell>((*c & 0xFF) | attr << 8);
}

// Off the grid this gives a blank, which lets vid_save fill its buffer completely.
Cell vid_get(int col, int row)
{
    Cell* c = cell_at(offset_of(col, row));
    return c ? *c : make_cell(' ', 0x07);
}

// buf must hold width * height cells, row by row, the layout vid_restore reads back.
void vid_save(int col, int row, int width, int height, Cell* buf)
{
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) buf[r * width + c] = vid_get(col + c, row + r);
}

void vid_restore(int col, int row, int width, int height, const Cell* buf)
{
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (Cell* cell = cell_at(offset_of(col + c, row + r))) *cell = buf[r * width + c];
}

// To undo a bar, pass the same position and length as when it was painted. The characters are kept
// both ways, so text changed in between survives.
void attr_bar(int col, int row, uint8_t attr, int length, int restore)
{
    if (length > 80) return;
    for (int i = 0; i < length; ++i) {
        Cell* c = cell_at(offset_of(col + i, row));
        if (!c) continue;
        if (restore) {
            *c = static_cast<Cell>((*c & 0xFF) | video.bar_saved[i] << 8);
        } else {
            video.bar_saved[i] = static_cast<uint8_t>(*c >> 8);
            *c = static_cast<Cell>((*c & 0xFF) | attr << 8);
        }
    }
}

// Clipped by column and row, so a rectangle that passes the right edge does not spill into the
// next row.
void hw_clear(int left, int top, int right, int bottom, uint8_t attr)
{
    for_cells(left, top, right, bottom, [&](int c, int r) { video.cells[offset_of(c, r)] = make_cell(' ', attr); });
}

void hw_scroll_up(int left, int top, int right, int bottom, uint8_t attr)
{
    scroll(left, top, right, bottom, attr, 1);
}

void hw_scroll_down(int left, int top, int right, int bottom, uint8_t attr)
{
    scroll(left, top, right, bottom, attr, -1);
}

void hw_cursor_to(int col, int row)
{
    video.cursor_col = static_cast<int16_t>(col);
    video.cursor_row = static_cast<int16_t>(row);
}

void hw_cursor(int show)
{
    video.cursor_on = show != 0;
}

// Does nothing without a terminal, so callers need not check after video_detach.
void vid_present()
{
    if (video.term) video.term->present(video.cells, video.cursor_col, video.cursor_row, video.cursor_on);
}
