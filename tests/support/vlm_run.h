// Runs the whole program in-process on the scripted terminal, in a folder
// of the test's choosing, and keeps what it showed.
#pragma once

#include "screen/term_script.h"

#include <string>
#include <vector>

struct VlmRun {
    int code = 0;       // exit code; -1 when the key script ran out
    ScreenShot screen;  // the screen as last presented
    std::vector<ScreenShot> snaps;
    bool restored = false;  // the terminal was given back
    bool restored_drawing = false;
    size_t keys_left = 0;
};

VlmRun run_vlm(const std::string& dir, const std::string& script, const std::vector<std::string>& args = {},
               ClockReading clock = {1992, 3, 7, 9, 30, 0, 0}, int palette = 1);
