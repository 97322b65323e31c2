// A fresh screen grid, writer and window stack in palette 1, no terminal.
#pragma once

#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "grid_read.h"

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
};
