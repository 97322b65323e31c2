// A fresh screen grid, writer and window stack in palette 1, no terminal.
#pragma once

#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <gtest/gtest.h>

#include <string>

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_reset(nullptr);
        writer_reset(1);
        windows_reset();
    }

    static std::string row_text(int row, int col = 0, int len = 80)
    {
        std::string s;
        for (int c = col; c < col + len; ++c) s += static_cast<char>(vid_get(c, row) & 0xFF);
        return s;
    }
    static uint8_t attr_at(int col, int row) { return static_cast<uint8_t>(vid_get(col, row) >> 8); }
    static uint8_t ch_at(int col, int row) { return static_cast<uint8_t>(vid_get(col, row)); }
};
