#!/bin/sh
# A collection handed over by someone else, through the real vlmtool: a card
# data file that is a link, and crafted redo logs naming a link, "..", or a
# file that is no record file. Files outside the collection and the
# collection's own are compared byte for byte afterwards.
# One case per run: store_hostile.sh CASE VLMTOOL.
set -u
CASE="$1"
VLMTOOL="$2"
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
COLL="$WORK/coll"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL ($CASE): $*"; exit 1; }
case "$VLMTOOL" in /*) ;; *) VLMTOOL="$(pwd)/$VLMTOOL" ;; esac
mkdir "$WORK/outside"
python3 - "$HERE" "$COLL" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
a.make_collection(sys.argv[2], 50)
PY
# A log of one entry whose payload python3 code ($1) builds from the folder d.
craft_log() {
    python3 - "$HERE" "$COLL" "$1" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import attack_lib as a
d = sys.argv[2]
def name(s):
    b = s.encode()
    return struct.pack('<H', len(b)) + b
def remove(target, known):
    return struct.pack('<II', 0, 1) + struct.pack('<B', 1) + name(target) + struct.pack('<QQ', len(known), a.h64(known))
payload = eval(sys.argv[3])
salt = b'\x3c' * 8
open(d + '/VLMREDO.LOG', 'wb').write(a.log_header(salt) + a.entry(salt, 1, 1, payload))
PY
}
# Every file of the collection but the log, with its bytes' sum.
snapshot() {
    (cd "$COLL" && for f in *; do case "$f" in VLMREDO.LOG*) ;; *) printf '%s ' "$f"; cksum < "$f"; esac; done)
}

case "$CASE" in
linked_card_file)
    # The set's card data file is a link to a file elsewhere: refused with a
    # word that says to copy it in, never written through.
    mv "$COLL/91BTOPP.DAT" "$WORK/outside/91BTOPP.DAT"
    cp "$WORK/outside/91BTOPP.DAT" "$WORK/orig"
    ln -s "$WORK/outside/91BTOPP.DAT" "$COLL/91BTOPP.DAT"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,1," A",9.00\n' > "$WORK/prices.csv"
    "$VLMTOOL" import-prices "$WORK/prices.csv" "$COLL" > "$WORK/out" 2> "$WORK/err" && fail "import-prices through a link exited 0"
    grep -q 'copy the file it names into the collection' "$WORK/err" || fail "no word on the link: $(cat "$WORK/err")"
    cmp -s "$WORK/outside/91BTOPP.DAT" "$WORK/orig" || fail "the file behind the link was changed"
    [ ! -e "$WORK/outside/91BTOPP.DAT-journal" ] || fail "a journal beside the file elsewhere"
    "$VLMTOOL" check "$COLL" > "$WORK/out" 2>&1 && fail "check called a linked card data file sound"
    grep -q '91BTOPP.DAT: is a symbolic link' "$WORK/out" || fail "check says nothing of the link: $(cat "$WORK/out")"
    ;;
log_names_link)
    # The log names EVIL.DAT, a link to a file elsewhere whose bytes it knows.
    python3 -c "
import sys; sys.path.insert(0, '$HERE')
import attack_lib as a
a.record_file('$WORK/outside/victim', 4, 49, [a.card(n, b' A', 'x', 1) for n in range(1, 4)])"
    cp "$WORK/outside/victim" "$WORK/orig"
    ln -s "$WORK/outside/victim" "$COLL/EVIL.DAT"
    craft_log "a.changes_payload([('EVIL.DAT', open(d + '/EVIL.DAT', 'rb').read(), 49, 3, 3, [(3, 0, b'\\xee' * 49)])])"
    before=$(snapshot)
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1
    grep -q 'VLMREDO.LOG: the next open sets it aside, never applied' "$WORK/check" ||
        fail "check does not say the log is set aside: $(cat "$WORK/check")"
    "$VLMTOOL" export "$COLL" > "$WORK/out" 2> "$WORK/err" && fail "a log set aside, yet export exited 0"
    grep -q 'VLMREDO.LOG was set aside' "$WORK/err" || fail "no word on the log: $(cat "$WORK/err")"
    cmp -s "$WORK/outside/victim" "$WORK/orig" || fail "the log wrote through the link"
    [ "$(snapshot)" = "$before" ] || fail "the collection changed"
    ;;
log_removes_dotdot | log_removes_other)
    # A remove action naming ".." or a file of the folder that is no record
    # file: every start works, the log is set aside once, nothing goes.
    printf 'my own notes\n' > "$COLL/notes.txt"
    if [ "$CASE" = log_removes_dotdot ]; then craft_log "remove('..', b'')"; else craft_log "remove('notes.txt', b'my own notes\\n')"; fi
    before=$(snapshot)
    "$VLMTOOL" check "$COLL" > "$WORK/check" 2>&1
    grep -q 'VLMREDO.LOG: the next open sets it aside, never applied' "$WORK/check" ||
        fail "check does not say the log is set aside: $(cat "$WORK/check")"
    "$VLMTOOL" export "$COLL" > "$WORK/out" 2> "$WORK/err"
    code=$?
    [ $code -eq 1 ] || fail "the first start: exit $code, $(cat "$WORK/err")"
    grep -q 'VLMREDO.LOG was set aside' "$WORK/err" || fail "no word on the log: $(cat "$WORK/err")"
    "$VLMTOOL" export "$COLL" > "$WORK/out" 2> "$WORK/err" || fail "the second start failed: $(cat "$WORK/err")"
    [ "$(snapshot)" = "$before" ] || fail "the collection changed: $(snapshot)"
    [ -d "$WORK" ] || fail "the folder above went"
    ;;
*) fail "no such case" ;;
esac
echo "ok ($CASE)"
