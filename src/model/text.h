// Text fields of records as screens show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// At most n characters of a fixed-width field, up to its NUL if it has one,
// padded with blanks to n; a tilde is doubled so that the markup writer
// shows it as itself.
std::string field_text(const char* field, size_t n);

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
