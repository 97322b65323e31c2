// Windows.
#include "screen/window.h"

#include "screen/video.h"
#include "screen/writer.h"

#include <new>

WindowStack windows;

// Each row holds the vertical and horizontal lines, then the top left, top right, bottom left and
// bottom right corners, in the order win_frame indexes them.
const uint8_t frame_styles[4][6] = {
    {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9},
    {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC},
    {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE},
    {0xBA, 0xC4, 0xD6, 0xB7, 0xD3, 0xBD},
};

namespace {

constexpr uint8_t kShadow = 0x08;

void put_at(int col, int row, uint8_t ch)
{
    vid_goto(col, row);
    vid_put(ch, static_cast<uint8_t>(scr_attr()));
}

// An empty buffer means nothing was saved, and the screen is left as it is.
void give_back(WinRec& w)
{
    if (!w.cells.empty()) vid_restore(w.col, w.row, w.width, w.height, w.cells.data());
    w.cells.clear();
    w.cells.shrink_to_fit();
}

}  // namespace

// Forgets the open windows without putting back what they cover.
void windows_reset()
{
    for (auto& w : windows.entries) w = WinRec{};
    windows.depth = 0;
}

// For 0, 80 and 42: 40 - 21 is 19, the even span takes one off and the even size adds one, giving
// 19. A size larger than the span starts at start.
int centre_pos(int start, int end, int size)
{
    int span = end - start;
    if (span < size) return start;
    int pos = start + span / 2 - size / 2;
    if (span % 2 == 0) --pos;
    if (size % 2 == 0) ++pos;
    return pos;
}

// The handle is the depth after the push, so the first window gets 1 and entry 0 stays unused.
int win_save(int col, int row, int width, int height)
{
    // The 30th entry is the last: a deeper open reuses it rather than
    // write past the stack.
    if (windows.depth < WIN_STACK - 1) ++windows.depth;
    WinRec& w = windows.entries[windows.depth];
    w.col = static_cast<int16_t>(col);
    w.row = static_cast<int16_t>(row);
    w.width = static_cast<int16_t>(width);
    w.height = static_cast<int16_t>(height);
    // Taken before the caller changes colours or area, so that win_close can return to them.
    w.writer = writer_context();
    w.cells.clear();
    if (width > 0 && height > 0) {
        try {
            w.cells.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            vid_save(col, row, width, height, w.cells.data());
        } catch (const std::bad_alloc&) {
            // The window still opens without memory for its background; closing it then restores
            // no cells.
            w.cells.clear();
        }
    }
    return windows.depth;
}

// width and height include the frame, so the writing area is two smaller each way.
void win_frame(int col, int row, int width, int height, int frame_colour, int text_colour, int style)
{
    const uint8_t* f = frame_styles[style >= 0 && style < 4 ? style : 0];
    int right = col + width - 1, bottom = row + height - 1;
    scr_set_area(col + 1, row + 1, width - 2, height - 2);
    scr_colour(frame_colour);
    put_at(col, row, f[2]);
    put_at(col, bottom, f[4]);
    put_at(right, row, f[3]);
    put_at(right, bottom, f[5]);
    for (int c = col + 1; c < right; ++c) {
        put_at(c, row, f[1]);
        put_at(c, bottom, f[1]);
    }
    for (int r = row + 1; r < bottom; ++r) {
        put_at(col, r, f[0]);
        put_at(right, r, f[0]);
    }
    // The shadow is up to two columns wide, starts one row below the top, and stays off row 24.
    if (right + 1 < 80) {
        for (int r = row + 1; r <= bottom + 1 && r <= 23; ++r) {
            vid_set_attr(right + 1, r, kShadow);
            if (right + 2 < 80) vid_set_attr(right + 2, r, kShadow);
        }
    }
    if (bottom + 1 < 24)
        for (int c = col + 2; c <= right; ++c) vid_set_attr(c, bottom + 1, kShadow);
    scr_colour(text_colour);
    scr_goto(col + 1, row + 1);
}

int win_open(int col, int row, int width, int height, int scheme, int style)
{
    // The two extra columns count the shadow: a width of 40 centres as 42 and starts at column 19.
    if (col == -1 && width + 2 < 80) col = centre_pos(0, 80, width + 2);
    if (row == -1) row = height + 1 < 25 ? centre_pos(0, 24, height + 1) : centre_pos(0, 24, height);
    // dx and dy count the shadow cells that fit, matching the limits in win_frame. At column 60
    // and width 19 one shadow column fits, so 20 columns are saved.
    int dx = 0;
    if (col + width + 1 <= 80) ++dx;
    if (col + width + 2 <= 80) ++dx;
    int dy = row + height + 1 < 25 ? 1 : 0;
    // Must come before the scheme and the frame, which change the state and cells being saved.
    int handle = win_save(col, row, width + dx, height + dy);
    scr_set_scheme(scheme);
    win_frame(col, row, width, height, 0, 1, style);
    scr_puts("~1~c");
    return handle;
}

// Windows above the handle are closed first, topmost first, since each saved the screen with those
// below it already drawn: closing 2 at depth 4 restores 4, 3, then 2.
void win_close(int handle)
{
    if (handle < 1) return;
    while (windows.depth > handle) give_back(windows.entries[windows.depth--]);
    // A handle above the current depth is no longer open and is ignored.
    if (windows.depth != handle) return;
    WinRec& w = windows.entries[handle];
    give_back(w);
    // Only this window's writer state is needed, as it is older than that of the windows above it.
    writer_set_context(w.writer);
    --windows.depth;
}

// Places the text by the current writing area, so it belongs after win_open, while that area is
// still the window's. align 0 centres, 1 sets right, and other values set left.
void win_title(const char* text, int bottom, int align)
{
    int n = scr_textlen(text);
    ScrArea a = scr_area();
    int col;
    if (align == 0) {
        int span = a.right - a.left;
        if (span < n) {
            col = a.left;
        } else {
            // With the area from 1 to 38 and 10 characters: 1 + 18 - 5 is 14, and the even length
            // makes it 15, leaving 14 columns on each side.
            col = a.left + span / 2 - n / 2;
            if (span % 2 == 0) --col;
            if (n % 2 == 0) ++col;
        }
    } else if (align == 1) {
        col = a.right - n;
    } else {
        col = a.left;
    }
    // One row outside the area is the frame's own edge.
    scr_goto(col, bottom == 0 ? a.top - 1 : a.bottom + 1);
    scr_puts("~s");
    scr_puts(text);
    scr_puts("~r");
}
