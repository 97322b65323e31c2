// The status row.
#include "screen/status.h"

#include "screen/video.h"
#include "screen/writer.h"

StatusStack status_stack;

void status_reset()
{
    status_stack.top = -1;
}

void status_push()
{
    if (status_stack.top >= STATUS_STACK - 1) return;
    ++status_stack.top;
    vid_save(0, STATUS_ROW, SCREEN_COLS, 1, status_stack.rows[status_stack.top]);
}

void status_pop()
{
    if (status_stack.top < 0) return;
    vid_restore(0, STATUS_ROW, SCREEN_COLS, 1, status_stack.rows[status_stack.top]);
    --status_stack.top;
}

void status_show(const char* text)
{
    WriterSave saved;
    scr_goto(0, STATUS_ROW);
    scr_set_scheme(SCHEME_STATUS);
    scr_puts("~1");
    scr_puts(text);
    while (scr_row() == STATUS_ROW && scr_col() >= 0 && scr_col() < SCREEN_COLS) scr_putc(' ');
}
