// Set cards: splitting a packaged quantity into its contents, and making a
// complete set from one of every single card of its price code. Both count
// in the condition the card list shows.
#pragma once

// 0 when the split was done, -1 when refused. cur_card holds a set card of
// level "0", "1" or "3" and the current record of FCARD is on it.
int set_split();
// 1 when a set was made, -1 when refused. cur_card holds a level-"3" set
// card and the current record of FCARD is on it.
int set_make();
