// The Cards screen: the cards of the open set, 16 a page, with the book
// price and quantity of one condition, and the keys that change them.
#pragma once

// Runs the screen on the set open in FCARD until Esc, or until the set has
// no card and none is added; returns -1.
int card_list();
// Writes one list row for cur_card at page row `row`.
void card_row(int row);
