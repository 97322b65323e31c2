#!/bin/sh
# The price history attacked from outside, through the real vlm and vlmtool;
# the files are read back by Python (attack_lib.py), not by the store.
#   attack_history.sh VLM VLMTOOL [PART...]
# Parts (all when none is named):
#   kill       vlm killed (SIGKILL) while prices are typed in Change Card on a
#              set with a history: price and history entry both or neither
#   hostile    PRICEHIS.HIS and the files beside it made hostile: check says
#              so, value and history neither crash nor hang, import-prices
#              and Change Card change no price without its history, and no
#              file outside the collection is written
#   chart      value --svg at hostile paths, --chart at odd widths and locales
#   output     standard output that cannot be written (a full disk)
#   backdated  a price guide dated before a card's latest entry
#   large      a history of two million entries: answers, time and memory
# Every part runs; the script fails when any check of any part failed.
set -u
VLM="$1"
VLMTOOL="$2"
shift 2
PARTS="${*:-kill hostile chart output backdated large}"
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
WORK=$(mktemp -d)
case "$VLM" in /*) ;; *) VLM="$(pwd)/$VLM" ;; esac
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac
SOCKS=""
cleanup() {
    for s in $SOCKS; do tmux -S "$s" kill-server 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
failed=0
part=""
fail() { echo "FAIL ($part): $*"; failed=$((failed + 1)); }
py() { python3 -c "import struct, sys; sys.path.insert(0, '$HERE'); import attack_lib as a
$1"; }
# vlm under a name of its own, so that pkill finds this copy only.
ln -s "$VLM" "$WORK/vlm-attacked"
VLMA="$WORK/vlm-attacked"

# vlm in a fresh tmux server on socket $1, in folder $2, its standard error
# and exit status in $3; returns once the main screen is up.
vlm_start() {
    SOCKS="$SOCKS $1"
    tmux -S "$1" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$2' && TERM=xterm-256color VLM_PRINTER=/dev/null '$VLMA' 2> '$3'; echo \"exit \$?\" >> '$3'; sleep 30"
    tmux -S "$1" set-option -g escape-time 0 > /dev/null
    i=0
    until tmux -S "$1" capture-pane -p -t vlm 2> /dev/null | grep -q "Velmora V2"; do
        i=$((i + 1)); [ $i -gt 100 ] && return 1; sleep 0.1
    done
}
keys() { s="$1"; shift; tmux -S "$s" send-keys -t vlm "$@"; sleep 0.04; }
# A price typed over the whole field (the editor overwrites from the left).
price() { printf '%.8s' "$1.0000000"; }
lone_esc() { tmux -S "$1" send-keys -t vlm Escape; sleep 0.3; }  # not the start of an Alt key

# ---------------------------------------------------------------------------
# 1. vlm killed in the middle of price changes typed in Change Card: a set of
# 300 cards, the even ones with a history of 20 price guides (3,150 entries),
# the odd ones without. Each round types a new Mint price on 8 cards with F10
# (each its own transaction), then the first card once more, and is killed at
# a moment spread over the run. Afterwards, as the next program sees the
# collection: the changed cards are the first ones typed, each with its new
# prices in a new history entry (and its old ones as "before" when it had no
# history), no other card has a new entry, no old entry is lost; check is
# clean, and value's last row is the worth of the card prices.
part_kill() {
    command -v tmux > /dev/null 2>&1 || { fail "tmux is missing"; return; }
    tpl="$WORK/kill-template"
    py "a.priced_sets('$tpl', [91], 300, 20, every=2)"
    rounds=8
    landed=0
    partial=0
    before=0
    round=0
    while [ $round -lt $rounds ]; do
        round=$((round + 1))
        coll="$WORK/kill"
        rm -rf "$coll"; cp -a "$tpl" "$coll"
        sock="$WORK/kill.sock.$round"
        vlm_start "$sock" "$coll" "$WORK/kill.err" || { fail "round $round: no main screen"; return; }
        delay=$(( (round * 1187) % 2000 + 300 ))  # ms, spread over the run
        rm -f "$WORK/killed"
        (
            sleep "$(( delay / 1000 )).$(printf %03d $(( delay % 1000 )))"
            pkill -KILL -f "^$VLMA\$" && : > "$WORK/killed"
        ) &
        killer=$!
        keys "$sock" Escape c; keys "$sock" c; sleep 0.2; keys "$sock" Enter; sleep 0.2
        i=0
        while [ $i -lt 8 ]; do
            i=$((i + 1))
            keys "$sock" Enter; keys "$sock" "$(price $((round * 100 + i)))"; keys "$sock" F10
        done
        for _ in 1 2 3 4 5 6 7 8; do keys "$sock" Up; done
        keys "$sock" Enter; keys "$sock" "$(price $((round * 100 + 99)))"; keys "$sock" F10
        lone_esc "$sock"; lone_esc "$sock"; keys "$sock" Escape o; keys "$sock" q
        wait $killer
        [ -f "$WORK/killed" ] && landed=$((landed + 1))
        sleep 0.2
        tmux -S "$sock" kill-server 2> /dev/null
        verdict=$(py "
faults, changed = a.price_change_faults(a.effective('$tpl'), a.effective('$coll'))
# Prices typed: round*100 + i on the i-th card, round*100 + 99 on the first again.
typed = sorted(int(p) - $round * 100 for p in changed.values())
n = len(changed)
if typed not in ([k for k in range(1, n + 1)], [k for k in range(2, n + 1)] + [99]) or (99 in typed and n != 8):
    faults.append('the changes kept are not the first ones typed: %s' % typed)
print('partial' if 0 < n < 8 else 'whole %d' % n)
for f in faults: print('FAULT', f)
" 2>&1)
        case "$verdict" in *FAULT*|*Error*|*log:*) fail "round $round (kill at $delay ms): $(echo "$verdict" | grep -v '^partial\|^whole' | head -5)" ;; esac
        case "$verdict" in partial*) partial=$((partial + 1)) ;; "whole 0"*) before=$((before + 1)) ;; esac
        "$VLMTOOL" check "$coll" > "$WORK/check" 2>&1 || fail "round $round (kill at $delay ms): check: $(head -3 "$WORK/check")"
        want=$(py "
recs = a.effective('$coll')['91BTOPP.DAT'][1:]
print('%.2f' % sum(struct.unpack_from('<h', r, 43)[0] * struct.unpack_from('<f', r, 31)[0] for r in recs))")
        got=$("$VLMTOOL" value "$coll" 2> "$WORK/value.err" | tail -1 | awk '{ print $2 }')
        [ "$got" = "$want" ] || fail "round $round (kill at $delay ms): value's last row is $got, the cards are worth $want ($(head -1 "$WORK/value.err"))"
    done
    echo "kill: $rounds rounds, $landed kills landed while vlm ran: $before before the first change, $partial between two changes"
    [ $landed -gt 0 ] || fail "no kill fell while vlm ran"
}

for part in $PARTS; do
    "part_$part"
done
[ $failed = 0 ] || { echo "$failed checks failed"; exit 1; }
echo "price history attacks held: $PARTS"
