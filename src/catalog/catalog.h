// The catalogue's screens meet through this record: the working records the
// forms edit in place, the open set, and the slots of the catalogue's files.
#pragma once

#include "model/details.h"
#include "model/records.h"

#include <cstdint>

// The catalogue screens' module-wide record.
struct CatalogState {
    // Working records, edited in place by the forms.
    AbbrevRec cur_abbrev;
    DirEntry cur_set;
    CardRec cur_card;
    uint16_t card_num;
    int16_t cur_condition;  // 0 Mint, 1 Near Mint, 2 Very Good
    // Open-set state.
    DirEntry open_set;
    int32_t open_set_recno;  // -1 until a set is chosen
    // Slots of the catalogue files.
    int16_t FABRV;
    int16_t FSET;  // -1 while DIRINDEX.DAT is closed
    int16_t FCARD;
    bool fcard_open;
    // The details of cur_card: as the Details form edits them, and as they
    // were when the card form opened (none for a new card). The dates and
    // prices are edited as text (blank-padded), turned into the record when
    // the form is finished.
    DetailRec cur_details;
    DetailRec card_details;
    char detail_day[10];
    char detail_paid[11];
    char detail_graded[11];
    // Store messages about set-aside files already announced on screen.
    int notices_shown;
};

extern CatalogState cat;

// Start-up: working records cleared, FSET -1, and the model reset.
void catalog_reset();

// The open card data file: cat.FCARD while cat.fcard_open. Only these two
// open and close it, so the slot and the flag always agree.
// Closes the one that is open, then opens the file CardDef names; the slot,
// or the store's refusal (and none is open).
int card_file_open();
// The same for the card data file of a set; -1 when the set's file name
// cannot be made.
int card_file_open_of(const DirEntry& set);
// Closes the open card data file, if there is one, and lets its set's
// taken history and details go; db_close's result, 0 when none was open.
int card_file_close();
