// Key codes and their names.
#include "screen/keys.h"

#include "dates/cp437.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns key names and typed characters into the integer codes that key waits return. key_by_name
// tries one form after another: "U+" with hex digits, the name table, F1 to F10, Alt- and Ctrl-
// with one character, and last the mouse names. The first form that fits gives the code, and 0
// means that the text names no key. The "U+" form passes its number to key_of_unicode, so a
// scripted character gets the same code as a typed one. Nothing here keeps state between calls.
struct Named {
    const char* name;
    int code;
};

// clang-format off
constexpr Named kNames[] = {
    {"Backspace", KEY_BACKSPACE_CODE}, {"Tab", KEY_TAB_CODE},   {"Enter", KEY_ENTER_CODE},
    {"Esc", KEY_ESC_CODE},             {"Shift-Tab", KEY_SHIFT_TAB}, {"Home", KEY_HOME_CODE},
    {"Up", KEY_UP_CODE},               {"PgUp", KEY_PGUP},       {"Left", KEY_LEFT_CODE},
    {"Right", KEY_RIGHT_CODE},         {"End", KEY_END_CODE},    {"Down", KEY_DOWN_CODE},
    {"PgDn", KEY_PGDN},                {"Ins", KEY_INS},         {"Del", KEY_DEL},
    {"Ctrl-End", KEY_CTRL_END},        {"Ctrl-Home", KEY_CTRL_HOME}, {"Space", ' '},
    {"Lt", '<'},                       {"Gt", '>'},
};
// clang-format on

// "Click C R" and the wheel's names: the event at column C, row R; 0 when
// the text is not one.
int mouse_by_name(const char* name)
{
    const struct {
        const char* word;
        MouseKind kind;
    } words[] = {
        {"Click ", MouseKind::press}, {"WheelUp ", MouseKind::wheel_up}, {"WheelDown ", MouseKind::wheel_down}};
    for (const auto& w : words) {
        size_t n = std::strlen(w.word);
        if (strncasecmp(name, w.word, n) != 0) continue;
        int col = -1, row = -1, used = 0;
        // %n stores how many characters were read and is not counted in the result, so 2 means
        // both numbers were found. The text must end right there: "Click 10 5" passes, "Click 10
        // 5x" gives 0. Cells off the grid are left to mouse_key, which answers 0 for them.
        if (std::sscanf(name + n, "%d %d%n", &col, &row, &used) != 2 || name[n + static_cast<size_t>(used)]) return 0;
        return mouse_key(w.kind, col, row);
    }
    return 0;
}

}  // namespace

int key_of_unicode(char32_t cp)
{
    // Refused here are the control ranges 0-31 and 127-159, the surrogates, and anything above the
    // last code point.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    int ch = cp437_from_unicode(cp);
    // A glyph of a control byte (♪ is 13) is no control key: it comes as KEY_UNICODE.
    return ch >= 0x20 && ch != 0x7F ? ch : KEY_UNICODE + static_cast<int>(cp);
}

int key_by_name(const char* name)
{
    // The third character must be a hex digit because strtoul would also accept blanks or a sign.
    // "U+014D" gives 333, which becomes KEY_UNICODE + 333 = 65869 where the code page lacks the
    // character.
    if ((name[0] == 'U' || name[0] == 'u') && name[1] == '+' && std::isxdigit(static_cast<unsigned char>(name[2]))) {
        char* end = nullptr;
        unsigned long cp = std::strtoul(name + 2, &end, 16);
        if (*end == 0 && cp <= 0x10FFFF) return key_of_unicode(static_cast<char32_t>(cp));
    }
    for (const auto& n : kNames)
        if (strcasecmp(n.name, name) == 0) return n.code;
    if ((name[0] == 'F' || name[0] == 'f') && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int f = std::atoi(name + 1);
        // F1 to F10 have consecutive codes: F10 is 315 + 10 - 1 = 324, which is KEY_F10.
        if (f >= 1 && f <= 10) return KEY_F1 + f - 1;
    }
    if (strncasecmp(name, "Alt-", 4) == 0 && name[4] && !name[5]) return alt_key(name[4]);
    // Ctrl with a letter is the ASCII control code, whatever the case: "Ctrl-C" gives 'C' - 'A' +
    // 1 = 3.
    if (strncasecmp(name, "Ctrl-", 5) == 0 && name[5] && !name[6] && std::isalpha(static_cast<unsigned char>(name[5])))
        return std::toupper(static_cast<unsigned char>(name[5])) - 'A' + 1;
    return mouse_by_name(name);
}
