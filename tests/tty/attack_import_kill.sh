#!/bin/sh
# vlmtool import-prices killed (SIGKILL) at random moments over a set of
# 3,000 cards (more commits than one log of 8 MiB holds, so checkpoints fall
# inside the run as well as at its end). After each kill: the collection as
# the next program sees it, read by Python from the files and the log's
# bytes, holds every card once with its quantity, and each price is one that
# some run wrote; vlmtool check finds nothing; export (which takes the
# folder and so replays the log) shows exactly the prices Python predicted,
# and the price history holds each changed price with its old one;
# afterwards the files alone hold them and the log has no entry.
#   attack_import_kill.sh VLMTOOL [G/N]: the G-th of N groups of the 20
#   rounds, each group on a collection of its own that its rounds go on changing.
VLMTOOL="$1"
GROUP="${2:-1/1}"
ROUNDS=20
. "$(dirname "$0")/lib.sh"
VLMTOOL=$(absolute "$VLMTOOL")
COLL="$WORK/coll"
python3 "$LIB" make "$COLL" 3000
ln -s "$VLMTOOL" "$WORK/vlmtool-killed"

state() {  # prices per card as the next program sees them: "number price" lines
    python3 - "$LIB" "$COLL" "$1" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1].rsplit('/', 1)[0])
import attack_lib as a
d, mode = sys.argv[2], sys.argv[3]
if mode == 'disk':
    recs = a.records(open(d + '/91BTOPP.DAT', 'rb').read())[1]
else:
    recs = a.effective(d)['91BTOPP.DAT']
if len(recs) != 3001:
    sys.exit('%d records instead of 3001' % len(recs))
for i, r in enumerate(recs[1:], 1):
    n = struct.unpack_from('>H', r, 0)[0]
    q = struct.unpack_from('<hhh', r, 43)
    if n != i or q != (1, 0, 0):
        sys.exit('record %d: card %d quantities %s' % (i, n, q))
    print(n, '%.2f' % struct.unpack_from('<f', r, 31)[0])
PY
}

seed=11
round=0
logged=0
landed=0
# A group whose kills all fell after the import ended (a fast build) runs
# up to 8 more rounds with kills within its first 10 ms, until one lands.
while [ $round -lt $ROUNDS ] || { [ $landed = 0 ] && [ $round -lt $((ROUNDS + 8)) ]; }; do
    round=$((round + 1))
    # Each round draws its number, whether it runs here or in another group.
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    [ $round -gt $ROUNDS ] || in_group $round $ROUNDS || continue
    python3 -c "
print('year,abbreviation,number,type,price_mint')
for n in range(1, 3001): print('91,BTOPP,%d,\" A\",%d.00' % (n, n * 30 + $round))" > "$WORK/prices.csv"
    "$WORK/vlmtool-killed" import-prices "$WORK/prices.csv" "$COLL" > /dev/null 2>&1 &
    pid=$!
    # The import of 3,000 prices is one transaction and takes some tens of
    # milliseconds: the kills fall within its first 60 ms.
    if [ $round -gt $ROUNDS ]; then sleep "0.00$(( seed % 10 ))"; else sleep "0.0$(( seed % 6 ))$(( seed / 7 % 10 ))"; fi
    kill -KILL $pid 2>/dev/null && landed=$((landed + 1))
    wait $pid 2>/dev/null
    [ "$(python3 "$LIB" entries "$COLL")" != 0 ] && logged=$((logged + 1))
    state log > "$WORK/predicted" || fail "round $round: the files and log hold $(state log 2>&1 | tail -1)"
    # Every price is one written by a run so far (n*30 + 1..round, under the 99,999.99 a price may be) or the
    # first one, and all of them by the same run: one import is one transaction.
    python3 - "$WORK/predicted" $round <<'PY' || fail "round $round: prices of more than one run, or a price nobody wrote"
import sys
rnd = int(sys.argv[2])
runs = set()
for line in open(sys.argv[1]):
    n, p = line.split()
    n, p = int(n), float(p)
    k = [k for k in range(1, rnd + 1) if abs(p - (n * 30 + k)) < 0.01]
    if p != 1.0 and not k:
        sys.exit('card %d price %s' % (n, p))
    runs.add(k[0] if k else 0)
if len(runs) != 1:
    sys.exit('prices of runs %s' % sorted(runs))
PY
    # The price history as the next program sees it goes with the prices:
    # a changed card has its "before" entry of 1.00 and today's entry of its
    # price; an unchanged one has none.
    python3 - "$LIB" "$COLL" "$WORK/predicted" <<'PY' || fail "round $round: a price without its history, or a history without its price"
import struct, sys
sys.path.insert(0, sys.argv[1].rsplit('/', 1)[0])
import attack_lib as a
hist = {}
for r in a.effective(sys.argv[2]).get('PRICEHIS.HIS', []):
    n, kind, mint = struct.unpack_from('>H', r, 10)[0], r[14], struct.unpack_from('<f', r, 15)[0]
    hist.setdefault(n, []).append((kind, round(mint, 2)))
for line in open(sys.argv[3]):
    n, p = line.split()
    n, p = int(n), float(p)
    want = [] if p == 1.0 else sorted([(0, 1.0), (1, p)])
    if sorted(hist.get(n, [])) != want:
        sys.exit('card %d price %.2f history %s' % (n, p, hist.get(n)))
PY
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1 || { cat "$WORK/check"; fail "round $round: vlmtool check found faults"; }
    "$VLMTOOL" export "$COLL" > "$WORK/export" 2> "$WORK/export.err" || { cat "$WORK/export.err"; fail "round $round: export refused"; }
    [ -s "$WORK/export.err" ] && { cat "$WORK/export.err"; fail "round $round: export gave a message"; }
    awk -F, 'NR > 1 { printf "%d %s\n", $4, $8 }' "$WORK/export" > "$WORK/exported"
    cmp -s "$WORK/predicted" "$WORK/exported" || { diff "$WORK/predicted" "$WORK/exported" | head; fail "round $round: export differs from the files and log"; }
    state disk > "$WORK/disk" || fail "round $round: after export the file holds $(state disk 2>&1 | tail -1)"
    cmp -s "$WORK/predicted" "$WORK/disk" || fail "round $round: after export the file is not up to date"
    [ "$(python3 "$LIB" entries "$COLL")" = 0 ] || fail "round $round: the log keeps entries after export"
    # value opens the history too, which removes a journal its kill left.
    "$VLMTOOL" value "$COLL" > /dev/null 2>&1 || fail "round $round: value refused"
    ls "$COLL" | grep -q 'stale\|journal' && { ls "$COLL"; fail "round $round: a log or journal was left or set aside"; }
done
echo "rounds $GROUP of $ROUNDS: the kills of import-prices held, $landed while it ran, $logged left entries in the log"
[ $landed -gt 0 ] || fail "no kill fell while import-prices ran"
