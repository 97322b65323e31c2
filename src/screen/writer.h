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

// What a window keeps of the writer while it is open, and a WriterSave
// while it is in scope: the text area, the cursor, the attribute and the
// scheme.
struct WriterContext {
    int16_t area_left = 0, area_top = 0, area_right = 0, area_bottom = 0;
    int16_t cur_col = 0, cur_row = 0;
    uint16_t attr = 0;
    uint16_t scheme = 0;
};

WriterContext writer_context();
void writer_set_context(const WriterContext& c);

// Gives the writer back as it was when this was made, however the scope ends.
class WriterSave {
public:
    WriterSave() : saved_(writer_context()) {}
    ~WriterSave() { writer_set_context(saved_); }
    WriterSave(const WriterSave&) = delete;
    WriterSave& operator=(const WriterSave&) = delete;

private:
    WriterContext saved_;
};

// The cursor, in screen cells; scr_goto_in counts from the text area's
// top left corner.
void scr_goto(int col, int row);
void scr_goto_in(int col, int row);
int scr_col();
int scr_row();

// The text area's edges, inclusive.
struct ScrArea {
    int left, top, right, bottom;
};
ScrArea scr_area();

uint16_t scr_attr();
void scr_set_attr(uint16_t attr);
int scr_scheme();
void scr_set_scheme(int scheme);
// How many positions "~@" has marked since the last clear.
int scr_mark_count();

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
