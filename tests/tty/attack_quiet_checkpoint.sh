#!/bin/sh
# The card file's checkpoint fails (a directory stands at its journal's
# name when the card list is left): "+" twice on card 1, the directory is
# made, Esc, Esc, Quit. A clean end (exit 0, no message) promises that the
# files alone hold the whole collection; so either the program says that
# they do not, or 91BTOPP.DAT holds quantity 3 for card 1, read by Python.
VLM="$1"
. "$(dirname "$0")/lib.sh"
need_tmux
COLL="$WORK/coll"
python3 "$LIB" make "$COLL" 50
python3 "$LIB" log "$COLL" 0x44
vlm_start -d "$COLL" -e VLM_PRINTER=/dev/null
keys Escape c; shown "Card Inventory" "no CARDS menu"
keys c; shown "Available Sets" "no set list"
keys Enter; shown "player 1 .* 1 " "no card list"
keys + +; shown "player 1 .*1.00 *3 " "the two + were not shown"
mkdir "$COLL/91BTOPP.DAT-journal"
keys Escape; shown "Available Sets" "Esc did not leave the card list"
keys Escape; wait_gone "Available Sets" || fail "Esc did not leave the set list"
keys Escape o; shown "Quit Program" "no OPTIONS menu"
keys q
[ "$(vlm_wait_end)" = exit=none ] && fail "vlm did not end after Quit"
code=$(cat "$VLM_EXIT")
q=$(python3 "$LIB" quantity "$COLL" disk 91BTOPP.DAT 1)
if [ "$code" = 0 ] && [ ! -s "$WORK/err" ] && [ "$q" != 3 ]; then
    fail "exit 0 and no message, yet 91BTOPP.DAT holds $q for card 1 (3 committed): the checkpoint failed without a word"
fi
echo "exit $code, card 1 on disk $q, message: $(head -1 "$WORK/err")"
