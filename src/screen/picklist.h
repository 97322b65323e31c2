// Pick list: browsing a record file sixteen rows a page in a window, with a
// pointer and a highlight bar on the current row. Each list supplies what a
// row shows and what its own keys do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr int LIST_ROWS = 16;

struct ListPos {
    int32_t top = 0;    // record on the first row of the page
    int32_t row = 0;    // highlighted row, 0..15
    int32_t count = 0;  // records in the file, read before every page
    int32_t first = 0;  // lowest record the list shows (1 for the card list)
};

// Opens a list's window of width columns below the menu bar row, with its
// title, the status hint and the column heading; returns its handle.
int list_open(int width, const char* title, const char* hint, const char* heading);
// Closes the window and gives the status row back.
void list_close(int handle);

// Blanks page rows from .. to-1 in colour 1, width characters from the
// row's text column.
void list_clear_rows(int from, int to, int width);
// The pointer and the bar on a row while a key is awaited; returns the key
// or mouse event (get_event).
int list_pick_row(int row, int width);

// The start position for the current entry, record p.
void list_start(ListPos& pos, int32_t p, int32_t first);
// Draws the page from the file: each record read into buffer, then
// draw_row(page row) writes it from the row's text column.
void list_draw_page(ListPos& pos, int slot, void* buffer, int width, void (*draw_row)(int row));
// Pulls the highlight back onto the last record; true when the page moved
// and must be drawn again.
bool list_clamp(ListPos& pos);

enum class ListMove { none, moved, redraw };
// The movement keys shared by every list (and F1 with the list's topic).
ListMove list_move(ListPos& pos, int key, const char* help);

// What a list is: its record file and the buffer each record is read into,
// what a row shows, the width of the highlight bar, the help topic of F1
// and the lowest record it shows. heading, when given, writes what stands
// above the rows before every page. search_text, when given, is the text of
// the record in the buffer that the list's search looks in.
struct ListDesc {
    int slot;
    void* buffer;
    void (*draw_row)(int row);
    int width;
    const char* help;
    int32_t first = 0;
    void (*heading)() = nullptr;
    std::string (*search_text)() = nullptr;
};

// Draws the page at pos.
void list_draw(const ListDesc& list, ListPos& pos);
// Reads the highlighted record into the list's buffer, leaving the file's
// current record on it; false when it cannot be read.
bool list_read(const ListDesc& list, const ListPos& pos);

// What a list's own key did: nothing to draw, the page to draw again, or
// the end of the list.
enum class ListStep { stay, redraw, end };
using ListKeyFn = std::function<ListStep(int key, ListPos& pos)>;

// The loop of every list: draws the page, then waits for a key on the
// highlighted row; the movement keys and F1 are the list's own, and so are
// LIST_SEARCH_KEY where the list has a search_text, and the mouse: a click
// on a row moves the highlight there, a click on the highlighted row is
// Enter, the wheel moves as Up and Down do. Any other key goes to on_key.
// Returns the key that ended the list.
int list_run(const ListDesc& list, ListPos& pos, const ListKeyFn& on_key);

// The search of a list: asks for a text and moves to the next record after
// the highlighted one, round from the first, whose search_text holds it
// (case and accents aside); an empty answer looks again for the list's last
// text. A box says so when no record holds it.
inline constexpr int LIST_SEARCH_KEY = '/';
inline constexpr int LIST_SEARCH_WIDTH = 25;
void list_search(const ListDesc& list, ListPos& pos);
// Text as the search compares it: code page 437 letters without their
// accents in lower case ("ß" as "ss", "æ" as "ae"), other characters as
// they are; up to n bytes or the first NUL.
std::string text_fold(const char* text, size_t n);
// Start-up: no list has been searched.
void picklist_reset();

// D on a list: after the question (help on F1) and "Deleting.. Please
// Wait.." on the status row, reads the highlighted record and deletes it
// with erase (db_delete of the list's file without one). A record that
// cannot be read ends the program with not_found, one that cannot be
// deleted with not_deleted. False when the answer was no.
bool list_delete(const ListDesc& list, const ListPos& pos, const char* question, const char* help,
                 const char* not_found, const char* not_deleted, int (*erase)(int slot) = nullptr);
