#!/bin/sh
# Change Disk to a price directory in another folder than FABRV.DAT, whose
# index DIRINDEX.DAT is missing: the program offers to build it, and Index
# Disk adds the new abbreviation to FABRV.DAT (in its own folder) and
# indexes 200 sets. The real program is killed (SIGKILL) at random moments
# of this. After each kill, from the bytes of both folders (files, journals,
# logs): both are sound, an indexed set's abbreviation is in FABRV.DAT,
# and once the store
# has taken each folder its files hold what Python predicted.
set -u
VLM="$1"
VLMTOOL="$2"
ROUNDS="${3:-16}"
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
SOCK="$WORK/tmux.sock"
A="$WORK/home"
B="$WORK/prices"
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$WORK/vlm-index"
VLM="$WORK/vlm-index"
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac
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
k() { tmux -S "$SOCK" send-keys -t vlm "$@"; sleep 0.05; }
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        tmux -S "$SOCK" capture-pane -p -t vlm 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "round $round: the pane never showed: $1"
}
round=0
while [ $round -lt "$ROUNDS" ]; do
    round=$((round + 1))
    fixture
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$A' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLM' 2> '$WORK/err'; sleep 30"
    tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
    wait_for "Velmora V2"
    k Escape o; sleep 0.3; k c; wait_for "Path:"
    k -l "$B"; k Enter
    wait_for "Attemp"
    delay=$(( (round * 7) % 60 ))
    k y
    sleep "$(( delay / 1000 )).$(printf %03d $(( delay % 1000 )))"
    pkill -KILL -f "^$VLM\$"
    tmux -S "$SOCK" kill-server 2>/dev/null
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
echo "$ROUNDS kills during Index Disk held"
