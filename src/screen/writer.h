// Markup writer: all screen text is a string in which "~" starts a code
// (colours of the current scheme, cursor moves, new line, clear, scroll,
// saved colours). Writes into a text area with a cursor in screen cells.
#pragma once

#include <cstdint>

inline constexpr int SCHEMES = 7;
inline constexpr int SCHEME_COLOURS = 7;

using Palette = uint16_t[SCHEMES][SCHEME_COLOURS];
// The three built-in palettes: 1 colour, 2 black and white, 3 monochrome.
extern const Palette palettes[3];
// The palette in use, copied from palettes at start-up.
extern uint16_t colour_table[SCHEMES][SCHEME_COLOURS];

// Schemes of the system.
inline constexpr int SCHEME_LIST = 0;
inline constexpr int SCHEME_FORM = 1;
inline constexpr int SCHEME_HELP = 2;
inline constexpr int SCHEME_STATUS = 3;
inline constexpr int SCHEME_MENU = 4;
inline constexpr int SCHEME_DESKTOP = 5;

struct WriterState {
    int16_t cur_col, cur_row;
    int16_t area_left, area_top, area_right, area_bottom;
    uint16_t attr;
    uint16_t scheme;
    uint16_t saved_attr;
    uint16_t attr_stack[60];
    uint16_t attr_top;
    int16_t pos_col[10], pos_row[10];
    uint16_t mark_count;
    uint8_t marks[63][2];
};

extern WriterState writer;

void scr_puts(const char* text);
// Formats into a 1024-byte buffer (cut there, never past it), then scr_puts.
void scr_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void scr_putc(uint8_t ch);
void scr_newline();
void scr_set_area(int col, int row, int width, int height);
void scr_clear();
int scr_textlen(const char* text);
void scr_desktop(int row, int count);

// attr = colour n of the current scheme.
void scr_colour(int n);
uint8_t scheme_colour(int scheme, int n);

// Start-up: the palette in colour_table, scheme 0, the whole screen as the
// text area, the cursor at (0, 0), the desktop attribute.
void writer_reset(int palette);
