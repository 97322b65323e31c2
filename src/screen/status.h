// The status row (row 24): a stack of saved rows, so that the row always
// belongs to the screen on top, and the hint text written on it. The key
// names of a hint (between "~O" and "~o") are noted with their cells, so
// that a click on one presses that key.
#pragma once

#include "screen/terminal.h"

#include <cstdint>

inline constexpr int STATUS_ROW = 24;
inline constexpr int STATUS_STACK = 30;
inline constexpr int STATUS_KEYS = 16;
inline constexpr int STATUS_LABEL = 16;

// A key name on the row: its cells, the characters it showed there and the
// key it stands for.
struct StatusKey {
    int16_t col = 0, len = 0;
    int key = 0;
    uint8_t label[STATUS_LABEL] = {};
};

struct StatusKeys {
    StatusKey keys[STATUS_KEYS];
    int count = 0;
};

struct StatusStack {
    Cell rows[STATUS_STACK][SCREEN_COLS];
    StatusKeys saved_keys[STATUS_STACK];
    StatusKeys keys;  // those of the row as it stands
    int top = -1;
};

extern StatusStack status_stack;

void status_push();
void status_pop();
// Writes the markup text on row 24 and blanks the rest; the writer's state
// is left as it was.
void status_show(const char* text);

// The key that a key name stands for ("F1", "ESC", "ENTER", "PgDn", an
// arrow, a single character), or 0.
int status_key_of(const uint8_t* label, int len);
// The row's keys are forgotten (the row is written anew), or one is added:
// the cells col .. col + len - 1 stand for the key.
void status_keys_clear();
void status_key_add(int col, int len, int key);
// The key whose name stands at the column of the row, or 0; a name that
// something else has since overwritten is no key.
int status_key_at(int col);
// Whether the row shows the key's name.
bool status_shows_key(int key);

void status_reset();
