// Text fields of records as screens show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// At most n characters of a fixed-width field, up to its NUL if it has one,
// padded with blanks to n; a tilde and a line feed follow a tilde, so
// that the markup writer shows them as themselves (one cell each).
std::string field_text(const char* field, size_t n);

// Up to n characters of a fixed-width field, up to its NUL, with every
// control byte (0-31 and 127) as "?": a record's text in a report line,
// where a line feed or an escape from a name must not act on the printer.
std::string plain_text(const char* field, size_t n);
// A field's single character the same way (NUL as a blank).
char plain_char(char c);

// A set's year as lists and reports show it: a year of the 1900s as the two
// digits of its byte ("%2d", as every file made so far shows), a year from
// 2000 on as its four digits.
std::string year_text(uint8_t year);
// The year column of the Available Sets list: "% 2d" and two blanks for a
// year of the 1900s (" 91  "), the four digits and one blank from 2000 on
// ("2024 "), so the abbreviations stand in one column.
std::string year_cell(uint8_t year);
// true for a year from 2000 on, which needs four digits.
bool year_is_wide(uint8_t year);

// A name from outside the program (a file name of a folder, a message that
// holds one) as it may be shown on a terminal: every control byte (0-31 and
// 127), every C1 control (U+0080 to U+009F in UTF-8) and every byte that is
// not part of a UTF-8 character is written as \xHH, so nothing in it acts
// on the terminal (an escape sequence, a line feed, a bell).
std::string visible_text(const std::string& s);
// The same, for the markup writer: every tilde doubled as well, so the
// name is shown as itself and nothing in it is taken as markup.
std::string visible_markup(const std::string& s);
// The same cut to a text of at most most bytes (for a box of fixed width).
std::string visible_markup(const std::string& s, size_t most);
