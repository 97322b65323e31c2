#!/bin/sh
# The real program killed (SIGKILL) at random moments of split and make set
# on a set of 2,000 single cards: every split moves one complete set into
# its 2,000 singles and every make set moves them back, so the number of
# cards (singles plus 2,000 for each complete set) never changes. After each
# kill, vlmtool check must find nothing and the count must hold, read from
# the file's own bytes by Python, not by the store.
set -u
VLM="$1"
VLMTOOL="$2"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
SOCK="$WORK/tmux.sock"
COLL="$WORK/coll"
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$COLL"
# A name of its own, so that killing it touches no other test's program.
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$WORK/vlm-killed"
VLM="$WORK/vlm-killed"
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac

# The collection, written byte by byte: one maker, one set of 1991, a
# complete-set card "3A" holding 5 (Mint) and 2,000 singles of price code A.
python3 - "$COLL" <<'EOF'
import struct, sys
d = sys.argv[1]
def record_file(path, key_len, rec_len, records):
    head = struct.pack('<BBBBhii', 0, 1, key_len, 0, rec_len, len(records), len(records))
    body = b''.join(records)
    open(path, 'wb').write(head + (b'\0' * 18 + body if records else b''))
name = b'Topps'.ljust(25) + b'\0'
open_set = bytes([91]) + b'BTOPP' + name
record_file(d + '/FABRV.DAT', 5, 31, [b'BTOPP' + name])
record_file(d + '/DIRINDEX.DAT', 6, 32, [open_set])
def card(number, ctype, player, mint_qty):
    return (struct.pack('>H', number) + ctype + player.ljust(25).encode() + b'\0' + b' '
            + struct.pack('<fff', 1.0, 0.5, 0.25) + struct.pack('<hhh', mint_qty, 0, 0))
cards = [struct.pack('>H', 0) + b'\0\0' + open_set + b'\0' * 13, card(0, b'3A', 'set', 5)]
cards += [card(n, b' A', 'player %d' % n, 1) for n in range(1, 2001)]
record_file(d + '/91BTOPP.DAT', 4, 49, cards)
EOF

count() {  # the number of cards, from the file's bytes
    python3 - "$COLL/91BTOPP.DAT" <<'EOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
n = struct.unpack_from('<i', b, 6)[0]
total = 0
for i in range(1, n):
    r = b[32 + i * 49: 32 + (i + 1) * 49]
    number, q = struct.unpack_from('>H', r, 0)[0], struct.unpack_from('<h', r, 43)[0]
    total += q * 2000 if number == 0 and r[2:4] == b'3A' else q
print(total)
EOF
}

[ "$(count)" = 12000 ] || fail "the fixture holds $(count) cards"
seed=7
rounds=0
changed=0
while [ $rounds -lt 24 ]; do
    rounds=$((rounds + 1))
    rm -f "$WORK/exit"
    SOCK="$WORK/tmux$rounds.sock"  # a server of its own each round
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$COLL' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLM'; echo \"exit=\$?\" > '$WORK/exit'; sleep 30"
    tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
    i=0
    until tmux -S "$SOCK" capture-pane -p -t vlm 2>/dev/null | grep -q "Velmora V2"; do
        i=$((i + 1)); [ $i -gt 50 ] && fail "round $rounds: no main screen"; sleep 0.1
    done
    tmux -S "$SOCK" send-keys -t vlm Escape c; sleep 0.2
    tmux -S "$SOCK" send-keys -t vlm c; sleep 0.2
    tmux -S "$SOCK" send-keys -t vlm Enter; sleep 0.4
    tmux -S "$SOCK" capture-pane -p -t vlm | grep -q "player 1" || fail "round $rounds: the card list is not shown"
    # Splits and make sets, and the kill somewhere among them: after a split,
    # while it writes, or during the next make set.
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    k=$(( seed % 3 ))
    while [ $k -gt 0 ]; do
        tmux -S "$SOCK" send-keys -t vlm s b; sleep 0.05; k=$((k - 1))
    done
    tmux -S "$SOCK" send-keys -t vlm s
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    [ $(( seed % 2 )) = 0 ] && tmux -S "$SOCK" send-keys -t vlm b
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    sleep "0.0$(( seed % 40 ))"
    pkill -KILL -f "^$VLM\$" || fail "round $rounds: vlm not running"
    tmux -S "$SOCK" kill-server 2>/dev/null
    sleep 0.1
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1 || { cat "$WORK/check"; fail "round $rounds: vlmtool check found faults"; }
    total=$(count)
    [ "$total" = 12000 ] || fail "round $rounds: $total cards instead of 12000"
    mint=$(python3 -c "import struct;b=open('$COLL/91BTOPP.DAT','rb').read();print(struct.unpack_from('<h',b,32+49+43)[0])")
    [ "$mint" != 5 ] && changed=$((changed + 1))
done
# The kills fell at different points: some left a split standing.
echo "24 kills, $changed left a split or make set standing"
[ $changed -gt 0 ] || fail "no kill fell after a split: the test did not reach the card list"
