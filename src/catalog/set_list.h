// The card sets: the Available Sets list over DIRINDEX.DAT, the Add New Set
// form (which creates the set's card data file), and Card Inventory.
#pragma once

#include "forms/field.h"

inline constexpr int SET_CHOSEN = 0;         // the set's card data file is open in FCARD
inline constexpr int SET_ALREADY_OPEN = 1;   // the chosen set's file was open already
inline constexpr int SET_NONE = -1;          // Esc, no index, or nothing to choose
inline constexpr int SET_PATH_CHANGED = -2;  // Alt-C moved to another price directory

int set_list();
// The number of sets added.
int set_add();
// CARDS / Card Inventory: the set list, then the chosen set's card list.
void card_inventory();

extern const FormField set_form[3];
