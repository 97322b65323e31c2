// The catalogue's model: the layouts of the abbreviation, set and card
// records, their file definitions, the price directory's path and card data
// file names. Needs only the store; the screens and vlmtool share it.
#pragma once

#include "store/db.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Record of FABRV.DAT: one company abbreviation (key: the 5 characters).
struct AbbrevRec {
    char abbrev[5];  // sport letter first; no terminator
    char name[26];   // 25 characters blank-padded, then NUL
};

// Record of DIRINDEX.DAT: one card set (key: year and abbreviation).
struct DirEntry {
    uint8_t year;  // the year - 1900: 91 is 1991, 124 is 2024
    char abbrev[5];
    char name[26];
};

// Record of a card data file (key: number high byte first, then type).
// Record 0 is the header record: number and type zero, the set's DirEntry
// at offset 4, zeros behind it.
struct CardRec {
    uint8_t number[2];  // high byte first, so byte order is numeric order
    char type[2];       // set cards: level digit, price code
    char player[26];
    char cls;             // 'R' marks a rookie card
    uint8_t price[3][4];  // IEEE single precision, little-endian, by condition
    uint8_t qty[3][2];    // signed 16-bit, little-endian, by condition
};

// Prices and quantities are little-endian on disk and edited in place by
// the forms as native floats and 16-bit numbers.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(AbbrevRec) == 31);
static_assert(sizeof(DirEntry) == 32);
static_assert(sizeof(CardRec) == 49);
static_assert(offsetof(CardRec, cls) == 30 && offsetof(CardRec, price) == 31 && offsetof(CardRec, qty) == 43);

// Conditions: the index of a card's prices and quantities.
inline constexpr int COND_MINT = 0;
inline constexpr int COND_NEAR_MINT = 1;
inline constexpr int COND_VERY_GOOD = 2;

uint16_t card_number(const CardRec& c);
void card_set_number(CardRec& c, uint16_t n);
float card_price(const CardRec& c, int cond);
void card_set_price(CardRec& c, int cond, float v);
int16_t card_qty(const CardRec& c, int cond);
void card_set_qty(CardRec& c, int cond, int16_t q);
// A set card counts a packaged quantity: number 0, type not both zero bytes.
bool card_is_set_card(const CardRec& c);
bool card_is_header(const CardRec& c);
// The header record of a set's card data file.
void card_make_header(CardRec& c, const DirEntry& set);

// A character that may stand in a card data file name: letters, digits and
// _ - ! # $ % & ' ( ) @ ^ { } ~.
bool file_name_char_ok(char c);
// data_path, the year byte in decimal with at least two digits (91, 05,
// 124, so 1925 and 2025 never share a name), the five abbreviation characters and
// ".DAT". -1 when the abbreviation holds a character that is unsafe in a
// file name or the name does not fit in size bytes; 0 otherwise.
int card_file_name(char* buffer, size_t size, const DirEntry& entry);
// The name of a set's card data file written into CardDef's name.
int card_def_for(const DirEntry& entry);
// The card data files of the folder dir (ending in "/"), in the order the
// folder gives them: regular files whose name begins with a digit and ends
// in ".DAT".
std::vector<std::string> card_files(const std::string& dir);
// The record files of the collection in folder dir (ending in "/"): the
// names of FABRV.DAT, DIRINDEX.DAT, the card data files, the price history,
// the card details and every other record file the program keeps there, those the folder
// holds as regular files, sorted. Once the folder is taken (its redo log
// replayed) they alone hold the collection: no log or journal is needed,
// and nothing else is the collection's. A backup takes these files and a
// restore accepts no other name.
std::vector<std::string> collection_files(const std::string& dir);

// Whether the records of the card data file open in slot stand in strictly
// ascending key order (number, then type), as every search and insert of
// the store takes them; the slot's current record is kept. A file that
// does not is refused by those that open one to change it, with this
// result: a change would land among records it cannot find.
bool card_keys_in_order(int slot);
inline constexpr int CARD_OUT_OF_ORDER = -6;

// Why the store refused to open a record file, in a program's own words:
// each text stands for one cause; a cause without one (nullptr) is told by
// the system's text of the error number.
struct RefusalWords {
    const char* marked;       // DB_MARKED: the file is marked as being changed
    const char* no_slot;      // DB_NO_SLOT: every slot is taken
    const char* in_use;       // EWOULDBLOCK: another program holds the folder
    const char* not_of_kind;  // EINVAL: not a record file of this definition
    const char* too_large;    // EFBIG
    const char* unknown;      // no error number at all (else EIO's text)
};
std::string open_refusal(int result, const RefusalWords& words);
// data_path followed by DIRINDEX.DAT written into DirDef's name; -1 when
// it does not fit.
int dir_def_name();

// The catalogue's files, kept in the model's module-wide record: the price
// directory (the prefix of every file there; always ends with "/") and the
// definitions of FABRV.DAT, DIRINDEX.DAT and the card data file in use.
const char* data_path();
// Sets the price directory; -1 when path (ending in "/") does not fit.
int set_data_path(const std::string& path);
const DbDef& abbrev_def();
const DbDef& dir_def();
const DbDef& card_def();
// The card data file at path (a full name) written into CardDef's name; -1
// when it does not fit.
int card_def_named(const std::string& path);

// Start-up: data_path "./", the definitions as the file formats give them,
// and no price history taken.
void model_reset();
