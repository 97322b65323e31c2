// The terminal backend for users: ncursesw, with code page 437 shown as
// Unicode (or line drawing and ASCII where the locale is not UTF-8), the
// PC attributes as colour pairs, and the terminal's keys decoded by
// KeyDecoder from terminfo.
#pragma once

#include "screen/keydecode.h"
#include "screen/terminal.h"

#include <cstdio>

struct screen;  // ncurses' SCREEN

class NcursesTerminal : public Terminal {
public:
    // Output and input default to the process's standard output and input.
    explicit NcursesTerminal(FILE* out = nullptr, FILE* in = nullptr, const char* term_type = nullptr);
    ~NcursesTerminal() override;

    int start(std::string& error) override;
    void stop(bool draw) override;
    int palette() const override { return palette_; }
    void present(const Cell* cells, int cursor_col, int cursor_row, bool cursor_on) override;
    int poll_key(int timeout_ms) override;
    void wait_key_after_stop() override;
    bool start_mouse() override;

private:
    enum class Colours { mono, eight, sixteen };

    void draw_cell(int col, int row, Cell cell);
    void check_size();
    bool too_small() const;
    void show_size_notice();

    FILE* out_;
    FILE* in_;
    const char* term_type_;
    screen* scr_ = nullptr;
    bool utf8_ = false;
    Colours colours_ = Colours::mono;
    int palette_ = 1;
    int esc_delay_ms_ = 25;
    int empty_reads_ = 0;  // readable input that gave no byte, in a row
    int lines_ = 0, cols_ = 0;
    bool full_redraw_ = true;
    Cell shown_[SCREEN_CELLS] = {};
    Cell grid_[SCREEN_CELLS] = {};  // the last grid presented, for repaints
    int cursor_col_ = 0, cursor_row_ = 0;
    bool cursor_on_ = false;
    KeyDecoder keys_;
};
