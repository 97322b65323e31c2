// The card forms of the card list: Add New Card (a loop that adds one card
// after another), Change Card, Goto Card, the Details form that the first
// two reach with F2, and Delete Card's erase.
#pragma once

#include "forms/field.h"

#include <cstdint>

// The number of cards added.
int card_add();
// 1 when the card was rewritten, 0 for Esc. cur_card holds the card and the
// current record of FCARD is on it.
int card_change();
// The record on which the search for the typed number left FCARD.
int32_t card_goto();
// The field handler of the card forms' fields: the field's own editor,
// and on F2 the Details form of the card, after which the same field is
// edited again.
int card_details_key(const FormField& field, const int* keys);
// The Details form: edits cur_details of the card cur_card and card_num
// name. Finished, it keeps what was typed (the dates and prices checked);
// Esc puts back what it opened with.
void card_details();
// Delete Card's erase (the card read into cur_card, FCARD's current record
// on it): the card and its details in one transaction; 0 or -1.
int card_erase(int slot);
