#!/bin/sh
# The card file's checkpoint fails (a directory stands at its journal's
# name when the card list is left): "+" twice on card 1, the directory is
# made, Esc, Esc, Quit. A clean end (exit 0, no message) promises that the
# files alone hold the whole collection; so either the program says that
# they do not, or 91BTOPP.DAT holds quantity 3 for card 1, read by Python.
set -u
VLM="$1"
case "$VLM" in /*) ;; *) VLM="$(pwd)/$VLM" ;; esac
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
# A name of its own, so that no other test's signal reaches this program.
ln -s "$VLM" "$WORK/vlm-quiet"
VLM="$WORK/vlm-quiet"
SOCK="$WORK/tmux.sock"
COLL="$WORK/coll"
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
python3 "$LIB" make "$COLL" 50
python3 - "$HERE" "$COLL" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
open(sys.argv[2] + '/VLMREDO.LOG', 'wb').write(a.log_header(b'\x44' * 8))
PY
tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
    "cd '$COLL' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLM' 2> '$WORK/err'; echo \$? > '$WORK/exit'; sleep 30"
tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
wait_for() {
    i=0
    while [ $i -lt 300 ]; do  # 30 s: the machine may be busy with other tests
        tmux -S "$SOCK" capture-pane -p -t vlm 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "the pane never showed: $1"
}
wait_for "Velmora V2"
tmux -S "$SOCK" send-keys -t vlm Escape c; sleep 0.3
tmux -S "$SOCK" send-keys -t vlm c; wait_for "Available Sets"
tmux -S "$SOCK" send-keys -t vlm Enter; wait_for "player 1 .* 1 "
tmux -S "$SOCK" send-keys -t vlm + +; wait_for "player 1 .*1.00 *3 "
mkdir "$COLL/91BTOPP.DAT-journal"
tmux -S "$SOCK" send-keys -t vlm Escape; wait_for "Available Sets"
sleep 0.3
tmux -S "$SOCK" send-keys -t vlm Escape; sleep 0.3
tmux -S "$SOCK" send-keys -t vlm Escape o; sleep 0.3
tmux -S "$SOCK" send-keys -t vlm q
i=0
while [ ! -s "$WORK/exit" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$WORK/exit" ] || fail "vlm did not end after Quit"
code=$(cat "$WORK/exit")
q=$(python3 -c "
import struct, sys
sys.path.insert(0, '$HERE')
import attack_lib as a
print(struct.unpack_from('<h', a.records(open('$COLL/91BTOPP.DAT', 'rb').read())[1][1], 43)[0])")
if [ "$code" = 0 ] && [ ! -s "$WORK/err" ] && [ "$q" != 3 ]; then
    fail "exit 0 and no message, yet 91BTOPP.DAT holds $q for card 1 (3 committed): the checkpoint failed without a word"
fi
echo "exit $code, card 1 on disk $q, message: $(head -1 "$WORK/err")"
