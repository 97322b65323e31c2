// The price history of a price directory: PRICEHIS.HIS, a record file of
// dated book prices of cards (key: set, card, date), written inside the
// transaction that changes the prices, and read back card by card.
#pragma once

#include "catalog/records.h"

#include <cstdint>
#include <string>
#include <vector>

// Record of PRICEHIS.HIS: the three prices of one card from one day on.
struct HistoryRec {
    uint8_t year;         // the set's year byte
    char abbrev[5];       // the set's abbreviation
    uint8_t number[2];    // card number, high byte first
    char type[2];         // card type
    uint8_t day[4];       // day number, big-endian (see history_day); 0: before the history began
    uint8_t price[3][4];  // IEEE single precision, little-endian, by condition
};
static_assert(sizeof(HistoryRec) == 26);

// Not ".DAT": no reader of card data files ever takes it for one.
inline constexpr const char* HISTORY_FILE = "PRICEHIS.HIS";
inline constexpr int HISTORY_KEY_LENGTH = 14;
// The day of the prices a card had before its first recorded change.
inline constexpr uint32_t HISTORY_BEFORE = 0;

// One entry of a card's history.
struct HistoryEntry {
    uint32_t day;  // HISTORY_BEFORE or a day number
    float price[3];
};

// The day number of a date from 1900-01-01 (day 1) to 2155-12-31; 0 when
// the date is not a real one of those years.
uint32_t history_day(int year, int month, int day);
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
// Whether the folder has a history file.
bool history_present(const std::string& dir);
// Opens the history file of a folder for reading; the slot, or the
// store's result (-1 also when it is missing).
int history_open(const std::string& dir);

// Writing. The history of one folder is held in memory by a program that
// changes prices: each transaction that changes prices writes the whole
// file anew as part of that transaction (db_create_with), so the file
// changes with the prices, all or nothing, and a log left by a stop names
// only the new file that takes its place.
// Reads the folder's history, when it has one; -1 when it cannot be read.
int history_load(const std::string& dir);
// Notes that the card of set changed from the prices of before to those of
// after on day: the card's first entry also keeps its old prices as the
// "before" entry; a second change on one day replaces that day's prices.
void history_note(const DirEntry& set, const CardRec& before, const CardRec& after, uint32_t day);
// Whether changes were noted since the last history_write.
bool history_pending();
// Writes the history with its noted changes in the caller's open
// transaction; 0, or -1 (nothing written).
int history_write();
// After the transaction: its commit keeps the noted changes, a rollback or
// a failed commit forgets them.
void history_kept();
void history_dropped();

// The entries of one card, "before" first, then by day.
std::vector<HistoryEntry> history_of(int slot, uint8_t year, const char abbrev[5], uint16_t number, const char type[2]);
// Every entry of the file in key order, with its key fields.
struct HistoryRow {
    uint8_t year;
    std::string abbrev;  // 5 characters
    uint16_t number;
    std::string type;  // 2 characters
    HistoryEntry entry;
};
std::vector<HistoryRow> history_all(int slot);

// Start-up: the record buffer cleared.
void history_reset();
