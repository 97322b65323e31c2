#!/bin/sh
# A collection without VLMREDO.LOG (a first run, or a collection copied
# after the program ended): vlm makes the log, "+" is pressed twice on card
# 1 and the list shows quantity 3, so both changes are committed. The
# program is then killed (SIGKILL). The next program must see quantity 3:
# read by Python from the files and the log's bytes, and by vlmtool export.
VLM="$1"
VLMTOOL="$2"
. "$(dirname "$0")/lib.sh"
need_tmux
VLMTOOL=$(absolute "$VLMTOOL")
COLL="$WORK/coll"
python3 "$LIB" make "$COLL" 50
[ -e "$COLL/VLMREDO.LOG" ] && fail "the fixture has a log"
vlm_start -d "$COLL" -e VLM_PRINTER=/dev/null -o /dev/null
keys Escape c; shown "Card Inventory" "no CARDS menu"
keys c; shown "Available Sets" "no set list"
keys Enter; shown "player 1 .* 1 " "no card list"
keys + +
shown "player 1 .*1.00 *3 " "the two + were not shown"
vlm_signal KILL || fail "vlm was not running"
[ "$(vlm_wait_end)" = exit=137 ] || fail "vlm did not end by the kill"
vlm_stop
faults=""
python3 "$LIB" state "$COLL" log | grep FAULT && faults="$faults; the files and log the kill left are not sound"
q=$(python3 "$LIB" quantity "$COLL" log 91BTOPP.DAT 1)
[ "$q" = 3 ] || faults="$faults; from the bytes of the files and log, card 1 holds $q, not the 3 committed"
"$VLMTOOL" export "$COLL" > "$WORK/export" 2>&1 || fail "export refused: $(cat "$WORK/export")"
tr -d "\r" < "$WORK/export" | grep -q '^91,BTOPP,Topps,1," A",player 1,,1.00,0.50,0.25,3,0,0$' ||
    faults="$faults; after the kill, export shows $(grep ',1," A"' "$WORK/export" | tr -d '\r') instead of quantity 3"
[ -z "$faults" ] || fail "${faults#; }"
echo "both committed changes survived the kill"
