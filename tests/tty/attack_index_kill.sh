#!/bin/sh
# Change Disk to a price directory in another folder than FABRV.DAT, whose
# index DIRINDEX.DAT is missing: the program offers to build it, and Index
# Disk adds the new abbreviation to FABRV.DAT (in its own folder) and
# indexes 200 sets. The real program is killed (SIGKILL) at random moments
# of this. After each kill, from the bytes of both folders (files, journals,
# logs): both are sound, an indexed set's abbreviation is in FABRV.DAT,
# and once the store
# has taken each folder its files hold what Python predicted.
#   attack_index_kill.sh VLM VLMTOOL [G/N]: the G-th of N groups of the 16 rounds.
VLM="$1"
VLMTOOL="$2"
GROUP="${3:-1/1}"
ROUNDS=16
. "$(dirname "$0")/lib.sh"
need_tmux
VLMTOOL=$(absolute "$VLMTOOL")
A="$WORK/home"
B="$WORK/prices"
make_fixture() {
    python3 - "$HERE" "$1" "$2" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
home, prices = sys.argv[2], sys.argv[3]
a.make_sets(prices, list(range(0, 200)), 100)
os.remove(prices + '/DIRINDEX.DAT')
os.remove(prices + '/FABRV.DAT')
os.makedirs(home)
a.record_file(home + '/FABRV.DAT', 5, 31, [b'BFLEE' + b'Fleer'.ljust(25) + b'\0'])
# Each folder has the empty log a clean end of the program leaves.
for d in (home, prices):
    open(d + '/VLMREDO.LOG', 'wb').write(a.log_header(b'\x33' * 8))
PY
}
make_fixture "$WORK/home.orig" "$WORK/prices.orig"
fixture() {
    rm -rf "$A" "$B"
    cp -a "$WORK/home.orig" "$A"
    cp -a "$WORK/prices.orig" "$B"
}
k() { keys "$@"; sleep 0.05; }
round=0
while [ $round -lt $ROUNDS ]; do
    round=$((round + 1))
    in_group $round $ROUNDS || continue
    fixture
    vlm_start -d "$A" -e VLM_PRINTER=/dev/null
    k Escape o; shown "Change Disk" "round $round: no OPTIONS menu"
    k c; shown "Path:" "round $round: no path asked for"
    k -l "$B"; k Enter
    shown "Attemp" "round $round: no offer to build the index"
    delay=$(( (round * 7) % 60 ))
    k y
    sleep_ms $delay
    vlm_signal KILL
    [ "$(vlm_wait_end)" = exit=none ] && fail "round $round: vlm still runs after the kill"
    vlm_stop
    python3 "$LIB" state "$A" log > "$WORK/predA" 2>&1 || fail "round $round (kill at $delay ms): $(tail -1 "$WORK/predA")"
    python3 "$LIB" state "$B" log > "$WORK/predB" 2>&1 || fail "round $round (kill at $delay ms): $(tail -1 "$WORK/predB")"
    grep FAULT "$WORK/predA" "$WORK/predB" && fail "round $round (kill at $delay ms): not sound"
    # An indexed set's abbreviation is in FABRV.DAT: the abbreviations go first.
    if grep -q '^DIRINDEX.DAT [1-9]' "$WORK/predB"; then
        grep -q '^FABRV.DAT 2 ' "$WORK/predA" || fail "round $round (kill at $delay ms): sets indexed, their abbreviation not in FABRV.DAT"
    fi
    # The store takes each folder (and replays its log) when a file of it is opened.
    ( cd "$A" && "$VLMTOOL" import-prices /dev/null "$A" > /dev/null 2>&1 )
    [ -f "$B/DIRINDEX.DAT" ] && "$VLMTOOL" export "$B" > /dev/null 2>&1
    python3 "$LIB" state "$B" disk > "$WORK/diskB" 2>&1
    if [ -f "$B/DIRINDEX.DAT" ]; then
        cmp -s "$WORK/predB" "$WORK/diskB" || { diff "$WORK/predB" "$WORK/diskB"; fail "round $round (kill at $delay ms): the price directory differs from the prediction once taken"; }
    fi
    ls "$A" "$B" | grep -q 'stale\|journal\|-new' && { ls "$A" "$B"; fail "round $round (kill at $delay ms): a file was left or set aside"; }
done
echo "rounds $GROUP of $ROUNDS: the kills during Index Disk held"
