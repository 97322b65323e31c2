// The menu bar.
#include "app/menu.h"

#include "help/help.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/status.h"
#include "screen/window.h"
#include "screen/writer.h"

#include <cctype>

// Draws a bar of pull-down menus from a caller's table and runs it. menu_init stores the table in
// the shared state and must come before menu_run, whose loop highlights an item, waits for an
// event and turns it into a move, a handler call or, on Esc, a return. Mouse events are first
// mapped to the keys they stand for, so one chain of tests serves both. The open window is tracked
// by a handle that is 0 while nothing is pulled down.
MenuState menus;

namespace {

// Colours of the menu scheme.
constexpr int kItem = 1, kDisabled = 2, kHighlight = 4, kTitle = 5, kTitleOpen = 6;

const char* const kHint =
    "~O \x18 ~o ~O \x19 ~o ~O \x1a ~o ~O \x1b ~o~2-~1Select  ~O F1 ~o~2-~1Help  ~O ESC ~o~2-~1Exit";

void write_title(const Menu& menu, int colour)
{
    scr_goto(menu.title_col, menu.title_row);
    scr_colour(colour);
    scr_puts(menu.title);
}

void write_item(int handle, const Menu& menu, int i, bool highlighted)
{
    // Drops the write when no pull-down is open or when i is -1, the index menu_run gives a menu
    // without items.
    if (!handle || i < 0 || i >= menu.item_count) return;
    const MenuItem& item = menu.items[i];
    scr_goto(menu.pull_col + 1, menu.pull_row + 1 + i);
    scr_colour(highlighted ? kHighlight : item.enabled ? kItem : kDisabled);
    scr_puts(item.label);
}

// Pulls menu m down; returns the pull-down's window handle (0: none).
int pull_down(const Menu& menu)
{
    write_title(menu, kTitleOpen);
    if (menu.item_count <= 0) return 0;
    int handle =
        win_open(menu.pull_col, menu.pull_row, menu.item_width + 2, menu.item_count + 2, SCHEME_MENU, menus.style);
    for (int k = 0; k < menu.item_count; ++k) write_item(handle, menu, k, false);
    return handle;
}

void close_pull_down(int& handle, const Menu& menu)
{
    if (handle) win_close(handle);
    // Zeroing the caller's handle keeps a second call from closing the window again; that call
    // only rewrites the title.
    handle = 0;
    write_title(menu, kTitle);
}

// A mouse event as the key it stands for: a click on a menu's title is its
// hot key; on an item of the open pull-down, Enter on that item (i becomes
// it); the wheel is Up or Down. 0 for anything else.
int menu_mouse_key(int key, const Menu& open, int handle, int& i)
{
    MouseEvent e = mouse_event(key);
    if (e.kind == MouseKind::wheel_up) return KEY_UP_CODE;
    if (e.kind == MouseKind::wheel_down) return KEY_DOWN_CODE;
    for (int m = 0; m < menus.count; ++m) {
        const Menu& menu = menus.table[m];
        int len = scr_textlen(menu.title);
        // The title and the blank on either side of it.
        if (e.row == menu.title_row && e.col >= menu.title_col - 1 && e.col <= menu.title_col + len)
            return menu.hot_key;
    }
    // The frame takes the first row, so with pull_row 1 a click on row 3 gives k = 1, the second
    // item.
    int k = e.row - (open.pull_row + 1);
    if (handle && k >= 0 && k < open.item_count && e.col > open.pull_col && e.col <= open.pull_col + open.item_width) {
        i = k;
        return KEY_ENTER_CODE;
    }
    return 0;
}

}  // namespace

void menu_init(const Menu* table, int count, int help_key, int style)
{
    // Only the pointer is kept, so the table must outlive every later menu_run.
    menus.table = table;
    menus.count = count;
    menus.help_key = help_key;
    menus.style = style;
    WriterSave saved;
    scr_set_scheme(SCHEME_MENU);
    for (int m = 0; m < count; ++m) write_title(table[m], kTitle);
}

int menu_run(int m)
{
    status_push();
    status_show(kHint);
    // Leaving by ESC gives back the text area and scheme; the cursor and
    // colour stay as the last closed pull-down left them.
    WriterContext entry = writer_context();
    scr_set_scheme(SCHEME_MENU);
    int i = 0;
    int handle = pull_down(menus.table[m]);
    for (;;) {
        const Menu& menu = menus.table[m];
        // i carries over between menus: moving from item 5 of a six-item menu to a menu of two
        // makes it 1, and an empty menu makes it -1.
        if (i >= menu.item_count || i < 0) i = menu.item_count - 1;
        write_item(handle, menu, i, true);
        int key = get_event(1);
        // The highlight must go before the mouse mapping below, which may change i and would leave
        // the old item lit.
        write_item(handle, menu, i, false);
        if (is_mouse_key(key) && (key = menu_mouse_key(key, menu, handle, i)) == 0) continue;

        int was = m;
        bool ran = false;
        auto run = [&](int k) {
            const MenuItem& item = menu.items[k];
            // A disabled item leaves ran false, so the pull-down stays up as it is.
            if (!item.enabled) return;
            if (item.close_first) close_pull_down(handle, menu);
            item.handler();
            ran = true;
        };
        bool check_bar = false;
        if (key == KEY_RIGHT_CODE) {
            m = m + 1 == menus.count ? 0 : m + 1;
        } else if (key == KEY_LEFT_CODE) {
            m = m == 0 ? menus.count - 1 : m - 1;
        } else if (key == KEY_DOWN_CODE) {
            if (menu.item_count > 0) i = i + 1 >= menu.item_count ? 0 : i + 1;
        } else if (key == KEY_UP_CODE) {
            if (menu.item_count > 0) i = i <= 0 ? menu.item_count - 1 : i - 1;
        } else if (key == KEY_ENTER_CODE) {
            if (i >= 0 && i < menu.item_count) run(i);
            check_bar = true;
        } else if (key == KEY_ESC_CODE) {
            close_pull_down(handle, menu);
            status_pop();
            WriterContext now = writer_context();
            entry.cur_col = now.cur_col;
            entry.cur_row = now.cur_row;
            entry.attr = now.attr;
            writer_set_context(entry);
            return m;
        } else if (key == menus.help_key) {
            if (i >= 0 && i < menu.item_count && menu.items[i].help_topic) help_show(menu.items[i].help_topic);
        } else {
            // Codes from 256 up skip tolower, which is defined only for unsigned char values and
            // EOF.
            int folded = key < 256 ? std::tolower(key) : key;
            for (int k = 0; k < menu.item_count; ++k) {
                if (menu.items[k].hot_key == folded) {
                    i = k;
                    run(k);
                    break;
                }
            }
            check_bar = true;
        }
        // Alt keys and title clicks switch menus here, by the unfolded key. The open menu's own
        // key leaves m as it was, so nothing is redrawn.
        if (check_bar) {
            for (int k = 0; k < menus.count; ++k) {
                if (menus.table[k].hot_key == key) {
                    m = k;
                    break;
                }
            }
        }
        if (m != was || ran) {
            scr_set_scheme(SCHEME_MENU);
            // Closes the menu that was open, which may differ from the new m. After a handler has
            // run, even the same menu is pulled down afresh.
            close_pull_down(handle, menus.table[was]);
            handle = pull_down(menus.table[m]);
        }
    }
}
