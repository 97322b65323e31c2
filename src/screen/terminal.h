// The seam between the screen grid and a real or scripted terminal.
#pragma once

#include <cstdint>
#include <string>

using Cell = uint16_t;  // character byte (code page 437) low, attribute high

inline constexpr int SCREEN_COLS = 80;
inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_CELLS = SCREEN_COLS * SCREEN_ROWS;

// What poll_key returns when no key can come any more.
inline constexpr int KEY_INPUT_ENDED = -1;

struct Terminal {
    virtual ~Terminal() = default;
    // Takes over the terminal. -1 with a one-line reason when it cannot.
    virtual int start(std::string& error) = 0;
    // Gives the user's screen back; without draw (the terminal hung up),
    // writes nothing to it.
    virtual void stop(bool draw) = 0;
    // The palette the terminal can show: 1 colour, 2 black and white, 3 monochrome.
    virtual int palette() const = 0;
    // Shows the whole grid and the cursor.
    virtual void present(const Cell* cells, int cursor_col, int cursor_row, bool cursor_on) = 0;
    // Waits up to timeout_ms for a key and returns its code, 0 when none
    // came (or a signal cut the wait short), KEY_INPUT_ENDED when the input
    // has ended or cannot be read any more (the terminal went away).
    virtual int poll_key(int timeout_ms) = 0;
    // After start: asks the terminal to report the mouse, whose events
    // poll_key then returns as mouse keys (keys.h); false when it cannot.
    virtual bool start_mouse() { return false; }
    // After stop: waits for one key on the plain terminal, when the input is
    // a terminal at all.
    virtual void wait_key_after_stop() = 0;
};
