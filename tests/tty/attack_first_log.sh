#!/bin/sh
# A collection without VLMREDO.LOG (a first run, or a collection copied
# after the program ended): vlm makes the log, "+" is pressed twice on card
# 1 and the list shows quantity 3, so both changes are committed. The
# program is then killed (SIGKILL). The next program must see quantity 3:
# read by Python from the files and the log's bytes, and by vlmtool export.
set -u
VLM="$1"
VLMTOOL="$2"
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
SOCK="$WORK/tmux.sock"
COLL="$WORK/coll"
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$WORK/vlm-first"
VLM="$WORK/vlm-first"
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac
python3 "$LIB" make "$COLL" 50
[ -e "$COLL/VLMREDO.LOG" ] && fail "the fixture has a log"
tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
    "cd '$COLL' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLM' 2>/dev/null; sleep 30"
tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
wait_for() {  # until the pane shows text matching $1 (10 s at most)
    i=0
    while [ $i -lt 100 ]; do
        tmux -S "$SOCK" capture-pane -p -t vlm 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "the pane never showed: $1"
}
wait_for "Velmora V2"
tmux -S "$SOCK" send-keys -t vlm Escape c; sleep 0.3
tmux -S "$SOCK" send-keys -t vlm c; wait_for "Available Sets"
tmux -S "$SOCK" send-keys -t vlm Enter; wait_for "player 1 .* 1 "
tmux -S "$SOCK" send-keys -t vlm + +
wait_for "player 1 .*1.00 *3 "
pkill -KILL -f "^$VLM\$" || fail "vlm was not running"
tmux -S "$SOCK" kill-server 2>/dev/null
faults=""
python3 "$LIB" state "$COLL" log | grep FAULT && faults="$faults; the files and log the kill left are not sound"
q=$(python3 - "$HERE" "$COLL" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
print(struct.unpack_from('<h', a.effective(sys.argv[2])['91BTOPP.DAT'][1], 43)[0])
PY
)
[ "$q" = 3 ] || faults="$faults; from the bytes of the files and log, card 1 holds $q, not the 3 committed"
"$VLMTOOL" export "$COLL" > "$WORK/export" 2>&1 || fail "export refused: $(cat "$WORK/export")"
tr -d "\r" < "$WORK/export" | grep -q '^91,BTOPP,Topps,1," A",player 1,,1.00,0.50,0.25,3,0,0$' ||
    faults="$faults; after the kill, export shows $(grep ',1," A"' "$WORK/export" | tr -d '\r') instead of quantity 3"
[ -z "$faults" ] || fail "${faults#; }"
echo "both committed changes survived the kill"
