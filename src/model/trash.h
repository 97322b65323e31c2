// The trash of a price directory: VLMTRASH.TRS, a record file of the sets
// and cards that were deleted, each deletion under a sequence number of its
// own, with the card records, the card data file's header record and the
// cards' details as they were. Delete Set and Delete Card put what they
// delete here in their own transaction; vlmtool undelete brings it back and
// vlmtool trash --empty lets it go.
#pragma once

#include "model/details.h"
#include "model/records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Record of VLMTRASH.TRS (key: the first 14 bytes). A deleted set is one
// TRASH_SET record (card number and type zero in the key) and a
// TRASH_SET_CARD record for each of its cards, all under one sequence
// number; a card deleted alone is one TRASH_CARD record.
struct TrashRec {
    uint8_t seq[4];     // the deletion: 1, 2, ... big-endian
    uint8_t year;       // the set's year byte and abbreviation
    char abbrev[5];
    uint8_t number[2];  // the card's number (high byte first) and type; zero for the set
    char type[2];
    uint8_t kind;       // TRASH_SET, TRASH_CARD or TRASH_SET_CARD
    uint8_t flags;      // TRASH_HAD_FILE, TRASH_HEADER (a set); TRASH_HAS_DETAILS (a card)
    uint8_t time[8];    // when deleted: seconds from 1970-01-01 of the clock's time, signed little-endian
    DirEntry set;       // the set's index entry (for a card, the set it was deleted from)
    CardRec card;       // the card; for a set, its card data file's header record (TRASH_HEADER)
    DetailRec details;  // the card's details (TRASH_HAS_DETAILS), else zeros
};
static_assert(sizeof(TrashRec) == 553);
static_assert(offsetof(TrashRec, time) == 16 && offsetof(TrashRec, set) == 24 && offsetof(TrashRec, card) == 56 &&
              offsetof(TrashRec, details) == 105);

// Neither a leading digit nor ".DAT": no reader of card data files takes it.
inline constexpr const char* TRASH_FILE = "VLMTRASH.TRS";
inline constexpr int TRASH_KEY_LENGTH = 14;
inline constexpr uint8_t TRASH_SET = 1;
inline constexpr uint8_t TRASH_CARD = 2;
inline constexpr uint8_t TRASH_SET_CARD = 3;
inline constexpr uint8_t TRASH_HAD_FILE = 1;     // the set's card data file was deleted with it
inline constexpr uint8_t TRASH_HEADER = 4;       // that file began with this header record
inline constexpr uint8_t TRASH_HAS_DETAILS = 2;  // the card had details

uint32_t trash_seq(const TrashRec& r);
long long trash_time(const TrashRec& r);
// "YYYY-MM-DD HH:MM:SS" of a time as trash_time gives it.
std::string trash_time_text(long long seconds);
// The card of a record as history_card names cards (10 bytes).
std::string trash_card_key(const TrashRec& r);

// The definition of the trash file of a folder (a path ending in "/").
DbDef trash_def(const std::string& dir);
// Whether the folder has a trash file (or anything in its place).
bool trash_present(const std::string& dir);
// Opens the trash of a folder: the slot, the store's refusal (-1 with
// db_errno() ENOENT when there is none), or TRASH_NOT_OWN: a symbolic link
// or a file with another name, which is never written through.
inline constexpr int TRASH_NOT_OWN = -5;
int trash_open(const std::string& dir);
// Every record of the folder's trash, in key order (none when it has no
// trash); 0, or trash_open's refusal.
int trash_read(const std::string& dir, std::vector<TrashRec>& out);

// What is wrong with a stored record, by itself: an unknown kind or flag, a
// key that is not its set's and card's, details that are not the card's or
// not sound, bytes where a record holds none; "" when sound.
std::string trash_fault(const TrashRec& r);
// Checks an open trash file: key order, every record sound (trash_fault),
// and each deletion whole: one set, one time, a card deleted with its set
// only beside the set's record, a card deleted alone by itself. fault gets
// the record number and the words of each fault. The number of faults.
int trash_check(int slot, const std::function<void(int32_t record, const std::string& what)>& fault);

// The records of one deletion, in key order, as trash_read gives them:
// from out[first], count records.
struct TrashDeletion {
    size_t first, count;
};
std::vector<TrashDeletion> trash_deletions(const std::vector<TrashRec>& recs);

// Deleting, as the screens do (the folder is data_path()). A program that
// deletes takes the trash (opening the file when there is one) and keeps it
// for the next delete until it lets it go; the catalogue lets it go with
// the open set, as the details. 0, or the refusal of trash_open.
int trash_begin(const std::string& dir);
bool trash_taken(const std::string& dir);
// Lets the taken trash go (closing the file: its checkpoint); 0 or -1.
int trash_end();
// Each delete is one transaction: what is deleted goes to the trash, with
// its details, which leave the details file, or nothing changes (-1). The
// details of the folder must be taken (details_begin); the trash is taken
// when it is not.
// The card that is card_slot's current record, of set.
int trash_delete_card(int card_slot, const DirEntry& set, const CardRec& card);
// The set that is index_slot's current record, with its card data file
// (missing: the set alone). A card data file that the store refuses, or
// whose keys are out of order, is not deleted (-1): it could not be
// brought back.
int trash_delete_set(int index_slot, const DirEntry& set);

// Changing the trash inside the caller's open transaction (the trash not
// open, nor taken): the folder's trash becomes these records (keys ascending), made
// anew; none removes the file. 0 or -1.
int trash_rewrite(const std::string& dir, const std::vector<TrashRec>& recs);

// Start-up: nothing taken.
void trash_reset();
