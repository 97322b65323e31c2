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
set -u
VLM="$1"
VLMTOOL="$2"
ROUNDS="${3:-30}"
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
SOCK="$WORK/tmux.sock"
COLL="$WORK/coll"
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$WORK/vlm-attacked"
VLM="$WORK/vlm-attacked"
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac

k() { tmux -S "$SOCK" send-keys -t vlm "$@"; sleep 0.04; }
esc() { tmux -S "$SOCK" send-keys -t vlm Escape; sleep 0.3; }  # a lone Escape, not the start of an Alt key
round=0
while [ $round -lt "$ROUNDS" ]; do
    round=$((round + 1))
    # Every round starts from the same collection, so the same keys do the same things.
    # Its log is made beforehand (attack_first_log.sh covers a run that makes it).
    rm -rf "$COLL"; python3 "$LIB" sets "$COLL" 91,92,93 2000
    python3 -c "
import sys; sys.path.insert(0, '$HERE'); import attack_lib as a
open('$COLL/VLMREDO.LOG', 'wb').write(a.log_header(b'\x55' * 8))"
    "$VLMTOOL" export "$COLL" > /dev/null 2>&1 && [ -f "$COLL/VLMREDO.LOG" ] || fail "vlmtool did not take the log"
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$COLL' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLM' 2> '$WORK/err'; sleep 30"
    tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
    i=0
    until tmux -S "$SOCK" capture-pane -p -t vlm 2>/dev/null | grep -q "Velmora V2"; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "round $round: no main screen"; sleep 0.1
    done
    delay=$(( (round * 1237 + 150) % 3400 ))  # spread over the whole run
    (
        sleep "$(( delay / 1000 )).$(printf %03d $(( delay % 1000 )))"
        pkill -KILL -f "^$VLM\$"
    ) &
    killer=$!
    # The run: into the last set's cards; +, +, -; delete a card; add two;
    # split and make set; back to the sets (the card file is closed);
    # delete the highlighted set on odd rounds; Index Disk; Quit.
    k Escape c; k c; sleep 0.2; k Enter; sleep 0.2
    k Down; k +; k +; k -; k Down; k d; k y; k a; k F10; k F10; esc
    k Up; k Up; k Up; k Up; k Down; k s; k b; k s
    esc
    [ $((round % 2)) = 1 ] && { k d; k y; }
    esc; k Escape c; k i; sleep 0.3; k Escape o; k q
    wait $killer
    sleep 0.2
    tmux -S "$SOCK" kill-server 2>/dev/null
    python3 "$LIB" state "$COLL" log > "$WORK/predicted" 2>&1 || fail "round $round (kill at $delay ms): $(tail -1 "$WORK/predicted")"
    grep FAULT "$WORK/predicted" && fail "round $round (kill at $delay ms): the collection the next program sees is not sound"
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1 || { cat "$WORK/check"; fail "round $round (kill at $delay ms): vlmtool check found faults"; }
    "$VLMTOOL" export "$COLL" > /dev/null 2> "$WORK/export.err" || { cat "$WORK/export.err"; fail "round $round (kill at $delay ms): export refused"; }
    python3 "$LIB" state "$COLL" disk > "$WORK/disk" 2>&1
    cmp -s "$WORK/predicted" "$WORK/disk" || { diff "$WORK/predicted" "$WORK/disk"; fail "round $round (kill at $delay ms): after vlmtool took the folder the files differ from the prediction"; }
    [ "$(python3 "$LIB" entries "$COLL")" = 0 ] || fail "round $round: the log keeps entries after export"
    ls "$COLL" | grep -q 'stale\|journal\|-new' && { ls "$COLL"; cat "$WORK/export.err"; fail "round $round (kill at $delay ms): a file was left or set aside"; }
done
echo "$ROUNDS kills of vlm held"
