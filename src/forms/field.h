// Field editor: one typed, masked entry field of a form, shown and edited
// in place in the variable it points to.
#pragma once

#include "dates/dates.h"

#include <cstdint>
#include <string>

struct FormField;

// A routine that replaces the built-in editor of a field; returns the key
// that the form treats as the field's exit key.
using FieldHandler = int (*)(const FormField& field, const int* keys);

struct FormField {
    int16_t col;  // relative to the current text area's top left
    int16_t row;
    uint8_t type;          // see the field types below
    uint8_t length;        // width on the screen
    uint8_t decimals;      // types 8 and 9
    void* value;           // the variable the field shows and edits
    const char* help;      // help topic for F1, may be null
    FieldHandler handler;  // may be null
};

// Field types.
enum : uint8_t {
    FIELD_TEXT = 0,       // characters as typed
    FIELD_UPPER = 1,      // turned to upper case
    FIELD_NAME = 2,       // a word's first letter has its case inverted
    FIELD_SECRET = 3,     // shown as "*"
    FIELD_DIGITS = 4,     // digits only
    FIELD_BYTE = 5,       // unsigned 8-bit number
    FIELD_WORD = 6,       // 16-bit number shown unsigned
    FIELD_LONG = 7,       // 32-bit number
    FIELD_FLOAT = 8,      // single-precision decimal
    FIELD_DOUBLE = 9,     // double-precision decimal
    FIELD_DATE = 10,      // packed date, shown MM-DD-YY
    FIELD_FLAG = 11,      // "Y", "N" or blank
    FIELD_YEAR = 20,      // a year byte (year - 1900), typed as 2 or 4 digits
    FIELD_QUANTITY = 21,  // signed 16-bit count, typed as 0..32767
    FIELD_SET_YEAR = 22,  // a set's own year: as FIELD_YEAR, but 0 alone is no year
    FIELD_UTF8 = 23,      // UTF-8 text of any characters (value: a FieldUtf8)
};

// The value of a FIELD_UTF8 field: UTF-8 text of up to size bytes, padded
// with NULs (none when it fills them), trailing blanks dropped. The field
// shows length characters of it, scrolled to the cursor; a character that
// code page 437 lacks stands as its Latin base letter (else "?") in the
// field's colour with its intensity turned over.
struct FieldUtf8 {
    char* text;
    uint16_t size;
};

// A year field shows YEAR_NONE as " 0", the value of a year not yet typed;
// its bounds, and a quantity's, are in dates/dates.h.
inline constexpr uint8_t YEAR_NONE = 255;

struct FieldState {
    uint8_t fill = ' ';    // shown for a blank or NUL: 250 while editing
    bool mask = false;     // every position shown as "*"
    int col = 0, row = 0;  // the field cursor
    uint8_t attr = 0;
};

extern FieldState fields;

inline constexpr uint8_t FIELD_EDIT_FILL = 250;

void field_show(const FormField& field);
// Edits the field; returns the key that ended the edit (keys ends with 0),
// -1 for an invalid type, or what the field's handler returned.
int field_edit(const FormField& field, const int* keys);
// field_edit, taking into a text field only the characters accept allows.
int field_edit_filtered(const FormField& field, const int* keys, bool (*accept)(char));
// A number in exactly n characters, right-aligned: "%*.*f" with the given
// decimals; a value too wide for that (written by another program) with
// fewer decimals, then in exponent form (1.5e+09), so that it is still
// recognised and never runs past its n cells; "*" for each cell when
// nothing fits.
std::string field_number_text(double v, int n, int decimals);
// Writes n characters at the field cursor through field_mask and field_fill.
void field_put(const char* text, int n);

void fields_reset();
