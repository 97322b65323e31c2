// Video access: the 80 x 25 grid of cells that everything on the screen is
// written into, and the cursor. A terminal backend presents the grid.
#pragma once

#include "screen/terminal.h"

#include <cstdint>

struct VideoState {
    int16_t columns = SCREEN_COLS;
    bool colour = true;
    bool retrace_wait = false;  // no display snow on a terminal
    int16_t palette = 1;        // 1 colour, 2 black and white, 3 monochrome
    Cell cells[SCREEN_CELLS] = {};
    int16_t vid_row = 0;        // the cell vid_put writes
    int16_t vid_col = 0;
    uint8_t bar_saved[81] = {}; // attributes under the highlight bar
    bool cursor_on = true;
    bool shape_saved = false;   // the visible shape was remembered at the first hide
    int16_t cursor_col = 0;
    int16_t cursor_row = 0;
    Terminal* term = nullptr;
};

extern VideoState video;

// Cells are addressed as row * 80 + col; one outside the grid is ignored.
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
void hw_border(int colour);  // a terminal has no border: nothing happens

// Shows the grid on the terminal (before key waits and long work).
void vid_present();
// Start-up: a blank grid on the given terminal.
void video_reset(Terminal* term);
