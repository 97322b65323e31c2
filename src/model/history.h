// The price history of a price directory: PRICEHIS.HIS, a record file of
// dated book prices of cards in date order (key: date, set, card, kind),
// changed inside the transaction that changes the prices.
#pragma once

#include "model/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Record of PRICEHIS.HIS: the three prices of one card from one day on, or
// the prices it had before its first recorded change.
struct HistoryRec {
    uint8_t day[4];       // day number, big-endian (see history_day)
    uint8_t year;         // the set's year byte
    char abbrev[5];       // the set's abbreviation
    uint8_t number[2];    // card number, high byte first
    char type[2];         // card type
    uint8_t kind;         // HISTORY_KIND_BEFORE or HISTORY_KIND_PRICE
    uint8_t price[3][4];  // IEEE single precision, little-endian, by condition
};
static_assert(sizeof(HistoryRec) == 27);

// Not ".DAT": no reader of card data files ever takes it for one.
inline constexpr const char* HISTORY_FILE = "PRICEHIS.HIS";
inline constexpr int HISTORY_KEY_LENGTH = 15;
// kind: the prices a card had before its first recorded change (dated with
// that change), or its prices from the entry's day on.
inline constexpr uint8_t HISTORY_KIND_BEFORE = 0;
inline constexpr uint8_t HISTORY_KIND_PRICE = 1;
// The day that stands for "before the history began" in lists of dates.
inline constexpr uint32_t HISTORY_BEFORE = 0;

// One entry of a card's history.
struct HistoryEntry {
    uint32_t day;
    bool before;  // the prices from before the history began
    float price[3];
};

// The day number of a date from 1900-01-01 (day 1) to 2155-12-31; 0 when
// the date is not a real one of those years.
uint32_t history_day(int year, int month, int day);
inline constexpr uint32_t HISTORY_LAST_DAY = 93'502;  // 2155-12-31
// The date of a day number (1 and up).
void history_date(uint32_t day, int& year, int& month, int& mday);
// "YYYY-MM-DD", or "before" for HISTORY_BEFORE.
std::string history_day_text(uint32_t day);
// A day from "YYYY-MM-DD"; false when the text is not such a date.
bool history_parse_day(const std::string& text, uint32_t& day);
// The day of the clock.
uint32_t history_today();

// The definition of the history file of a folder (a path ending in "/").
DbDef history_def(const std::string& dir);
// Whether the folder has a history file (or anything in its place).
bool history_present(const std::string& dir);
// Opens the history file of a folder; the slot, or the store's result (-1
// also when it is missing), or HISTORY_NOT_OWN: the file is a symbolic
// link or has another name. The history is the program's own file, so it
// is never written through a link to a file elsewhere.
inline constexpr int HISTORY_NOT_OWN = -5;
int history_open(const std::string& dir);

// A card as the history names it: year, abbreviation, number (high byte
// first) and type, the 10 key bytes after the day.
std::string history_card(uint8_t year, const char abbrev[5], const CardRec& card);
std::string history_card(const HistoryRec& h);
// Calls each(card, record) for every record of the file in file order (by
// day), card being the index in cards (history_card keys, ascending) of
// the record's card, or -1 for a card not among them. One pass, with no
// lookup per record: within a day the records come in card order.
// Records that no program writes (a day outside 1900 to 2155, an unknown
// kind, a price that is not a number) are skipped, and counted in the
// result, unless every is set.
int history_scan(int slot, const std::vector<std::string>& cards,
                 const std::function<void(int card, const HistoryRec& rec)>& each, bool every = false);
// Whether a record is one a program writes (see history_scan).
bool history_rec_sound(const HistoryRec& rec);
// A record as an entry.
HistoryEntry history_entry(const HistoryRec& rec);
// The day of a record.
uint32_t history_rec_day(const HistoryRec& rec);
// The prices in force on day by a card's entries: its last dated entry on
// or before day; before its first one (and on HISTORY_BEFORE), its first
// entry, which is its "before" entry when it has one.
void history_price_on(const std::vector<HistoryEntry>& entries, uint32_t day, float out[3]);
// Keeps, of a card's entries given one by one in file order, only those
// that decide its price on day by that rule: its first entry (its "before"
// one when it has one) and its last dated one on or before day.
void history_keep_deciding(std::vector<HistoryEntry>& kept, const HistoryEntry& e, uint32_t day);
// The entries of one card, "before" first, then by day; records that are
// not sound are skipped and counted in *skipped.
std::vector<HistoryEntry> history_of(int slot, uint8_t year, const char abbrev[5], uint16_t number, const char type[2],
                                     int* skipped = nullptr);

// Writing. A program that changes prices of a folder takes its history
// first, notes each change as it makes it, and writes the notes in the
// transaction of the change, as one insert of many records (or as the new
// file, the first time), so price and history change together.
// Opens the folder's history, when it has one, and learns which cards it
// holds; 0, or history_open's refusal.
int history_begin(const std::string& dir);
// Whether the history of dir is taken.
bool history_taken(const std::string& dir);
// Notes that the card of set changed from the prices of before to those of
// after on day: a card's first entry comes with a "before" entry of its old
// prices (none for a new card, made_new); a second change on one day
// replaces that day's prices.
void history_note(const DirEntry& set, const CardRec& before, const CardRec& after, uint32_t day,
                  bool made_new = false);
// The last day with a dated entry of the card, kept or noted; 0 when it
// has none.
uint32_t history_latest(const DirEntry& set, const CardRec& card);
// Notes the prices of a day before the card's latest entry (a guide of a
// month gone by): only the history changes, the later prices stay in force
// on the card. A price below 0 is not given: that condition keeps the price
// in force on that day.
void history_note_past(const DirEntry& set, const CardRec& card, const float prices[3], uint32_t day);
// Whether changes were noted since the last history_write.
bool history_pending();
// Writes the noted changes in the caller's open transaction; 0, or -1.
int history_write();
// After the transaction: its commit keeps the noted changes, a rollback or
// a failed commit forgets them.
void history_kept();
void history_dropped();
// Closes the history taken by history_begin (its checkpoint); 0 or -1.
int history_end();

// Start-up: nothing held.
void history_reset();
