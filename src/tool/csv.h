// vlmtool: CSV as RFC 4180 writes it and as spreadsheet programs save it,
// and the numbers a CSV cell may hold.
#pragma once

#include "model/details.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// One row, with the line on which it starts.
struct CsvRow {
    int line;
    std::vector<std::string> fields;
    bool ok = true;  // false: a quote left open, or text after a closing quote
};

// The rows of a CSV text. A UTF-8 byte order mark at the start is skipped;
// blanks (spaces and tabs) around a field are dropped on both sides, those
// inside quotes kept; lines end with LF, CR LF or a CR alone; empty lines
// are skipped.
std::vector<CsvRow> csv_parse(const std::string& text);

// s with its ASCII capitals in lower case.
std::string csv_lower(std::string s);

// Every column an import reads, each named once: the export's card
// columns in the export's order, then the card's details (in the order of
// DetailField), then those of the price history.
enum class CsvColumn : uint8_t {
    year,
    abbreviation,
    set_name,
    number,
    type,
    player,
    cls,
    price_mint,
    price_near_mint,
    price_very_good,
    quantity_mint,
    quantity_near_mint,
    quantity_very_good,
    details,  // the first of the details, in the order of DetailField
    date = details + DETAIL_FIELD_COUNT,  // the price history's
    kind,
};
inline constexpr int CSV_COLUMN_COUNT = static_cast<int>(CsvColumn::kind) + 1;
// The export's card columns, year to quantity_very_good.
inline constexpr int CSV_CARD_COLUMNS = static_cast<int>(CsvColumn::details);
// "year", "abbreviation", ... "class", ..., the details' names, "date", "kind".
const char* csv_column_name(CsvColumn c);
// The column of a detail.
CsvColumn csv_detail_column(DetailField f);
// The header row of the export: the card columns and, with details, the
// detail columns after them; CR LF at its end.
std::string csv_export_header(bool details);

// A header row: a first row that names a "year" column, in any case.
struct CsvHeader {
    bool present = false;
    std::map<std::string, int> at;  // lower-case name -> column
    // Why the row cannot name the columns ("" when it can): a column that
    // no import reads (a name misspelt would be left out in silence), one
    // without a name, or a name given twice; the first of them.
    std::string fault;
    // The column of a (lower-case) name; -1 when the row does not name it.
    int col(const std::string& name) const;
};
CsvHeader csv_header(const CsvRow& first);

// Where the columns of a CSV stand: named by its header row, or, without
// one, in the order the import reads rows (the export's, say).
struct CsvLayout {
    bool header = false;  // the first row named them
    std::string fault;    // CsvHeader::fault of the header row
    int at[CSV_COLUMN_COUNT];  // the column's place in a row; -1 when not given
    int operator[](CsvColumn c) const { return at[static_cast<int>(c)]; }
    bool has(CsvColumn c) const { return at[static_cast<int>(c)] >= 0; }
    // Those of needed that are not given, as "a, b" ("" for none).
    std::string lacking(std::initializer_list<CsvColumn> needed) const;
    // Why the layout cannot be used, said after "FILE: line N: ": the
    // header row's fault, or the needed columns it does not name; "" when
    // it can.
    std::string refusal(std::initializer_list<CsvColumn> needed) const;
};
// The layout of a CSV whose first row is first; order: the columns of a
// row without a header row, in their order.
CsvLayout csv_layout(const CsvRow& first, const std::vector<CsvColumn>& order);
// The cell of a column in a row ("" when the row is shorter or col is -1).
const std::string& csv_cell(const CsvRow& row, int col);

// A field as written: quoted when it holds a comma, a quote, CR or LF, or
// begins or ends with a blank (which the reading would drop).
std::string csv_field(std::string s);
// A text cell as written by the export: a text that begins with = + - @
// (which a spreadsheet would take as a formula) or with the guard ' itself
// gets a ' in front, then it is written as a field.
std::string csv_text_cell(std::string s);
// The text of a cell read back: the guard's ' dropped.
std::string csv_unguard(const std::string& s);

// A text cell as code page 437 (its guard dropped) of at most max
// characters; false when it is longer or holds a control character.
// near: a character was stored as its nearest (Á as A) or as "?".
bool csv_text(const std::string& cell, size_t max, std::string& out, bool& near);
// Code page 437 text as UTF-8, every byte kept (blanks too).
std::string csv_utf8(const std::string& cp437);

// A whole decimal number from lo to hi: digits only.
bool csv_whole_number(const std::string& s, long lo, long hi, long& v);
// A year cell: 0-99 for 1900-1999 (as exports of the 1900s were always
// written), or the year itself from 1900 to 2099, the years the program
// takes; the stored byte (the year - 1900) in b. Anything else is refused.
bool csv_year(const std::string& s, uint8_t& b);
// The year cell of a stored byte: two digits for 1900-1999 (so an export of
// the 1900s is what it always was), four from 2000 on.
std::string csv_year_text(uint8_t b);
// The most a price may be: what a price field shows and a card record's
// single-precision float keeps to the cent.
inline constexpr double CSV_PRICE_MAX = 99'999.99;
// A price: decimal digits with at most one point (0, 2.75, .5, 3.), up to
// CSV_PRICE_MAX, to the cent (1.50 and 1.500, not 1.505). Signs,
// exponents, hexadecimal, inf and nan are refused.
bool csv_price(const std::string& s, float& v);
// A quantity: a whole number from -32768 to 32767, with "-" for one below 0
// (a split leaves such quantities).
bool csv_quantity(const std::string& s, int16_t& v);
