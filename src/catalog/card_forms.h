// The card forms of the card list: Add New Card (a loop that adds one card
// after another), Change Card, and Goto Card.
#pragma once

#include <cstdint>

// The number of cards added.
int card_add();
// 1 when the card was rewritten, 0 for Esc. cur_card holds the card and the
// current record of FCARD is on it.
int card_change();
// The record on which the search for the typed number left FCARD.
int32_t card_goto();
