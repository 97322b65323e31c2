// Line input: a boxed prompt for one line of text, and its line editor.
#pragma once

#include <cstdint>

// buf holds width characters and a NUL; it is blank-filled first and comes
// back blank-padded. flags 1: letters in upper case. 0 for Enter, -1 for Esc.
int prompt_text(const char* label, const char* status, char* buf, int flags, int width, const char* help);
// Edits buf in place at (col, row); returns the key that ended the editing.
int line_edit(int col, int row, uint8_t attr, char* buf, int width, int flags, const int* exit_keys, const char* help);
void field_redraw(int col, int row, uint8_t attr, const char* buf, int width);
