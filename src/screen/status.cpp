// The status row.
#include "screen/status.h"

#include "screen/keys.h"
#include "screen/video.h"
#include "screen/writer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Writes the hint on the status row and remembers which cells of it stand for keys. status_show
// sends the text to the writer in pieces, and at the end of each marked name note_key reads the
// cells back and records the key they name. A lookup by column or by key compares those cells with
// what was recorded, so an overwritten name no longer counts. status_push and status_pop save and
// restore the row's cells and its key list together, so they must be called in pairs.
StatusStack status_stack;

namespace {

// Whether the key's cells still show the characters they showed.
bool still_shown(const StatusKey& k)
{
    for (int i = 0; i < k.len; ++i)
        if (static_cast<uint8_t>(vid_get(k.col + i, STATUS_ROW) & 0xFF) != k.label[i]) return false;
    return true;
}

// The length of the markup code at text (a tilde and its character, three
// bytes for "~G" and "~P"), 1 for a plain character.
size_t code_length(const char* text)
{
    // A tilde at the very end of the text has nothing to mark and counts as a plain character, so
    // the length never runs past the NUL.
    if (text[0] != '~' || !text[1]) return 1;
    return text[1] == 'G' || text[1] == 'P' ? (text[2] ? 3 : 2) : 2;
}

// Notes the key name written in the row's cells from .. to - 1, without
// the blanks around it.
void note_key(int from, int to)
{
    uint8_t label[SCREEN_COLS];
    int n = 0;
    for (int c = from; c < to && c < SCREEN_COLS; ++c) label[n++] = static_cast<uint8_t>(vid_get(c, STATUS_ROW) & 0xFF);
    int first = 0;
    while (first < n && label[first] == ' ') ++first;
    while (n > first && label[n - 1] == ' ') --n;
    // A name that stands for no key is not recorded. For "~O ESC ~o" starting at column 10, the
    // cells 10 to 14 hold " ESC ", and the key is added at column 11 with length 3.
    if (int key = status_key_of(label + first, n - first)) status_key_add(from + first, n - first, key);
}

}  // namespace

void status_reset()
{
    // The saved rows need no clearing, as status_pop reads none of them while top is -1.
    status_stack.top = -1;
    status_stack.keys = StatusKeys{};
}

void status_push()
{
    if (status_stack.top >= STATUS_STACK - 1) return;
    ++status_stack.top;
    vid_save(0, STATUS_ROW, SCREEN_COLS, 1, status_stack.rows[status_stack.top]);
    status_stack.saved_keys[status_stack.top] = status_stack.keys;
}

void status_pop()
{
    if (status_stack.top < 0) return;
    vid_restore(0, STATUS_ROW, SCREEN_COLS, 1, status_stack.rows[status_stack.top]);
    status_stack.keys = status_stack.saved_keys[status_stack.top];
    --status_stack.top;
}

void status_show(const char* text)
{
    // Holds the writer's position and colours, and puts them back when the function ends.
    WriterSave saved;
    // Must come before the writing: the old names no longer apply, and note_key adds the new ones
    // as they appear.
    status_keys_clear();
    scr_goto(0, STATUS_ROW);
    scr_set_scheme(SCHEME_STATUS);
    scr_puts("~1");
    // Written piece by piece, cut only between markup codes, so that the
    // columns of every key name ("~O" .. "~o") are known.
    std::string piece;
    int key_from = -1;
    for (const char* p = text; *p;) {
        size_t len = code_length(p);
        bool on = len == 2 && p[1] == 'O', off = len == 2 && p[1] == 'o';
        if (on || off) {
            // The piece has to be on the screen before the writer's column is asked for, or the
            // name's first or last cell would be wrong.
            scr_puts(piece.c_str());
            piece.clear();
            // A name whose end ran off the status row is not recorded.
            if (off && key_from >= 0 && scr_row() == STATUS_ROW) note_key(key_from, scr_col());
            key_from = on && scr_row() == STATUS_ROW ? scr_col() : -1;
        }
        // The code itself opens the next piece, so its colour change takes effect before the name
        // or the text behind it.
        piece.append(p, len);
        p += len;
    }
    scr_puts(piece.c_str());
    while (scr_row() == STATUS_ROW && scr_col() >= 0 && scr_col() < SCREEN_COLS) scr_putc(' ');
}

int status_key_of(const uint8_t* label, int len)
{
    std::string s(reinterpret_cast<const char*>(label), static_cast<size_t>(len > 0 ? len : 0));
    const struct {
        const char* name;
        int key;
    } names[] = {{"ESC", KEY_ESC_CODE}, {"ENTER", KEY_ENTER_CODE}, {"PgDn", KEY_PGDN},       {"PgUp", KEY_PGUP},
                 {"\x18", KEY_UP_CODE}, {"\x19", KEY_DOWN_CODE},   {"\x1a", KEY_RIGHT_CODE}, {"\x1b", KEY_LEFT_CODE}};
    for (const auto& n : names)
        if (strcasecmp(s.c_str(), n.name) == 0) return n.key;
    // Takes two or three characters, so "F1" to "F10" are found and "F11" ends as 0. A lone "F" is
    // left to the single-character case below.
    if (s.size() >= 2 && (s[0] == 'F' || s[0] == 'f') && s.find_first_not_of("0123456789", 1) == std::string::npos &&
        s.size() <= 3) {
        int f = std::atoi(s.c_str() + 1);
        if (f >= 1 && f <= 10) return KEY_F1 + f - 1;
    }
    if (s.size() == 1 && s[0] >= 33 && s[0] <= 126) return s[0];
    return 0;
}

void status_keys_clear()
{
    status_stack.keys.count = 0;
}

void status_key_add(int col, int len, int key)
{
    StatusKeys& ks = status_stack.keys;
    // A key that does not fit the table, the label array or the row is left out; its name still
    // shows but cannot be clicked.
    if (ks.count >= STATUS_KEYS || len <= 0 || len > STATUS_LABEL || col < 0 || col + len > SCREEN_COLS) return;
    StatusKey& k = ks.keys[ks.count++];
    k.col = static_cast<int16_t>(col);
    k.len = static_cast<int16_t>(len);
    k.key = key;
    // The label is taken from the screen, not from the hint, because still_shown later compares it
    // with the screen.
    for (int i = 0; i < len; ++i) k.label[i] = static_cast<uint8_t>(vid_get(col + i, STATUS_ROW) & 0xFF);
}

int status_key_at(int col)
{
    const StatusKeys& ks = status_stack.keys;
    for (int i = 0; i < ks.count; ++i) {
        const StatusKey& k = ks.keys[i];
        if (col >= k.col && col < k.col + k.len) return still_shown(k) ? k.key : 0;
    }
    return 0;
}

bool status_shows_key(int key)
{
    const StatusKeys& ks = status_stack.keys;
    for (int i = 0; i < ks.count; ++i)
        if (ks.keys[i].key == key && still_shown(ks.keys[i])) return true;
    return false;
}
