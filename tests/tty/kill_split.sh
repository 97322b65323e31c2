#!/bin/sh
# The real program killed (SIGKILL) at random moments of split and make set
# on a set of 2,000 single cards: every split moves one complete set into
# its 2,000 singles and every make set moves them back, so the number of
# cards (singles plus 2,000 for each complete set) never changes. After each
# kill, vlmtool check must find nothing and the count must hold, read from
# the file's own bytes by Python, not by the store.
#   kill_split.sh VLM VLMTOOL [G/N]: the G-th of N groups of the 24 rounds,
#   each group on a collection of its own that its rounds go on changing.
VLM="$1"
VLMTOOL="$2"
GROUP="${3:-1/1}"
ROUNDS=24
. "$(dirname "$0")/lib.sh"
need_tmux
VLMTOOL=$(absolute "$VLMTOOL")
COLL="$WORK/coll"

# The collection: one maker, one set of 1991, a complete-set card "3A"
# holding 5 (Mint) and 2,000 singles of price code A.
python3 "$LIB" make "$COLL" 2000 5
count() { python3 "$LIB" disk-count "$COLL"; }  # the number of cards, from the file's bytes

[ "$(count)" = 12000 ] || fail "the fixture holds $(count) cards"
seed=7
rounds=0
changed=0
ran=0
while [ $rounds -lt $ROUNDS ]; do
    rounds=$((rounds + 1))
    # Each round draws three numbers, whether it runs here or in another group.
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); k=$(( seed % 3 ))
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); last_b=$(( seed % 2 ))
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); pause=$(( seed % 40 ))
    in_group $rounds $ROUNDS || continue
    ran=$((ran + 1))
    vlm_start -d "$COLL" -e VLM_PRINTER=/dev/null
    keys Escape c; shown "Card Inventory" "round $rounds: no CARDS menu"
    keys c; shown "Available Sets" "round $rounds: no set list"
    keys Enter; shown "player 1" "round $rounds: the card list is not shown"
    # Splits and make sets, and the kill somewhere among them: after a split,
    # while it writes, or during the next make set.
    while [ $k -gt 0 ]; do
        keys s b; sleep 0.05; k=$((k - 1))
    done
    keys s
    [ $last_b = 0 ] && keys b
    sleep "0.0$pause"
    vlm_signal KILL || fail "round $rounds: vlm not running"
    [ "$(vlm_wait_end)" = exit=137 ] || fail "round $rounds: vlm did not end by the kill"
    vlm_stop
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1 || { cat "$WORK/check"; fail "round $rounds: vlmtool check found faults"; }
    total=$(count)
    [ "$total" = 12000 ] || fail "round $rounds: $total cards instead of 12000"
    [ "$(python3 "$LIB" quantity "$COLL" disk 91BTOPP.DAT 1)" != 5 ] && changed=$((changed + 1))
done
# The kills fell at different points: some left a split standing.
echo "$ran kills, $changed left a split or make set standing"
[ $changed -gt 0 ] || fail "no kill fell after a split: the test did not reach the card list"
