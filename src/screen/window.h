// Windows: a stack of framed, shadowed rectangles that save what they cover
// and the writer's state, and give both back when they close.
#pragma once

#include "screen/terminal.h"
#include "screen/writer.h"

#include <cstdint>
#include <vector>

struct WinRec {
    int16_t col, row, width, height;
    WriterContext writer;     // given back when the window closes
    std::vector<Cell> cells;  // empty when nothing could be saved
};

inline constexpr int WIN_STACK = 30;

struct WindowStack {
    WinRec entries[WIN_STACK];
    int depth = 0;
};

extern WindowStack windows;

// Frame styles: 0 single, 1 double, 2 single sides with double top and
// bottom, 3 double sides with single top and bottom.
extern const uint8_t frame_styles[4][6];

// col or row -1 centres the window; width and height include the frame.
int win_open(int col, int row, int width, int height, int scheme, int style);
void win_close(int handle);
void win_title(const char* text, int bottom, int align);
int win_save(int col, int row, int width, int height);
void win_frame(int col, int row, int width, int height, int frame_colour, int text_colour, int style);
int centre_pos(int start, int end, int size);

void windows_reset();
