// Video access: the 80 x 25 grid of cells that everything on the screen is
// written into, and the cursor. A terminal backend presents the grid.
#pragma once

#include "screen/terminal.h"

#include <cstdint>

// Cells are addressed as row * 80 + col; one outside the grid is ignored.
// vid_put writes the cell at the write position and vid_put_run moves it on.
void vid_goto(int col, int row);
int vid_col();
int vid_row();
void vid_put(uint8_t ch, uint8_t attr);
void vid_put_run(uint8_t ch, uint8_t attr, int count);
void vid_set_attr(int col, int row, uint8_t attr);
Cell vid_get(int col, int row);
void vid_save(int col, int row, int width, int height, Cell* buf);
void vid_restore(int col, int row, int width, int height, const Cell* buf);
// restore 0: saves the attributes of length cells and paints them attr;
// otherwise puts the saved ones back. A length above 80 does nothing.
void attr_bar(int col, int row, uint8_t attr, int length, int restore);
void hw_clear(int left, int top, int right, int bottom, uint8_t attr);
void hw_scroll_up(int left, int top, int right, int bottom, uint8_t attr);
void hw_scroll_down(int left, int top, int right, int bottom, uint8_t attr);
void hw_cursor_to(int col, int row);
void hw_cursor(int show);

// The whole grid, SCREEN_CELLS cells, row by row.
const Cell* vid_cells();
// The terminal's cursor.
bool vid_cursor_shown();
int vid_cursor_col();
int vid_cursor_row();
// The palette the terminal shows: 1 colour, 2 black and white, 3 monochrome.
int vid_palette();

// Shows the grid on the terminal (before key waits and long work).
void vid_present();
// Start-up: a blank grid on the given terminal, in the terminal's palette
// (palette 1 without one).
void video_reset(Terminal* term);
// The terminal is given back: the grid stays, nothing is presented.
void video_detach();
