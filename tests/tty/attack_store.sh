#!/bin/sh
# Hostile files and disks around a collection, driven through the real
# vlmtool; the files are read back by Python (attack_lib.py), not by the
# store. One case per run: attack_store.sh CASE VLMTOOL. Exit 77: the case
# needs what this machine does not give (mount, a second user).
CASE="$1"
VLMTOOL="$2"
PART="$CASE"
. "$(dirname "$0")/lib.sh"
VLMTOOL=$(absolute "$VLMTOOL")
COLL="$WORK/coll"
MNT=""
at_exit '[ -n "$MNT" ] && umount "$MNT" 2>/dev/null'
prices() {  # a CSV that sets card n's Mint price to n + 1
    python3 -c "
print('year,abbreviation,number,type,price_mint')
for n in range(1, 201): print('91,BTOPP,%d,\" A\",%d.00' % (n, n + 1))" > "$WORK/prices.csv"
}
# A log holding one committed insert of card 201 (quantity 7), which the
# file on disk does not have yet: what a kill right after the commit leaves.
pending_insert() {
    python3 - "$HERE" "$1" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
d = sys.argv[2]
base = open(d + '/91BTOPP.DAT', 'rb').read()
rl, recs = a.records(base)
ctr = struct.unpack_from('<i', base, 10)[0]
p = a.changes_payload([('91BTOPP.DAT', base, 49, len(recs) + 1, ctr + 1,
                        [(1, len(recs), a.card(201, b' A', 'player 201', 7))])])
salt = b'\x5a' * 8
open(d + '/VLMREDO.LOG', 'wb').write(a.log_header(salt) + a.entry(salt, 1, 1, p))
PY
}
python3 "$LIB" make "$COLL" 200
prices

case "$CASE" in
hardlink_log)
    # VLMREDO.LOG is a second name of a file outside the collection: the
    # store must not write into that file (the format sets a link aside).
    mkdir "$WORK/outside"
    python3 -c "open('$WORK/outside/letter.txt', 'wb').write(b'my own words\n' * 1000)"
    cp "$WORK/outside/letter.txt" "$WORK/letter.orig"
    ln "$WORK/outside/letter.txt" "$COLL/VLMREDO.LOG"
    "$VLMTOOL" import-prices "$WORK/prices.csv" "$COLL" > /dev/null 2>&1
    cmp -s "$WORK/outside/letter.txt" "$WORK/letter.orig" ||
        fail "a file outside the collection, linked as VLMREDO.LOG, was overwritten: $(wc -c < "$WORK/outside/letter.txt") bytes, was $(wc -c < "$WORK/letter.orig")"
    ;;
fifo_log)
    # A FIFO at VLMREDO.LOG is not a log: it is set aside (as vlmtool check
    # says it will be), which is said and makes the exit status 1, and the
    # collection works.
    mkfifo "$COLL/VLMREDO.LOG"
    "$VLMTOOL" import-prices "$WORK/prices.csv" "$COLL" > "$WORK/out" 2> "$WORK/err"
    rc=$?
    [ $rc = 1 ] || fail "import-prices exit $rc: $(head -1 "$WORK/err")"
    grep -q 'VLMREDO.LOG was set aside as .*VLMREDO.LOG.stale-1: it is not a log file' "$WORK/err" \
        || fail "the FIFO was set aside without a word: $(cat "$WORK/err")"
    grep -q '^200 cards changed' "$WORK/out" || fail "not every price was set: $(tail -1 "$WORK/out")"
    [ -p "$COLL/VLMREDO.LOG" ] && fail "the FIFO is still VLMREDO.LOG"
    ;;
stale_log_message)
    # A log that does not match its files is set aside "with a message":
    # the command that set it aside says so.
    pending_insert "$COLL"
    python3 -c "
f = open('$COLL/91BTOPP.DAT', 'r+b'); f.seek(9000); f.write(b'X')"
    "$VLMTOOL" export "$COLL" > /dev/null 2> "$WORK/err"
    ls "$COLL" | grep -q 'VLMREDO.LOG.stale-1' || fail "the log was not set aside"
    grep -q 'stale' "$WORK/err" || fail "the log (with a committed card) was set aside without a word"
    ;;
stale_journal_message)
    # A sound journal that does not belong to its file is set aside with a message.
    python3 - "$HERE" "$COLL" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
d = sys.argv[2]
data = open(d + '/91BTOPP.DAT', 'rb').read()
payload = struct.pack('<QQ', 0, 4096) + data[:4096]
head = b'VLMJRNL2' + struct.pack('<QIIQQQQ', len(data), 1, 0, len(payload), 12345, len(data) + 1, 1)
open(d + '/91BTOPP.DAT-journal', 'wb').write(head + struct.pack('<Q', a.h64(payload, a.h64(head))) + payload)
PY
    "$VLMTOOL" import-prices "$WORK/prices.csv" "$COLL" > /dev/null 2> "$WORK/err"
    ls "$COLL" | grep -q '91BTOPP.DAT-journal.stale-1' || fail "the journal was not set aside"
    grep -q 'stale' "$WORK/err" || fail "the journal was set aside without a word"
    ;;
check_journal_verdict)
    # vlmtool check says what the next open does with a planted journal:
    # a link is set aside (not "removed"), a FIFO is removed (not "set aside"),
    # and a journal it calls a fault is not also "harmless".
    ln -s /etc/hostname "$COLL/91BTOPP.DAT-journal"
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1
    "$VLMTOOL" export "$COLL" > /dev/null 2>&1
    if ls "$COLL" | grep -q 'journal.stale'; then
        grep -q 'removes the journal' "$WORK/check" && fail "check said the link would be removed; the open set it aside: $(cat "$WORK/check")"
    fi
    rm -f "$COLL"/91BTOPP.DAT-journal*
    mkfifo "$COLL/91BTOPP.DAT-journal"
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1
    "$VLMTOOL" export "$COLL" > /dev/null 2>&1
    if ! ls "$COLL" | grep -q 'journal.stale'; then
        grep -q 'sets it aside' "$WORK/check" && fail "check said the FIFO would be set aside; the open removed it: $(cat "$WORK/check")"
    fi
    ;;
readonly_log)
    # A log with a committed card that this user cannot write, in a folder
    # that cannot be written: export must not show the collection without
    # that card as if nothing were missing.
    command -v su > /dev/null && [ "$(id -u)" = 0 ] || exit 77
    pending_insert "$COLL"
    chmod 666 "$COLL"/*.DAT; chmod 644 "$COLL/VLMREDO.LOG"; chmod 755 "$WORK"; chmod 555 "$COLL"
    su nobody -s /bin/sh -c "'$VLMTOOL' export '$COLL'" > "$WORK/export" 2> "$WORK/err" < /dev/null
    rc=$?
    if [ $rc = 0 ] && [ ! -s "$WORK/err" ]; then
        grep -q ',201,' "$WORK/export" || fail "export left out card 201, committed in the log, with exit 0 and no message"
    fi
    ;;
small_disk)
    # A disk with 580 KiB free and a collection of 10 KiB: one price change
    # needs one 4 KiB log entry, and it must be made (the log grows in 1 MiB
    # steps where there is room); whatever happens, the log keeps no more of
    # the disk than its header and that one entry's sector once the program ends.
    [ "$(id -u)" = 0 ] || exit 77
    MNT="$WORK/disk"
    mkdir "$MNT"
    mount -t tmpfs -o size=600k tmpfs "$MNT" 2>/dev/null || { MNT=""; exit 77; }
    python3 "$LIB" make "$MNT/c" 200
    python3 -c "
print('year,abbreviation,number,type,price_mint')
print('91,BTOPP,5,\" A\",9.00')" > "$WORK/one.csv"
    "$VLMTOOL" import-prices "$WORK/one.csv" "$MNT/c" > "$WORK/out" 2> "$WORK/err"
    rc=$?
    size=$(wc -c < "$MNT/c/VLMREDO.LOG")
    [ "$size" -le 8192 ] || fail "the log holds $size bytes of the disk after the program ended (exit $rc: $(head -1 "$WORK/err"))"
    [ $rc = 0 ] || fail "one price change refused on a disk with 580 KiB free: $(head -1 "$WORK/err")"
    ;;
huge_log_entry)
    # A log of 5 GiB that is almost all hole, whose first entry claims a
    # payload of 4 GiB: the store must not end by running out of memory
    # (here 1 GB of address space) on a log it cannot use.
    pending_insert "$COLL"
    python3 - "$COLL/VLMREDO.LOG" <<'PY' || exit 77
import os, struct, sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
struct.pack_into('<I', b, 4096 + 28, 0xFFFFFFF0)
open(p, 'wb').write(b)
os.truncate(p, 5 << 30)
PY
    # (AddressSanitizer needs its own address space: no limit under it.)
    if [ -n "${ASAN_OPTIONS:-}" ]; then limit=unlimited; else limit=1000000; fi
    ( ulimit -v $limit; exec "$VLMTOOL" export "$COLL" ) > "$WORK/export" 2> "$WORK/err"
    rc=$?
    [ $rc -lt 128 ] || fail "export ended by signal $((rc - 128)): $(tail -1 "$WORK/err")"
    grep -q 'bad_alloc' "$WORK/err" && fail "export ran out of memory: $(tail -1 "$WORK/err")"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "$CASE held"
