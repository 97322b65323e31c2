// Key codes: a character code 1-255, or 256 + the PC scan code of an
// extended key.
#pragma once

inline constexpr int KEY_BACKSPACE_CODE = 8;
inline constexpr int KEY_TAB_CODE = 9;
inline constexpr int KEY_ENTER_CODE = 13;
inline constexpr int KEY_ESC_CODE = 27;
inline constexpr int KEY_SHIFT_TAB = 271;
inline constexpr int KEY_ALT_C = 302;
inline constexpr int KEY_ALT_M = 306;
inline constexpr int KEY_F1 = 315;   // F2..F9 follow: 316..323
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

// Alt plus a letter: 256 + the scan code of the letter's key; 0 for others.
int alt_key(char letter);
// The key code named in a key script ("F1", "Alt-O", "PgDn", "Enter"), or 0.
int key_by_name(const char* name);
