// Markup writer.
#include "screen/writer.h"

#include "screen/video.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// clang-format off
const Palette palettes[3] = {
    {
        {0x0A, 0x0B, 0x0E, 0x0F, 0x4F, 0x70, 0x4F},
        {0x1A, 0x1B, 0x1E, 0x1F, 0x4F, 0x17, 0x4F},
        {0x5A, 0x5B, 0x5E, 0x5F, 0x1F, 0x57, 0x4F},
        {0x1B, 0x1B, 0x1E, 0x1F, 0x4F, 0x17, 0x4F},
        {0x0F, 0x0B, 0x07, 0x0F, 0x4F, 0x1B, 0x4F},
        {0x17, 0xB0, 0x00, 0x4E, 0x4E, 0x00, 0x00},
        {0x1A, 0x1B, 0x1E, 0x1F, 0x4F, 0x17, 0x4F},
    },
    {
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x07},
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x07},
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x07},
        {0x07, 0x07, 0x07, 0x4F, 0x70, 0x07, 0x07},
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x07},
        {0x70, 0xB0, 0x07, 0x0E, 0x0E, 0x00, 0x00},
        {0x07, 0x07, 0x07, 0x4F, 0x70, 0x07, 0x07},
    },
    {
        {0x07, 0x07, 0x07, 0x0F, 0x0F, 0x07, 0x70},
        {0x07, 0x07, 0x07, 0x0F, 0x0F, 0x07, 0x70},
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x70},
        {0x07, 0x07, 0x07, 0x70, 0x70, 0x07, 0x70},
        {0x07, 0x07, 0x07, 0x0F, 0x70, 0x07, 0x70},
        {0x07, 0xB0, 0x07, 0x0E, 0x0E, 0x00, 0x00},
        {0x07, 0x07, 0x07, 0x4F, 0x70, 0x07, 0x07},
    },
};
// clang-format on

uint16_t colour_table[SCHEMES][SCHEME_COLOURS];

namespace {

// The area, cursor, attr and scheme travel in a WriterContext; saved_attr, the attribute stack,
// the positions and the marks do not, so they carry over when a window closes or a WriterSave
// ends.
struct WriterState {
    int16_t cur_col, cur_row;
    int16_t area_left, area_top, area_right, area_bottom;
    uint16_t attr;
    uint16_t scheme;
    // A single slot for "~O" and "~o": a second "~O" before "~o" overwrites it with colour 6.
    uint16_t saved_attr;
    uint16_t attr_stack[60];
    uint16_t attr_top;
    int16_t pos_col[10], pos_row[10];
    uint16_t mark_count;
    uint8_t marks[63][2];
};

WriterState writer;

// The bottom edge is inclusive: in an area of rows 0 to 24, a break on row 24 gives 25, the area
// scrolls and the cursor goes back to 24.
void new_line()
{
    writer.cur_col = writer.area_left;
    ++writer.cur_row;
    if (writer.cur_row > writer.area_bottom) {
        hw_scroll_up(writer.area_left, writer.area_top, writer.area_right, writer.area_bottom,
                     static_cast<uint8_t>(writer.attr));
        writer.cur_row = writer.area_bottom;
    }
}

// Moves the video position for every character, so the writer's own cursor decides where it lands.
// There is no wrap at area_right: the column simply goes on growing until a line break or a cursor
// move.
void put_char(uint8_t ch)
{
    vid_goto(writer.cur_col, writer.cur_row);
    vid_put(ch, static_cast<uint8_t>(writer.attr));
    ++writer.cur_col;
}

// Anything but a digit falls back to slot 0, which keeps the index inside the ten saved positions.
int slot_of(char digit)
{
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

// One code after a tilde; returns the characters it consumed after the code
// letter (1 for "~G" and "~P" with their digit), or -1 when the text ends.
int run_code(char code, const char* rest)
{
    switch (code) {
    case 'O':
        // Must come before scr_colour, which overwrites attr.
        writer.saved_attr = writer.attr;
        scr_colour(6);
        return 0;
    case 'o': writer.attr = writer.saved_attr; return 0;
    case 's':
        // A push on a full stack and a pop on an empty one do nothing, and attr stays as it is.
        if (writer.attr_top < 60) writer.attr_stack[writer.attr_top++] = writer.attr;
        return 0;
    case 'r':
        if (writer.attr_top > 0) writer.attr = writer.attr_stack[--writer.attr_top];
        return 0;
    case 'c': scr_clear(); return 0;
    case 'h':
        writer.cur_col = writer.area_left;
        writer.cur_row = writer.area_top;
        return 0;
    case 'n': new_line(); return 0;
    case 'u':
        hw_scroll_up(writer.area_left, writer.area_top, writer.area_right, writer.area_bottom,
                     static_cast<uint8_t>(writer.attr));
        return 0;
    case 'd':
        hw_scroll_down(writer.area_left, writer.area_top, writer.area_right, writer.area_bottom,
                       static_cast<uint8_t>(writer.attr));
        return 0;
    case 'U': --writer.cur_row; return 0;
    case 'D': ++writer.cur_row; return 0;
    case 'L': --writer.cur_col; return 0;
    case 'R': ++writer.cur_col; return 0;
    case 'P':
    case 'G': {
        // Without this check the terminator would be taken as slot 0 and counted as consumed, and
        // scr_puts would read on past the end of the text.
        if (*rest == 0) return -1;
        int s = slot_of(*rest);
        if (code == 'P') {
            writer.pos_col[s] = writer.cur_col;
            writer.pos_row[s] = writer.cur_row;
        } else {
            writer.cur_col = writer.pos_col[s];
            writer.cur_row = writer.pos_row[s];
        }
        return 1;
    }
    case '@':
        // A 64th mark is dropped, so mark_count stays a valid bound for the array.
        if (writer.mark_count < 63) {
            writer.marks[writer.mark_count][0] = static_cast<uint8_t>(writer.cur_col);
            writer.marks[writer.mark_count][1] = static_cast<uint8_t>(writer.cur_row);
            ++writer.mark_count;
        }
        return 0;
    case '|':  // a line break for 40-column screens: nothing at 80
        return 0;
    // A character that is no code prints itself, which is how "~~" writes one tilde.
    default: put_char(static_cast<uint8_t>(code)); return 0;
    }
}

}  // namespace

WriterContext writer_context()
{
    // Filled by position: the order must match the members of WriterContext.
    return {writer.area_left, writer.area_top, writer.area_right, writer.area_bottom,
            writer.cur_col,   writer.cur_row,  writer.attr,       writer.scheme};
}

void writer_set_context(const WriterContext& c)
{
    writer.area_left = c.area_left;
    writer.area_top = c.area_top;
    writer.area_right = c.area_right;
    writer.area_bottom = c.area_bottom;
    writer.cur_col = c.cur_col;
    writer.cur_row = c.cur_row;
    writer.attr = c.attr;
    writer.scheme = c.scheme;
}

void scr_goto(int col, int row)
{
    writer.cur_col = static_cast<int16_t>(col);
    writer.cur_row = static_cast<int16_t>(row);
}

// Zero-based within the area: with area_left 10, column 2 is screen column 12.
void scr_goto_in(int col, int row)
{
    scr_goto(writer.area_left + col, writer.area_top + row);
}

int scr_col()
{
    return writer.cur_col;
}

int scr_row()
{
    return writer.cur_row;
}

ScrArea scr_area()
{
    return {writer.area_left, writer.area_top, writer.area_right, writer.area_bottom};
}

uint16_t scr_attr()
{
    return writer.attr;
}

void scr_set_attr(uint16_t attr)
{
    writer.attr = attr;
}

int scr_scheme()
{
    return writer.scheme;
}

// Leaves attr alone; the new scheme shows from the next scr_colour or "~0" to "~6".
void scr_set_scheme(int scheme)
{
    writer.scheme = static_cast<uint16_t>(scheme);
}

int scr_mark_count()
{
    return writer.mark_count;
}

uint8_t scheme_colour(int scheme, int n)
{
    // An index out of range gives 0x07, light grey on black, instead of a read outside the table.
    if (scheme < 0 || scheme >= SCHEMES || n < 0 || n >= SCHEME_COLOURS) return 0x07;
    return static_cast<uint8_t>(colour_table[scheme][n]);
}

void scr_colour(int n)
{
    writer.attr = scheme_colour(writer.scheme, n);
}

// Plain characters go to put_char, "\n" to new_line, "~0" to "~6" to scr_colour and other codes to
// run_code. State persists between calls, so a colour set in one string holds for the next.
void scr_puts(const char* text)
{
    const char* p = text;
    while (*p) {
        if (*p == '~') {
            char code = p[1];
            if (code == 0) return;  // a lone tilde at the end writes nothing
            if (code >= '0' && code <= '6') {
                scr_colour(code - '0');
                p += 2;
                continue;
            }
            int extra = run_code(code, p + 2);
            if (extra < 0) return;
            // Skips the tilde, the code letter and what the code consumed: 3 characters for "~G3",
            // 2 for "~n".
            p += 2 + extra;
        } else if (*p == '\n') {
            new_line();
            ++p;
        } else {
            put_char(static_cast<uint8_t>(*p++));
        }
    }
}

void scr_printf(const char* format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // The markup is read after formatting, so a tilde inside an argument starts a code too; it
    // must be doubled to appear as text.
    scr_puts(buf);
}

// Writes the byte as it is: a tilde or a newline has no special meaning here.
void scr_putc(uint8_t ch)
{
    put_char(ch);
}

void scr_newline()
{
    new_line();
}

void scr_set_area(int col, int row, int width, int height)
{
    writer.area_left = static_cast<int16_t>(col);
    writer.area_top = static_cast<int16_t>(row);
    // Edges are inclusive, hence the -1: column 0 and width 80 give a right edge of 79.
    writer.area_right = static_cast<int16_t>(col + width - 1);
    writer.area_bottom = static_cast<int16_t>(row + height - 1);
    writer.cur_col = static_cast<int16_t>(col);
    writer.cur_row = static_cast<int16_t>(row);
}

void scr_clear()
{
    hw_clear(writer.area_left, writer.area_top, writer.area_right, writer.area_bottom,
             static_cast<uint8_t>(writer.attr));
    writer.cur_col = writer.area_left;
    writer.cur_row = writer.area_top;
    // The marks belong to the text just cleared, so counting starts again from zero.
    writer.mark_count = 0;
}

// Counts what is left once the codes are taken out, without touching the writer: "~1Hi~~" gives 3,
// for H, i and the doubled tilde.
int scr_textlen(const char* text)
{
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '~') {
            ++n;
            continue;
        }
        char code = p[1];
        if (code == 0) break;
        ++p;
        if (code == '~') ++n;
        else if ((code == 'G' || code == 'P') && p[1]) ++p;
    }
    return n;
}

// Fills count full rows from row on. In the desktop scheme entry 1 is used as the fill character
// and entry 0 as its attribute. Whatever rows are given, the text area becomes the whole screen;
// attr and scheme stay.
void scr_desktop(int row, int count)
{
    uint8_t ch = static_cast<uint8_t>(colour_table[SCHEME_DESKTOP][1]);
    uint8_t attr = static_cast<uint8_t>(colour_table[SCHEME_DESKTOP][0]);
    for (int r = row; r < row + count; ++r) {
        vid_goto(0, r);
        vid_put_run(ch, attr, 80);
    }
    writer.mark_count = 0;
    scr_set_area(0, 0, 80, 25);
}

void writer_reset(int palette)
{
    writer = WriterState{};
    // Palettes are numbered from 1: 3 gives index 2, and a number outside 1 to 3 falls back to the
    // first.
    int p = palette >= 1 && palette <= 3 ? palette - 1 : 0;
    std::memcpy(colour_table, palettes[p], sizeof colour_table);
    writer.scheme = 0;
    scr_set_area(0, 0, 80, 25);
    // Read from colour_table, so it must follow the copy above. It is set directly because
    // scr_colour would take the colour from scheme 0.
    writer.attr = colour_table[SCHEME_DESKTOP][0];
}
