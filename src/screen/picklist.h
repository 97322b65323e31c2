// Pick list: browsing a record file sixteen rows a page in a window, with a
// pointer and a highlight bar on the current row. Each list supplies what a
// row shows and what its own keys do.
#pragma once

#include <cstdint>

inline constexpr int LIST_ROWS = 16;

struct ListPos {
    int32_t top = 0;    // record on the first row of the page
    int32_t row = 0;    // highlighted row, 0..15
    int32_t count = 0;  // records in the file, read before every page
    int32_t first = 0;  // lowest record the list shows (1 for the card list)
};

// Opens a list's window of width columns below the menu bar row, with its
// title, the status hint and the column heading; returns its handle.
int list_open(int width, const char* title, const char* hint, const char* heading);
// Closes the window and gives the status row back.
void list_close(int handle);

// Blanks page rows from .. to-1 in colour 1, width characters from the
// row's text column.
void list_clear_rows(int from, int to, int width);
// The pointer and the bar on a row while a key is awaited; returns the key.
int list_pick_row(int row, int width);

// The start position for the current entry, record p.
void list_start(ListPos& pos, int32_t p, int32_t first);
// Draws the page from the file: each record read into buffer, then
// draw_row(page row) writes it from the row's text column.
void list_draw_page(ListPos& pos, int slot, void* buffer, int width, void (*draw_row)(int row));
// Pulls the highlight back onto the last record; true when the page moved
// and must be drawn again.
bool list_clamp(ListPos& pos);

enum class ListMove { none, moved, redraw };
// The movement keys shared by every list (and F1 with the list's topic).
ListMove list_move(ListPos& pos, int key, const char* help);
