// Key codes: a character code 1-255, or 256 + the PC scan code of an
// extended key; above them all, the mouse's events.
#pragma once

// Scan codes of the letter keys A..Z on a PC keyboard.
inline constexpr int KEY_LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Alt plus a letter: 256 + the scan code of the letter's key; 0 for others.
constexpr int alt_key(char letter)
{
    char up = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return up >= 'A' && up <= 'Z' ? 256 + KEY_LETTER_SCAN[up - 'A'] : 0;
}

inline constexpr int KEY_BACKSPACE_CODE = 8;
inline constexpr int KEY_TAB_CODE = 9;
inline constexpr int KEY_ENTER_CODE = 13;
inline constexpr int KEY_ESC_CODE = 27;
inline constexpr int KEY_SHIFT_TAB = 271;
inline constexpr int KEY_ALT_C = alt_key('C');
inline constexpr int KEY_ALT_M = alt_key('M');
inline constexpr int KEY_F1 = 315;  // F2..F9 follow: 316..323
inline constexpr int KEY_F10 = 324;
inline constexpr int KEY_HOME_CODE = 327;
inline constexpr int KEY_UP_CODE = 328;
inline constexpr int KEY_PGUP = 329;
inline constexpr int KEY_LEFT_CODE = 331;
inline constexpr int KEY_RIGHT_CODE = 333;
inline constexpr int KEY_END_CODE = 335;
inline constexpr int KEY_DOWN_CODE = 336;
inline constexpr int KEY_PGDN = 337;
inline constexpr int KEY_INS = 338;
inline constexpr int KEY_DEL = 339;
inline constexpr int KEY_CTRL_END = 373;
inline constexpr int KEY_CTRL_HOME = 375;

// A typed character that code page 437 lacks: KEY_UNICODE + its code point.
// Only a field that edits UTF-8 text takes it; every other key wait passes
// it by as an unknown key.
inline constexpr int KEY_UNICODE = 0x10000;
// The key of a typed character: its code page 437 byte where the code page
// has it, else KEY_UNICODE + the code point; 0 for a control character.
int key_of_unicode(char32_t cp);

// A mouse event, where the terminal reports the mouse: a code of its own
// above every key, carrying what happened and the cell it happened on, so
// that it travels through every key wait and key script as a key does.
enum class MouseKind { press, wheel_up, wheel_down };
inline constexpr int MOUSE_COLS = 80, MOUSE_ROWS = 25;
// Above every key, KEY_UNICODE's range included.
inline constexpr int KEY_MOUSE_FIRST = 0x200000;
inline constexpr int KEY_MOUSE_END = KEY_MOUSE_FIRST + 3 * MOUSE_COLS * MOUSE_ROWS;

struct MouseEvent {
    MouseKind kind;
    int col, row;
};

constexpr bool is_mouse_key(int key)
{
    return key >= KEY_MOUSE_FIRST && key < KEY_MOUSE_END;
}
// The event's code; 0 for a cell off the 80 x 25 grid.
constexpr int mouse_key(MouseKind kind, int col, int row)
{
    if (col < 0 || col >= MOUSE_COLS || row < 0 || row >= MOUSE_ROWS) return 0;
    return KEY_MOUSE_FIRST + (static_cast<int>(kind) * MOUSE_ROWS + row) * MOUSE_COLS + col;
}
constexpr MouseEvent mouse_event(int key)
{
    int n = key - KEY_MOUSE_FIRST;
    return {static_cast<MouseKind>(n / (MOUSE_COLS * MOUSE_ROWS)), n % MOUSE_COLS, n / MOUSE_COLS % MOUSE_ROWS};
}

// The key code named in a key script ("F1", "Alt-O", "PgDn", "Enter",
// "U+014D" for the character typed as that code point), or 0; "Click C R",
// "WheelUp C R" and "WheelDown C R" name mouse events at column C and row R
// (from 0).
int key_by_name(const char* name);
