// The card list of the open set.
#pragma once

// Runs the card list on the set open in FCARD until Esc.
void card_list();
