// Lines that several reports print alike.
#pragma once

#include "catalog/records.h"

#include <string>

// Up to n characters of a fixed-width text field, ending at its NUL.
std::string text_of(const char* field, size_t n);
// " %3d%-2.2s %-25.25s   %c   %8.2f %8.2f %8.2f": a card's number, type,
// player, class and three prices, after the given prefix, with a line end.
std::string card_line(const std::string& prefix, const CardRec& c);
// A card's three quantities under the card line, indented by `indent`.
std::string quantity_line(int indent, const CardRec& c);
// The year and abbreviation column of the reports over many sets.
std::string set_column(uint8_t year, const char* abbrev);

// cur_set becomes the first set of the index at or after (year, sport
// letter); false when there is none.
bool first_set_from(uint8_t year, char sport);
// Opens cur_set's card data file into FCARD (closing any other first); on
// failure the "Need To Reindex" message and false.
bool open_cards_of_cur_set();
