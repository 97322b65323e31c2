#!/bin/sh
# The real program killed (SIGKILL) at random moments of a run that changes
# files in every way the catalogue has: "+", "-", delete and add cards,
# split and make set, closing the card file (a checkpoint), delete a set,
# Index Disk and Quit, on three sets of 2,000 cards. After each kill the
# collection as the next program will see it is worked out by Python from
# the bytes of the files, their journals and VLMREDO.LOG; it must be sound
# (keys in order, every indexed set has its file), vlmtool check must find
# nothing, and once vlmtool has taken the folder (export) the files alone
# must hold exactly what Python predicted, with no log entry, journal or
# set-aside file left.
#   attack_vlm_kill.sh VLM VLMTOOL [G/N]: the G-th of N groups of the 30 rounds.
VLM="$1"
VLMTOOL="$2"
GROUP="${3:-1/1}"
ROUNDS=30
. "$(dirname "$0")/lib.sh"
need_tmux
VLMTOOL=$(absolute "$VLMTOOL")
COLL="$WORK/coll"

# Every round starts from the same collection, so the same keys do the same things.
# Its log is made beforehand (attack_first_log.sh covers a run that makes it).
python3 "$LIB" sets "$WORK/template" 91,92,93 2000
python3 "$LIB" log "$WORK/template" 0x55
# The keys come at a typist's pace, so that the kills, timed from the main
# screen, fall all over the run; a lone Escape waits out the program's ESCDELAY.
k() { keys "$@"; sleep 0.04; }
round=0
while [ $round -lt $ROUNDS ]; do
    round=$((round + 1))
    in_group $round $ROUNDS || continue
    rm -rf "$COLL"; cp -a "$WORK/template" "$COLL"
    "$VLMTOOL" export "$COLL" > /dev/null 2>&1 && [ -f "$COLL/VLMREDO.LOG" ] || fail "vlmtool did not take the log"
    vlm_start -d "$COLL" -e VLM_PRINTER=/dev/null
    delay=$(( (round * 1237 + 150) % 3400 ))  # spread over the whole run
    (
        sleep_ms $delay
        vlm_signal KILL
    ) &
    killer=$!
    # The run: into the last set's cards; +, +, -; delete a card; add two;
    # split and make set; back to the sets (the card file is closed);
    # delete the highlighted set on odd rounds; Index Disk; Quit.
    # (Each wait ends at once when the kill came first.)
    k Escape c; k c; wait_for "Available Sets"; k Enter; wait_for "player 1"
    k Down; k +; k +; k -; k Down; k d; k y; k a; k F10; k F10; esc
    k Up; k Up; k Up; k Up; k Down; k s; k b; k s
    esc
    [ $((round % 2)) = 1 ] && { k d; k y; }
    esc; k Escape c; k i; sleep 0.3; k Escape o; k q
    wait $killer
    [ "$(vlm_wait_end)" = exit=none ] && fail "round $round: vlm still runs after the kill"
    vlm_stop
    python3 "$LIB" state "$COLL" log > "$WORK/predicted" 2>&1 || fail "round $round (kill at $delay ms): $(tail -1 "$WORK/predicted")"
    grep FAULT "$WORK/predicted" && fail "round $round (kill at $delay ms): the collection the next program sees is not sound"
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1 || { cat "$WORK/check"; fail "round $round (kill at $delay ms): vlmtool check found faults"; }
    "$VLMTOOL" export "$COLL" > /dev/null 2> "$WORK/export.err" || { cat "$WORK/export.err"; fail "round $round (kill at $delay ms): export refused"; }
    python3 "$LIB" state "$COLL" disk > "$WORK/disk" 2>&1
    cmp -s "$WORK/predicted" "$WORK/disk" || { diff "$WORK/predicted" "$WORK/disk"; fail "round $round (kill at $delay ms): after vlmtool took the folder the files differ from the prediction"; }
    [ "$(python3 "$LIB" entries "$COLL")" = 0 ] || fail "round $round: the log keeps entries after export"
    ls "$COLL" | grep -q 'stale\|journal\|-new' && { ls "$COLL"; cat "$WORK/export.err"; fail "round $round (kill at $delay ms): a file was left or set aside"; }
done
echo "rounds $GROUP of $ROUNDS: the kills of vlm held"
