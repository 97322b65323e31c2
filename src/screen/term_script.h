// The scripted terminal for tests: keys come from a key script, the clock
// is fake and moves only when the script lets time pass, and every cell the
// program presented can be read back.
//
// Key script: a plain character is that key; "<Name>" a named key ("<F1>",
// "<Alt-O>", "<PgDn>", "<Enter>", "<Esc>", "<Ctrl-Home>", "<Lt>" for "<");
// "<Click C R>", "<WheelUp C R>" and "<WheelDown C R>" are mouse events at
// column C and row R (from 0), as a terminal asked for the mouse reports them;
// "<Sleep N>" lets N seconds pass without a key; "<Snap>" keeps a copy of
// the screen as presented at that point; "<Signal N>" sends the process
// signal N; "<Input Ends>" is the end of the input (a terminal that went
// away). When the script runs out, the next key wait throws ScriptEnd.
#pragma once

#include "dates/dates.h"
#include "screen/terminal.h"

#include <stdexcept>
#include <string>
#include <vector>

struct ScriptEnd : std::runtime_error {
    ScriptEnd() : std::runtime_error("key script ended") {}
};

struct ScreenShot {
    Cell cells[SCREEN_CELLS] = {};
    int cursor_col = 0, cursor_row = 0;
    bool cursor_on = false;

    // A row as code page 437 bytes, or as UTF-8.
    std::string row(int r) const;
    std::string row_utf8(int r) const;
    // The 25 rows as UTF-8, one line each.
    std::string text() const;
    uint8_t attr(int col, int row) const;
    uint8_t ch(int col, int row) const;
};

class ScriptTerminal : public Terminal {
public:
    // The script, the clock at the start, and the palette the terminal shows.
    explicit ScriptTerminal(const std::string& script, ClockReading start = {1992, 3, 7, 9, 30, 0, 0}, int palette = 1);

    int start(std::string& error) override;
    void stop(bool draw) override;
    int palette() const override { return palette_; }
    void present(const Cell* cells, int cursor_col, int cursor_row, bool cursor_on) override;
    int poll_key(int timeout_ms) override;
    void wait_key_after_stop() override;
    bool start_mouse() override;

    // What the program presented last, and the copies taken at "<Snap>".
    const ScreenShot& screen() const { return last_; }
    const std::vector<ScreenShot>& snaps() const { return snaps_; }
    ClockReading now() const;
    int presents() const { return presents_; }
    // How long each key poll was willing to wait: a waiting program sleeps.
    const std::vector<int>& waits_ms() const { return waits_; }
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }
    bool stopped_drawing() const { return stop_drew_; }
    bool mouse_asked() const { return mouse_asked_; }
    // Keys of the script not read yet.
    size_t keys_left() const;

private:
    struct Step {
        enum Kind { key, sleep, snap, signal, input_ends } kind;
        int value;  // key code, milliseconds to sleep, or signal number
    };

    std::vector<Step> steps_;
    size_t next_ = 0;
    long long start_seconds_;
    long long elapsed_ms_ = 0;
    int palette_;
    ScreenShot last_;
    std::vector<ScreenShot> snaps_;
    int presents_ = 0;
    std::vector<int> waits_;
    bool started_ = false, stopped_ = false, stop_drew_ = false, mouse_asked_ = false;
};

// Parses a key script into key codes; throws std::invalid_argument on an
// unknown name. (Sleep, Snap and Signal steps are skipped.)
std::vector<int> parse_key_script(const std::string& script);
