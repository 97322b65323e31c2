// Line input.
#include "screen/lineinput.h"

#include "dates/dates.h"
#include "screen/help_hook.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <cstring>

namespace {

// Edits one line of text in a fixed-width field on the screen, alone or inside a boxed prompt.
// prompt_text blanks the buffer, opens the window, saves the status row, writes the label and
// starts line_edit where the writer's cursor then stands. line_edit changes the buffer and the
// screen together, key by key, until Enter or a key from the caller's list ends it. That list ends
// with a 0, and a null list holds no keys. The buffer is handled as width cells, so removing a
// character brings in a blank at the right end, and the NUL behind the cells stays where it is.
bool in_list(const int* keys, int key)
{
    for (const int* k = keys; k && *k; ++k)
        if (*k == key) return true;
    return false;
}

}  // namespace

void field_redraw(int col, int row, uint8_t attr, const char* buf, int width)
{
    bool ended = false;
    for (int i = 0; i < width; ++i) {
        if (!ended && buf[i] == 0) ended = true;  // nothing past the text is read
        vid_goto(col + i, row);
        vid_put(ended ? ' ' : static_cast<uint8_t>(buf[i]), attr);
    }
}

int line_edit(int col, int row, uint8_t attr, char* buf, int width, int flags, const int* exit_keys, const char* help)
{
    // pos runs from 0 to width. At width the cursor stands behind the last cell: typing, Ins and
    // Del do nothing there, and Backspace removes the last character.
    int pos = 0;
    for (;;) {
        hw_cursor_to(col + pos, row);
        hw_cursor(1);
        int key = key_nearest(get_key(1));
        hw_cursor(0);
        // A key that did some editing is not looked up in exit_keys. Left in the first cell and
        // Right in the last one count as unused, so a caller can list them to leave the field.
        bool used = true;
        if (key >= 32 && key <= 126) {
            if (pos < width) {
                char ch = static_cast<char>(key);
                if (flags == 1 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                // The writer's texts use a tilde to start a markup code, so a typed one is stored
                // as a full stop and cannot act as markup when the text is shown later.
                if (ch == '~') ch = '.';
                buf[pos] = ch;
                vid_goto(col + pos, row);
                vid_put(static_cast<uint8_t>(ch), attr);
                ++pos;
            }
        } else {
            switch (key) {
            case KEY_BACKSPACE_CODE:
                if (pos > 0) {
                    // With width 5, "ABCDE" and pos 5, no bytes move and only the last cell is
                    // blanked; with pos 2, "CDE" moves left and the result is "ACDE ".
                    std::memmove(buf + pos - 1, buf + pos, static_cast<size_t>(width - pos));
                    buf[width - 1] = ' ';
                    --pos;
                    field_redraw(col, row, attr, buf, width);
                }
                break;
            case KEY_HOME_CODE: pos = 0; break;
            case KEY_LEFT_CODE:
                if (pos > 0) --pos;
                else used = false;
                break;
            case KEY_RIGHT_CODE:
                if (pos < width - 1) ++pos;
                else used = false;
                break;
            case KEY_END_CODE: pos = width; break;
            case KEY_INS:
                if (pos < width) {
                    // The last character falls off the end: "ABCDE" with pos 1 becomes "A BCD".
                    std::memmove(buf + pos + 1, buf + pos, static_cast<size_t>(width - pos - 1));
                    buf[pos] = ' ';
                    field_redraw(col, row, attr, buf, width);
                }
                break;
            case KEY_DEL:
                if (pos < width) {
                    std::memmove(buf + pos, buf + pos + 1, static_cast<size_t>(width - pos - 1));
                    buf[width - 1] = ' ';
                    field_redraw(col, row, attr, buf, width);
                }
                break;
            case KEY_ENTER_CODE: return key;
            case KEY_F1:
                if (help) screen_help(help);
                // F1 still counts as unused, so a caller that lists it gets it back once the help
                // is closed.
                used = false;
                break;
            default: used = false; break;
            }
        }
        if (!used && in_list(exit_keys, key)) return key;
    }
}

int prompt_text(const char* label, const char* status, char* buf, int flags, int width, const char* help)
{
    blank_fill(buf, width);
    int box = static_cast<int>(std::strlen(label)) + width + 6;
    int handle = win_open(centre_pos(0, 79, box), 9, box, 5, SCHEME_FORM, 0);
    status_push();
    status_show(status);
    scr_puts("~1~c~n  ");
    scr_puts(label);
    scr_colour(4);
    static const int exit_keys[] = {KEY_ESC_CODE, KEY_ENTER_CODE, 0};
    int key = line_edit(scr_col(), scr_row(), static_cast<uint8_t>(scr_attr()), buf, width, flags, exit_keys, help);
    win_close(handle);
    status_pop();
    // Only Esc and Enter can end line_edit here, so any key but Esc means that the text was
    // accepted.
    return key == KEY_ESC_CODE ? -1 : 0;
}
