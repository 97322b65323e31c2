// The status row (row 24): a stack of saved rows, so that the row always
// belongs to the screen on top, and the hint text written on it.
#pragma once

#include "screen/terminal.h"

inline constexpr int STATUS_ROW = 24;
inline constexpr int STATUS_STACK = 30;

struct StatusStack {
    Cell rows[STATUS_STACK][SCREEN_COLS];
    int top = -1;
};

extern StatusStack status_stack;

void status_push();
void status_pop();
// Writes the markup text on row 24 and blanks the rest; the writer's state
// is left as it was.
void status_show(const char* text);

void status_reset();
