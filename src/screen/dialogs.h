// The standard dialogs: a yes/no question on the status row, a message box
// that waits for Enter, a box shown while the program works, a boxed yes/no
// question, a boxed choice, and the fatal file error.
#pragma once

// 'y' or 'n', asked on the status row; F1 shows help (nullptr: none).
int confirm_line(const char* question, const char* help);
// Shows the message until Enter.
void msg_box(const char* text, const char* help);
// show != 0 opens the box (presented at once) and returns; show 0 closes it.
void busy_box(const char* text, const char* status, int show);
// A box with the message and a yes/no question on the status row; 'y' or
// 'n', -1 for an empty message. help "" for none.
int ask_yes_no(const char* text, const char* question, int default_answer, const char* help);
// items end with an empty text; 1-based choice, -1 for Esc. The box stays
// until choice_box_close. Alt-M ends the program (end request END_ALT_M).
int choice_box(int spacing, int initial, const char* const* items, const char* title, const char* help);
void choice_box_close();
// Gives the screen back, reports the failed step and errno on standard
// output, waits for a key and ends the program with exit code 7.
[[noreturn]] void fatal_file_error(const char* text);

void dialogs_reset();
