// A card's details beside its record: CARDDETL.DTL, a record file of the
// price directory keyed by the card (set and card), holding for the cards
// that have them the printed number, the player's full name, team, grade,
// what the card cost and where it is; changed inside the transaction that
// changes or removes the card.
#pragma once

#include "model/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Record of CARDDETL.DTL. Texts are NUL-padded (no NUL when full); the
// printed number, grader, grade and certificate are printable ASCII, the
// others UTF-8. A price is in cents, DETAIL_NO_PRICE for none.
struct DetailRec {
    uint8_t year;  // the key: the set's year byte and abbreviation,
    char abbrev[5];
    uint8_t number[2];  // the card number, high byte first, and type
    char type[2];
    char printed[16];  // the card number as the checklist prints it
    char full_name[96];
    char team[48];
    char grader[10];
    char grade[10];
    char certificate[30];
    uint8_t purchase_day[4];    // day number as the history's (big-endian), 0 for none
    uint8_t purchase_price[8];  // cents, signed 64-bit little-endian
    char location[48];
    char note[160];
    uint8_t graded_price[8];  // a graded copy's market price, as purchase_price
};
static_assert(sizeof(DetailRec) == 448);

// Not ".DAT" and no leading digit: no reader of card data files takes it.
inline constexpr const char* DETAILS_FILE = "CARDDETL.DTL";
inline constexpr int DETAILS_KEY_LENGTH = 10;
inline constexpr int64_t DETAIL_NO_PRICE = -1;
inline constexpr int64_t DETAIL_PRICE_MAX = 9'999'999'999;  // 99 999 999.99

// The details, one by one, under the names export and import use.
enum class DetailField : uint8_t {
    printed_number,
    full_name,
    team,
    grader,
    grade,
    certificate,
    purchase_date,
    purchase_price,
    location,
    note,
    graded_price,
};
inline constexpr int DETAIL_FIELD_COUNT = 11;
// "printed_number", "full_name", ... in the order above.
const char* detail_field_name(DetailField f);
// "printed number", "full name", ... for messages.
const char* detail_field_words(DetailField f);
// The bytes a text field holds (0 for a date or a price).
size_t detail_field_size(DetailField f);

// A record of no details for a card: its key, texts empty, no date, no prices.
DetailRec detail_for(uint8_t year, const char abbrev[5], const CardRec& card);
DetailRec detail_for(const DirEntry& set, const CardRec& card);
// Whether a record holds nothing beyond its key (such a record is never kept).
bool detail_blank(const DetailRec& d);
// The card of a record, as history_card names cards (10 key bytes).
std::string detail_card(const DetailRec& d);

// The stored bytes of a text detail, up to its padding ("" for a date or
// a price): what detail_get gives for a text, without a copy.
std::string_view detail_text(const DetailRec& d, DetailField f);
// A detail as text: "" for none; a date as YYYY-MM-DD, a price as 12.50.
std::string detail_get(const DetailRec& d, DetailField f);
// Sets a detail from text ("" removes it; trailing blanks are dropped);
// "" when done, else the reason in words, and the record unchanged.
std::string detail_set(DetailRec& d, DetailField f, const std::string& text);
// Cents of a price text: digits with up to two decimals, up to
// DETAIL_PRICE_MAX; "" is DETAIL_NO_PRICE. false when it is no such price.
bool detail_parse_price(const std::string& text, int64_t& cents);
std::string detail_price_text(int64_t cents);
int64_t detail_purchase_price(const DetailRec& d);
int64_t detail_graded_price(const DetailRec& d);
uint32_t detail_purchase_day(const DetailRec& d);
// What is wrong with a stored record (texts that are not of their kind, a
// day or a price out of bounds, a record of no details); "" when sound.
std::string detail_fault(const DetailRec& d);

// The card number and type a printed number stands for, as the imports
// derive them: the number is its last run of digits (leading zeros
// dropped), the type the first two of its other letters, in upper case,
// blank-padded ("US1": 1 "US"; "27a": 27 "A "; "BCP-1": 1 "BC"; "T206-3":
// 3 "T "; "12": 12 "  "). "" when done, else why not.
std::string detail_card_of_printed(const std::string& printed, uint16_t& number, char type[2]);

// The definition of the details file of a folder (a path ending in "/").
DbDef details_def(const std::string& dir);
// Whether the folder has a details file (or anything in its place).
bool details_present(const std::string& dir);
// Opens the details file of a folder: the slot, the store's result (-1
// also when it is missing), or DETAILS_NOT_OWN: a symbolic link or a file
// with another name, which is never written through.
inline constexpr int DETAILS_NOT_OWN = -5;
int details_open(const std::string& dir);

// Checks an open details file: every record sound (detail_fault) and
// naming a card of its set (names_card tells); fault gets the record
// number and the words of each fault. The number of faults.
int details_check(int slot, const std::function<bool(const DetailRec&)>& names_card,
                  const std::function<void(int32_t record, const std::string& what)>& fault);

// Working with the details of a folder. A program takes them (opening the
// file when there is one), reads a card's, notes each change as it makes
// the change of the card, and writes the notes in that change's
// transaction, so card and details change together or not at all. A
// collection without details gets no file until a card gets some.
int details_begin(const std::string& dir);
bool details_taken(const std::string& dir);
// The card's details, noted or kept; false (and a blank record) when it has none.
bool details_find(const DirEntry& set, const CardRec& card, DetailRec& out);
// Notes a card's details (a blank record: the card has none any more).
void details_note(const DetailRec& d);
// Notes that the card, or every card of the set, has no details any more.
void details_note_remove(const DirEntry& set, const CardRec& card);
void details_note_remove_set(const DirEntry& set);
// Notes that the details of one card go to another: false (nothing noted)
// when the other card has details of its own.
bool details_note_move(const DirEntry& from_set, const CardRec& from, const DirEntry& to_set, const CardRec& to);
bool details_pending();
// Writes the notes in the caller's open transaction; 0, or -1.
int details_write();
// After the transaction: its commit keeps the notes, a rollback drops them.
void details_kept();
void details_dropped();
// Lets the taken details go (closing the file); 0 or -1.
int details_end();

// Start-up: nothing taken.
void details_reset();
