// Reading the cell grid back in tests.
#pragma once

#include "screen/video.h"

#include <string>

// Splits the cells of the grid for tests: the low byte of what vid_get returns is the character,
// the high byte the attribute.
inline std::string row_text(int row, int col = 0, int len = 80)
{
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(vid_get(c, row) & 0xFF);
    return s;
}

inline uint8_t attr_at(int col, int row)
{
    return static_cast<uint8_t>(vid_get(col, row) >> 8);
}

inline uint8_t ch_at(int col, int row)
{
    return static_cast<uint8_t>(vid_get(col, row));
}
