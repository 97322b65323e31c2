// Pick list.
#include "screen/picklist.h"

#include "dates/cp437.h"
#include "dates/dates.h"
#include "screen/dialogs.h"
#include "screen/help_hook.h"
#include "screen/keyboard.h"
#include "screen/keys.h"
#include "screen/lineinput.h"
#include "screen/status.h"
#include "screen/video.h"
#include "screen/window.h"
#include "screen/writer.h"
#include "store/db.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The text each kind of list (told by its search_text) looked for last.
struct PickListState {
    // The function's address is the key, so two lists that share a search_text also share their
    // last text.
    std::vector<std::pair<std::string (*)(), std::string>> searched;
};

PickListState picklist;

int page_row(int row)
{
    // Screen row of a page row: the records start three rows below the top of the current window's
    // area.
    return scr_area().top + 3 + row;
}

// A mouse event on a list. A click on a row of a record moves the highlight
// there, on the highlighted row it is Enter; the wheel moves as Up and
// Down do, and the page is drawn again when it scrolled. Returns Enter for
// the list's own keys, else 0.
int list_mouse(const ListDesc& list, ListPos& pos, int key)
{
    MouseEvent e = mouse_event(key);
    if (e.kind != MouseKind::press) {
        int move = e.kind == MouseKind::wheel_up ? KEY_UP_CODE : KEY_DOWN_CODE;
        bool redraw = false;
        // Each step is made before the page is drawn, so a scroll over several lines costs one
        // redraw. No help topic is passed, as only Up and Down are sent.
        for (int i = 0; i < MOUSE_WHEEL_LINES; ++i) redraw |= list_move(pos, move, nullptr) == ListMove::redraw;
        if (redraw) list_draw(list, pos);
        return 0;
    }
    int r = e.row - page_row(0);
    if (r < 0 || r >= LIST_ROWS || e.col < scr_area().left || e.col > scr_area().right) return 0;
    // Rows below the last record are not clickable: with top 16 and count 20, row 3 is record 19
    // and row 4 is ignored.
    if (pos.top + r >= pos.count) return 0;
    if (r == pos.row) return KEY_ENTER_CODE;
    // Nothing is drawn for the new row here, because list_pick_row draws the pointer and bar when
    // the loop comes round.
    pos.row = r;
    return 0;
}

// Finds the list's last text, or adds an empty one at its first search. The reference points into
// the vector, so it holds only until another list is added or picklist_reset runs.
std::string& last_search(const ListDesc& list)
{
    for (auto& [fn, text] : picklist.searched)
        if (fn == list.search_text) return text;
    picklist.searched.emplace_back(list.search_text, std::string());
    return picklist.searched.back().second;
}

// The record after the highlighted one, round from the first, whose text
// holds the folded text; -1 when none does (the highlighted one last).
int32_t find_record(const ListDesc& list, const ListPos& pos, const std::string& folded)
{
    int32_t count = db_count(list.slot);
    int32_t at = pos.top + pos.row;
    int32_t span = count - list.first;
    for (int32_t step = 1; step <= span; ++step) {
        // Counts round within first .. count - 1. With first 1, count 5 and record 3 highlighted,
        // the order is 4, 1, 2, 3. An empty list has span 0, so the loop body, and with it the
        // division, is never reached.
        int32_t r = list.first + (at - list.first + step) % span;
        // db_next reads the record after the current one, so the position is set only at the start
        // and on the wrap to the first record. In between the reads simply run on.
        if (step == 1 || r == list.first) db_set_pos(list.slot, r - 1);
        if (db_next(list.slot, list.buffer) != 0) fatal_file_error("Read Error In Search");
        // search_text works on the list's buffer, so the record must have been read before it is
        // called.
        if (text_fold(list.search_text().c_str(), std::string::npos).find(folded) != std::string::npos) return r;
    }
    return -1;
}

}  // namespace

void picklist_reset()
{
    picklist = PickListState{};
}

std::string text_fold(const char* text, size_t n)
{
    // The result can be longer than the input, since "ß" and "æ" become two letters each. Passing
    // npos as n reads up to the NUL. The searched text and the records both go through here, which
    // is what makes their comparison ignore case and accents.
    std::string out;
    for (size_t i = 0; i < n && text[i]; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == 0xE1) out += "ss";
        else if (ch == 0x91 || ch == 0x92) out += "ae";
        else if (ch < 0x80 || cp437_is_letter(ch))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch < 0x80 ? ch : cp437_ascii(ch))));
        else out += static_cast<char>(ch);
    }
    return out;
}

void list_search(const ListDesc& list, ListPos& pos)
{
    std::string& last = last_search(list);
    // The last text has at most 25 characters, so either line fits. It is shown as markup, and
    // holds no tilde because line_edit does not store one.
    char status[160];
    if (last.empty())
        std::snprintf(status, sizeof status, "Type Part Of A Name, Then ~O ENTER ~o  ~O ESC ~o Exit  ~O F1 ~o Help");
    else
        std::snprintf(status, sizeof status, "~O ENTER ~o Alone Finds The Next \"%s\"  ~O ESC ~o Exit  ~O F1 ~o Help",
                      last.c_str());
    char buf[LIST_SEARCH_WIDTH + 1];
    if (prompt_text("Find: ", status, buf, 0, LIST_SEARCH_WIDTH, list.help) != 0) return;
    std::string text(buf, LIST_SEARCH_WIDTH);
    size_t from = text.find_first_not_of(' ');
    // The buffer comes back padded with blanks. "  ab c" and its padding has from = 2 and its last
    // character at 5, so 5 - 2 + 1 = 4 characters are kept. An all-blank answer becomes empty.
    text = from == std::string::npos ? std::string() : text.substr(from, text.find_last_not_of(' ') - from + 1);
    if (text.empty()) text = last;
    if (text.empty()) return;
    // Stored before the search, so a text that is not found is offered again next time too.
    last = text;
    int32_t r = find_record(list, pos, text_fold(text.c_str(), text.size()));
    if (r < 0) {
        std::string message = "Not Found: " + text;
        msg_box(message.c_str(), nullptr);
        return;
    }
    // A hit on the page already shown only moves the highlight; the rows on the screen stay right
    // and need no redraw.
    if (r >= pos.top && r < pos.top + LIST_ROWS) {
        pos.row = r - pos.top;
        return;
    }
    list_start(pos, r, list.first);
    list_draw(list, pos);
}

int list_open(int width, const char* title, const char* hint, const char* heading)
{
    int handle = win_open(-1, 1, width, 22, SCHEME_LIST, 2);
    status_push();
    win_title(title, 0, 0);
    status_show(hint);
    scr_puts(heading);
    return handle;
}

void list_close(int handle)
{
    win_close(handle);
    status_pop();
}

void list_clear_rows(int from, int to, int width)
{
    char blanks[200];
    // At most 199 blanks, which leaves a byte of the array for the NUL that scr_puts needs.
    blank_fill(blanks, width < 0 ? 0 : (width > 199 ? 199 : width));
    for (int r = from; r < to; ++r) {
        scr_goto(scr_area().left + 2, page_row(r));
        scr_colour(1);
        scr_puts(blanks);
    }
}

int list_pick_row(int row, int width)
{
    int r = page_row(row);
    scr_goto(scr_area().left + 1, r);
    scr_puts("~3\x10");
    attr_bar(scr_area().left + 2, r, scheme_colour(scr_scheme(), 3), width, 0);
    int key = get_event(1);
    // The pointer is blanked before the key is handed back, so the caller can move the highlight
    // without leaving a mark on the old row.
    scr_goto(scr_area().left + 1, r);
    scr_puts("~1 ");
    attr_bar(scr_area().left + 2, r, 0, width, 1);
    return key;
}

// Puts record p on a page that starts at a multiple of 16: p = 37 gives top 32, row 5. If that
// page starts before first, it is shifted: p = 5 with first 1 gives top 1, row 4, still record 5.
// A p below first ends on the first record.
void list_start(ListPos& pos, int32_t p, int32_t first)
{
    pos.first = first;
    pos.top = p / LIST_ROWS * LIST_ROWS;
    pos.row = p % LIST_ROWS;
    if (pos.top < first) {
        pos.row -= first - pos.top;
        if (pos.row < 0) pos.row = 0;
        pos.top = first;
    }
}

void list_draw_page(ListPos& pos, int slot, void* buffer, int width, void (*draw_row)(int row))
{
    // Counted anew for every page, so records added or deleted since the last one are seen;
    // list_clamp and list_move rely on this number.
    pos.count = db_count(slot);
    // One before the page's first record, because db_next steps forward before it reads.
    db_set_pos(slot, pos.top - 1);
    int i = 0;
    for (; i < LIST_ROWS; ++i) {
        if (db_next(slot, buffer) != 0) break;
        scr_goto(scr_area().left + 2, page_row(i));
        scr_colour(1);
        draw_row(i);
    }
    // When the file ends early, i is the first unused row, and what an earlier page left from
    // there down is wiped.
    list_clear_rows(i, LIST_ROWS, width);
}

bool list_clamp(ListPos& pos)
{
    // Down in list_move can step one row past the end of a short page, and this takes it back:
    // with count 3, row 2 becomes 3 there and 2 again here. The page itself has not moved, so no
    // redraw is asked for.
    if (pos.top + pos.row < pos.count) return false;
    if (pos.row > 0) {
        --pos.row;
        return false;
    }
    // A page that starts past the last record (after deletions) moves up
    // onto it, so the highlight always stands on a record.
    if (pos.top <= pos.first) return false;
    pos.top = pos.count > pos.first ? pos.count - 1 : pos.first;
    return true;
}

ListMove list_move(ListPos& pos, int key, const char* help)
{
    // Kept to tell a scroll from a mere step: if top has changed by the end, the page must be
    // drawn again.
    int32_t top = pos.top;
    switch (key) {
    case KEY_UP_CODE:
        if (pos.row > 0) --pos.row;
        else if (pos.top > pos.first) --pos.top;
        break;
    case KEY_DOWN_CODE:
        if (pos.row < LIST_ROWS - 1) ++pos.row;
        else if (pos.top + LIST_ROWS < pos.count) ++pos.top;
        break;
    case KEY_PGUP:
        // With first 0, top 20 goes to 4 and keeps the row, while top 10 has no full page above it
        // and goes to record 0 with the highlight on the first row.
        if (pos.top - LIST_ROWS >= pos.first) {
            pos.top -= LIST_ROWS;
        } else if (pos.top > pos.first) {
            pos.top = pos.first;
            pos.row = 0;
        }
        break;
    case KEY_PGDN:
        // With 40 records, top 0 and row 5, record 21 exists, so top becomes 16 and the row stays.
        // From top 16 and row 10, record 42 does not exist: top becomes 32 and the row 0. From top
        // 32 the next page would start past the end, so top becomes 38 and the last two records
        // show. A very short list is held at first.
        if (pos.top + pos.row + LIST_ROWS < pos.count) {
            pos.top += LIST_ROWS;
        } else {
            pos.top += LIST_ROWS;
            if (pos.top > pos.count - 1) pos.top = pos.count - 2;
            if (pos.top < pos.first) pos.top = pos.first;
            pos.row = 0;
        }
        return ListMove::redraw;
    case KEY_CTRL_HOME:
        pos.top = pos.first;
        pos.row = 0;
        return ListMove::redraw;
    case KEY_CTRL_END:
        pos.top = pos.count - LIST_ROWS;
        if (pos.top < pos.first) pos.top = pos.first;
        pos.row = 0;
        return ListMove::redraw;
    // Reported as moved even without a topic, so F1 never reaches a list's own key function.
    case KEY_F1:
        if (help) screen_help(help);
        return ListMove::moved;
    default: return ListMove::none;
    }
    return pos.top != top ? ListMove::redraw : ListMove::moved;
}

void list_draw(const ListDesc& list, ListPos& pos)
{
    if (list.heading) list.heading();
    list_draw_page(pos, list.slot, list.buffer, list.width, list.draw_row);
}

bool list_read(const ListDesc& list, const ListPos& pos)
{
    // Set one before the highlighted record, so that db_next reads it and leaves it current;
    // list_delete depends on that.
    db_set_pos(list.slot, pos.top + pos.row - 1);
    return db_next(list.slot, list.buffer) == 0;
}

int list_run(const ListDesc& list, ListPos& pos, const ListKeyFn& on_key)
{
    list_draw(list, pos);
    for (;;) {
        // Checked on every round, since the last move or on_key may have left the highlight past
        // the end.
        if (list_clamp(pos)) list_draw(list, pos);
        int key = list_pick_row(pos.row, list.width);
        // The event is replaced by what list_mouse returns. 0 means it has been dealt with; Enter
        // goes on below like a typed key and reaches on_key.
        if (is_mouse_key(key) && (key = list_mouse(list, pos, key)) == 0) continue;
        if (key == LIST_SEARCH_KEY && list.search_text) {
            list_search(list, pos);
            continue;
        }
        ListMove move = list_move(pos, key, list.help);
        if (move == ListMove::redraw) list_draw(list, pos);
        if (move != ListMove::none) continue;
        switch (on_key(key, pos)) {
        case ListStep::stay: break;
        case ListStep::redraw: list_draw(list, pos); break;
        case ListStep::end: return key;
        }
    }
}

bool list_delete(const ListDesc& list, const ListPos& pos, const char* question, const char* help,
                 const char* not_found, const char* not_deleted, int (*erase)(int slot))
{
    if (confirm_line(question, help) != 'y') return false;
    status_push();
    status_show("Deleting.. Please Wait..");
    // The read also makes the highlighted record current, and the deletion is given only the slot,
    // so the two must stay in this order.
    if (!list_read(list, pos)) fatal_file_error(not_found);
    if ((erase ? erase(list.slot) : db_delete(list.slot)) != 0) fatal_file_error(not_deleted);
    status_pop();
    return true;
}
