// Lines that several reports print alike.
#pragma once

#include "model/records.h"
#include "catalog/catalog.h"

#include <string>

// Up to n characters of a fixed-width text field, ending at its NUL, each
// control byte as "?" (plain_text).
std::string text_of(const char* field, size_t n);
// " %3d%-2.2s %-25.25s   %c   %8.2f %8.2f %8.2f": a card's number, type,
// player, class and three prices, after the given prefix, with a line end.
std::string card_line(const std::string& prefix, const CardRec& c);
// A card's three quantities under the card line, indented by `indent`.
std::string quantity_line(int indent, const CardRec& c);
// The reports over many sets print the year in two digits, as they always
// did, unless one of their sets is from 2000 on: then every year has its
// four digits and the columns from the set on stand two places further
// right ("wide").
// The year and abbreviation column: "91 BTOPP " or, wide, "1991 BTOPP ".
std::string set_column(uint8_t year, const char* abbrev, bool wide);
// The column heading and its rule of the card lines over many sets.
std::string set_card_columns(bool wide);
// A closing rule of n dashes, two more when wide, with a line end.
std::string rule_line(int n, bool wide);

// A blank sport letter, or "*", means every sport.
bool every_sport(char sport);
bool sport_matches(char sport, const DirEntry& set);
// cur_set becomes the first set of the index at or after (year, sport
// letter); false when there is none.
bool first_set_from(uint8_t year, char sport);
// true when the index holds a set of the sport from 2000 on inside the
// years from..to; the position of FSET is lost.
bool wide_years_in(uint8_t from, uint8_t to, char sport);
// Opens cur_set's card data file into FCARD (closing any other first; the
// caller closes it with card_file_close); on failure the "Need To Reindex"
// message and false.
bool open_cards_of_cur_set();
