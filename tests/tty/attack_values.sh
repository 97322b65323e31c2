#!/bin/sh
# Values attacked from outside, through the real vlm and vlmtool: odd prices
# and names as collectors and crafted files have them, read back from the
# files in Python (attack_lib.py), not through the store.
#   attack_values.sh ENTRY VLM VLMTOOL
# Entries, one attack each:
#   prices    prices at and beyond every bound (NaN, infinities, denormals,
#             3.4e38, -0.00) written into a record: Change Card with F10 and
#             with Esc changes no bit, writes no history, shows each value
#             recognisably, and every list row stays inside its frame
#   rows      names, types, numbers and quantities that a crafted record can
#             hold (a line feed, tildes, a NUL, 25 letters, card 65535,
#             -32768): each row shows its own card, inside the frame
#   typing    names typed through tmux as UTF-8: every letter of Latin-1 and
#             Latin Extended-A, Vietnamese, decomposed accents, emoji, RTL
#   imports   the same names, BOMs, NULs, broken and overlong UTF-8 and the
#             glyphs of control bytes through import and import-prices
#   roundtrip export, import into an empty folder, export: the same bytes for
#             hostile collections (every abbreviation character, a set name
#             with commas and quotes, "="-leading cells, -32768, thousands
#             of sets, companies without sets, an empty FABRV)
#   csv       CSV as people have it: mixed line ends, a CR inside quotes,
#             long lines, a header alone, a column twice, any column order
#   details   the Details form: long UTF-8 text, a paste of 1,000
#             characters, Esc in the middle
#   kill      vlm killed (SIGKILL) with the Details form open and right after
#             F10: card, details and history all before or all after
ENTRY="$1"
VLM="$2"
VLMTOOL="$3"
PART="$ENTRY"
. "$(dirname "$0")/lib.sh"
VLM=$(absolute "$VLM")
VLMTOOL=$(absolute "$VLMTOOL")
need_tmux

# The Python side: collections written by their bytes, panes and files read.
cat > "$WORK/v.py" << 'EOF'
import math, os, struct, sys
sys.path.insert(0, os.environ['HERE'])
import attack_lib as a

SET = bytes([91]) + b'BTOPP' + b'Topps'.ljust(25) + b'\0'


def priced(number, player, price, qty=2, ctype=b' A', cls=b' '):
    r = a.card(number, ctype, 'x', qty, 1.0)
    p = player if isinstance(player, bytes) else player.encode('latin-1')
    return (r[:4] + p.ljust(25)[:25] + b'\0' + cls + struct.pack('<f', price) + r[35:43]
            + struct.pack('<hhh', qty, 0, 0))


def collection(d, cards):
    os.makedirs(d, exist_ok=True)
    a.record_file(d + '/FABRV.DAT', 5, 31, [b'BTOPP' + SET[6:]])
    a.record_file(d + '/DIRINDEX.DAT', 6, 32, [SET])
    a.record_file(d + '/91BTOPP.DAT', 4, 49, [struct.pack('>H', 0) + b'\0\0' + SET + b'\0' * 13] + cards)


def number_text(v, n=8, decimals=2):
    """What a price field and a list row show of v (field_number_text)."""
    for d in range(decimals, -1, -1):
        t = '%*.*f' % (n, d, v)
        if len(t) <= n:
            return t
    for p in range(n, -1, -1):
        t = '%*.*e' % (n, p, v)
        if len(t) <= n:
            return t
    return '*' * n


def glyphs(field):
    """A record's text as the screen shows it: up to its NUL, code page 437."""
    field = field.split(b'\0')[0]
    return ''.join(chr(0x25D9) if b == 10 else bytes([b]).decode('cp437') for b in field)


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def list_rows(pane, recs, first=1, cond=0):
    """Faults of the card list's rows in a captured pane: each of the page's
    cards (records first.. of recs) on its own row between the two frame
    columns, with its number, player, price and quantity in place, and
    nothing beyond the frame."""
    lines = open(pane, encoding='utf-8').read().split('\n')
    head = next((i for i, l in enumerate(lines) if 'Card  Name' in l), None)
    if head is None:
        return ['no card list heading']
    L = lines[head].rfind('\u2502', 0, lines[head].index('Card  Name'))
    R = lines[head].index('\u2502', lines[head].index('Quan'))
    faults = []
    for row, r in enumerate(recs[first:first + 16]):
        at = head + 2 + row
        line = lines[at]
        if len(line) <= R or line[L] != '\u2502' or line[R] != '\u2502':
            faults.append('row %d: the frame is not at columns %d and %d: %r' % (row, L, R, line))
            continue
        number = struct.unpack_from('>H', r, 0)[0]
        price = struct.unpack_from('<f', r, 31 + 4 * cond)[0]
        qty = struct.unpack_from('<h', r, 43 + 2 * cond)[0]
        # The row: number, type, a blank, the player (as much as the number
        # leaves of 25), class, price and quantity, blanks to 51 cells.
        want_head = '%3d' % number
        end = R - max(0, 4 - len(want_head))
        cells = line[L + 3:end]
        if not cells.startswith(want_head):
            faults.append('row %d: number %r, not %s' % (row, cells[:6], want_head))
        if cells[-6:] != '%6d' % qty:
            faults.append('row %d: quantity %r, not %d' % (row, cells[-6:], qty))
        if cells[-14:-6] != number_text(price):
            faults.append('row %d: price %r, not %r' % (row, cells[-14:-6], number_text(price)))
        if line[end:R].strip():
            faults.append('row %d: %r after the quantity' % (row, line[end:R]))
        name = glyphs(r[4:30])
        width = min(25, 29 - len(want_head))
        shown = cells[len(want_head) + 3:len(want_head) + 3 + width]
        if shown.rstrip() != name[:width].rstrip():
            faults.append('row %d: player %r, not %r' % (row, shown, name))
    return faults


def history_entries(d):
    st = a.effective(d)
    return len(st.get('PRICEHIS.HIS', []))


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'rows':  # pane, folder: faults of the first page's rows
        st = a.effective(args[1])
        for f in list_rows(args[0], st['91BTOPP.DAT']):
            print('FAULT', f)
    elif cmd == 'cards':  # the card records as the next program sees them
        print(a.h64(b''.join(a.effective(args[0])['91BTOPP.DAT'])))
    elif cmd == 'history':
        print(history_entries(args[0]))
    elif cmd == 'shown':  # pane, record: what Change Card's Mint field must show while it is edited
        st = a.effective(args[0])
        r = st['91BTOPP.DAT'][int(args[1])]
        print(number_text(struct.unpack_from('<f', r, 31)[0]).replace(' ', '\u00b7'))
EOF
export HERE
v() { python3 "$WORK/v.py" "$@"; }

# The card list of the one set of $WORK/coll, open on its first page.
open_cards() {
    keys Escape c; shown "Card Inventory" "no CARDS menu"
    keys c; shown "Available Sets" "no set list"
    keys Enter; shown "> Cards <" "no card list"
}
quit_vlm() {
    keys Escape; shown "Available Sets" "Esc did not leave the card list"
    keys Escape; wait_gone "Available Sets" || fail "Esc did not leave the set list"
    keys Escape o; shown "Quit Program" "no OPTIONS menu"
    keys q
    [ "$(vlm_wait_end)" = exit=0 ] || fail "vlm did not end with 0 after Quit"
}
# check_rows WHAT: until the rows are those of the cards (keys sent may
# still be on their way), or fails saying WHAT after TTY_WAIT seconds.
check_rows() {
    tries=0
    while :; do
        capture
        faults=$(v rows "$PANE" "$WORK/coll")
        [ -z "$faults" ] && return 0
        tries=$((tries + 1))
        [ $tries -ge $((TTY_WAIT * 4)) ] && fail "$1: $faults"
        sleep 0.25
    done
}

# ---------------------------------------------------------------------------
entry_prices() {
    python3 - << EOF
import sys; sys.path.insert(0, '$WORK'); import v
vals = [99999.99, 99999.995, 100000.0, 1e9, 0.005, -0.0, float('nan'), 1e-45, 3.4e38,
        -5.0, float('inf'), -float('inf'), -99999.99, 150000.0, 1234567.88, 0.0]
v.collection('$WORK/coll', [v.priced(n + 1, 'price %d' % (n + 1), p) for n, p in enumerate(vals)])
EOF
    before=$(v cards "$WORK/coll")
    vlm_start -e LANG=C.UTF-8
    open_cards
    check_rows "the list as it opens"
    # F10 on every card without a key typed, then Esc on every card: Enter
    # moves the list on to the next card each time.
    for how in F10 Escape; do
        keys C-Home
        for n in $(seq 1 16); do
            want=$(v shown "$WORK/coll" "$n")
            keys Enter; shown "Change Card" "no Change Card on card $n ($how)"
            shown "Book: $want" "card $n: Change Card does not show its Mint price as $want"
            keys "$how"; wait_gone "Change Card" || fail "$how did not leave Change Card on card $n"
        done
        check_rows "the list after $how on every card"
    done
    quit_vlm
    [ "$(v cards "$WORK/coll")" = "$before" ] || fail "a card record changed without a key typed"
    [ "$(v history "$WORK/coll")" = 0 ] || fail "history entries written for prices nobody changed: $(v history "$WORK/coll")"
}

entry_rows() {
    python3 - << EOF
import sys; sys.path.insert(0, '$WORK'); import v
cards = [v.priced(1, b'line\nfeed', 1.5), v.priced(2, b'~~~ tildes ~n~c', 2.0),
         v.priced(3, b'nul\0after', 3.0), v.priced(4, b'W' * 25, 99999.99, qty=32767),
         v.priced(5, b'\x8e\x99\x9a\x90 glyphs \xe1', 5.0, qty=-32768), v.priced(6, b'type lf', 6.0, ctype=b'\n\n'),
         v.priced(7, b'', 7.0), v.priced(999, b'1~2', 8.0), v.priced(1000, b'W' * 25, 9.0),
         v.priced(65535, b'M' * 25, 100000.0, qty=-1)]
v.collection('$WORK/coll', cards)
EOF
    vlm_start -e LANG=C.UTF-8
    open_cards
    check_rows "hostile names as the list opens"
    # Each row written again on its own: "+" then "-" on every card.
    for n in $(seq 1 10); do keys + -; keys Down; done
    check_rows "hostile names, each row written again"
    quit_vlm
}

# The names typed and imported: every letter of Latin-1 and Latin Extended-A
# (each after an "x", the name after a "1", so no word-start rule of the
# name field applies), ten to a name; Vietnamese; decomposed accents.
latin_names() {
    python3 -c "
letters = [chr(c) for c in range(0xC0, 0x180) if c not in (0xD7, 0xF7, 0x149)]  # \u0149 is 'n: a word start
for i in range(0, len(letters), 10):
    print('1' + ''.join('x' + c for c in letters[i:i + 10]))
print('1Nguy\u1ec5n 1V\u0103n')
print('1Jose\u0301 1Ramo\u0301n')
"
}

entry_typing() {
    python3 - << EOF
import sys; sys.path.insert(0, '$WORK'); import v
v.collection('$WORK/coll', [v.priced(1, 'first', 1.0)])
EOF
    latin_names > "$WORK/names"
    vlm_start -e LANG=C.UTF-8
    open_cards
    keys a; shown "Add New Card" "no Add New Card"
    typed 100; keys Enter  # three digits move on to the type, Enter to the player
    n=100
    while IFS= read -r name; do
        typed "$name"; keys F10
        n=$((n + 1))
        shown "Card Num#: $n" "F10 did not add card $((n - 1)) ($name)"
    done < "$WORK/names"
    # A character without a near letter is not typed at all (nothing
    # becomes "?" unseen): an emoji, Hebrew.
    typed "1xBo $(printf '\360\237\230\200') 1x$(printf '\327\251\327\234')z"; keys F10
    n=$((n + 1)); shown "Card Num#: $n" "F10 did not add the card of an emoji"
    keys Escape; shown "> Cards <" "Esc did not leave Add New Card"
    quit_vlm
    # What import stores of the same names, card by card.
    {
        echo "year,abbreviation,set_name,number,player"
        n=100
        while IFS= read -r name; do echo "91,BTOPP,Topps,$n,$name"; n=$((n + 1)); done < "$WORK/names"
    } > "$WORK/names.csv"
    mkdir "$WORK/imported"
    "$VLMTOOL" import "$WORK/names.csv" "$WORK/imported" > "$WORK/import.out" 2>&1 ||
        fail "import of the names: $(cat "$WORK/import.out")"
    python3 - "$WORK" > "$WORK/typing.faults" << 'EOF'
import struct, sys
w = sys.argv[1]
sys.path.insert(0, w); import v
def players(d):
    return {struct.unpack_from('>H', r, 0)[0]: r[4:29] for r in v.a.effective(d)['91BTOPP.DAT'][1:]}
typed, imported = players(w + '/coll'), players(w + '/imported')
for n, p in sorted(imported.items()):
    if typed.get(n) != p:
        print('FAULT card %d: typed %r, imported %r' % (n, typed.get(n), p))
    if any(b < 0x20 or b == 0x7F or b == ord('?') for b in p):
        print('FAULT card %d: %r holds a control byte or a ?' % (n, p))
if typed[max(typed)].rstrip() != b'1xBo  1xz':
    print('FAULT the emoji and Hebrew typed: %r' % typed[max(typed)])
EOF
    [ -s "$WORK/typing.faults" ] && fail "$(cat "$WORK/typing.faults")"
    grep -q "stored as 1xAxAxAxAx.x.x.x.xEx." "$WORK/import.out" ||
        fail "import does not say what it stored: $(head -3 "$WORK/import.out")"
}

entry_imports() {
    mkdir "$WORK/coll"
    # A BOM, CR LF line ends; names with letters to approximate, the glyphs
    # of control bytes, an overlong "A", bytes that are no UTF-8, a NUL.
    printf '\357\273\277year,abbreviation,set_name,number,type,player,price_mint\r\n' > "$WORK/in.csv"
    printf '91,BTOPP,Topps,1,,Yordan \303\201lvarez,1.00\r\n' >> "$WORK/in.csv"
    printf '91,BTOPP,Topps,2,,lf \342\227\231 cr \342\231\252 esc \342\206\220,2.00\r\n' >> "$WORK/in.csv"
    printf '91,BTOPP,Topps,3,,over \340\201\201 long,3.00\r\n' >> "$WORK/in.csv"
    printf '91,BTOPP,Topps,4,,bad \377\376 bytes,4.00\r\n' >> "$WORK/in.csv"
    printf '91,BTOPP,Topps,5,,Nguy\341\273\205n V\304\203n,5.00\r\n' >> "$WORK/in.csv"
    printf '91,BTOPP,Topps,6,,nul\000inside,6.00\r\n' >> "$WORK/in.csv"
    "$VLMTOOL" import "$WORK/in.csv" "$WORK/coll" > "$WORK/out" 2>&1
    [ $? = 1 ] || fail "import of a row with a NUL did not exit 1: $(cat "$WORK/out")"
    grep -q "line 7: row refused" "$WORK/out" || fail "the NUL row is not refused with its line: $(cat "$WORK/out")"
    for said in "line 2: the player Yordan Álvarez is stored as Yordan Alvarez" "is stored as lf ? cr ? esc ?" \
        "is stored as over ? long" "is stored as bad ?? bytes" "is stored as Nguyen Van"; do
        grep -qF "$said" "$WORK/out" || fail "import does not say '$said': $(cat "$WORK/out")"
    done
    python3 - "$WORK" > "$WORK/faults" << 'EOF'
import struct, sys
sys.path.insert(0, sys.argv[1]); import v
want = {1: b'Yordan Alvarez', 2: b'lf ? cr ? esc ?', 3: b'over ? long', 4: b'bad ?? bytes', 5: b'Nguyen Van'}
got = {struct.unpack_from('>H', r, 0)[0]: r[4:29].rstrip() for r in v.a.effective(sys.argv[1] + '/coll')['91BTOPP.DAT'][1:]}
if got != want:
    print('FAULT stored %r, not %r' % (got, want))
EOF
    [ -s "$WORK/faults" ] && fail "$(cat "$WORK/faults")"
    # import-prices: an abbreviation spelt with an overlong "B" names no set.
    before=$(v cards "$WORK/coll")
    printf 'year,abbreviation,number,type,price_mint\n91,\340\201\202TOPP,1,,9.99\n' > "$WORK/prices.csv"
    "$VLMTOOL" import-prices "$WORK/prices.csv" "$WORK/coll" > "$WORK/out" 2>&1
    [ "$(v cards "$WORK/coll")" = "$before" ] || fail "an overlong B priced a card of BTOPP: $(cat "$WORK/out")"
}

# export, import into an empty folder, export again: the same bytes, the
# same history, and the same value, movers and history answers.
round_trip() {
    src="$1" name="$2"
    rm -rf "$WORK/copy"
    mkdir "$WORK/copy"
    "$VLMTOOL" export "$src" > "$WORK/e1.csv" || fail "$name: export failed"
    "$VLMTOOL" export --history "$src" > "$WORK/h1.csv" || fail "$name: export --history failed"
    "$VLMTOOL" import "$WORK/e1.csv" "$WORK/copy" > "$WORK/out" 2>&1 || fail "$name: import: $(tail -3 "$WORK/out")"
    if [ -s "$WORK/h1.csv" ] && [ "$(wc -l < "$WORK/h1.csv")" -gt 1 ]; then
        "$VLMTOOL" import "$WORK/h1.csv" "$WORK/copy" > "$WORK/out" 2>&1 ||
            fail "$name: import of the history: $(tail -3 "$WORK/out")"
    fi
    "$VLMTOOL" export "$WORK/copy" > "$WORK/e2.csv" || fail "$name: export of the copy failed"
    "$VLMTOOL" export --history "$WORK/copy" > "$WORK/h2.csv" || fail "$name: export --history of the copy failed"
    cmp -s "$WORK/e1.csv" "$WORK/e2.csv" || fail "$name: the copy exports otherwise: $(diff "$WORK/e1.csv" "$WORK/e2.csv" | head -5)"
    cmp -s "$WORK/h1.csv" "$WORK/h2.csv" || fail "$name: the copy's history differs: $(diff "$WORK/h1.csv" "$WORK/h2.csv" | head -5)"
    for q in "value" "value --by set --csv" "movers --new --csv" "history 91 BTOPP 1"; do
        # shellcheck disable=SC2086
        a=$("$VLMTOOL" $q "$src" 2>&1) b=$("$VLMTOOL" $q "$WORK/copy" 2>&1)
        [ "$a" = "$b" ] || fail "$name: '$q' answers otherwise in the copy: $a / $b"
    done
}

entry_roundtrip() {
    # Every character an abbreviation may hold, a set name with commas,
    # quotes and a leading "=", cells that a spreadsheet would run, -32768
    # and -1 quantities, a set without cards, a company without sets, and a
    # history of two dates.
    {
        echo "year,abbreviation,set_name,number,type,player,class,price_mint,quantity_mint,quantity_near_mint"
        echo "91,BTOPP,\"=HYPERLINK(\"\"x\"\"), \"\"Topps\"\"\",1,,=1+2,~,1.00,-32768,-1"
        echo "91,BTOPP,\"=HYPERLINK(\"\"x\"\"), \"\"Topps\"\"\",2,,@SUM(A1),',99999.99,32767,0"
        echo "91,BTOPP,\"=HYPERLINK(\"\"x\"\"), \"\"Topps\"\"\",3,,-2+3,,0.01,0,0"
        echo "2099,_-!#\$,Chars 1,1,,'quoted,,0.50,1,0"
        echo "1900,%&'(),Chars 2,0,3A,set card,,10.00,-1,0"
        echo "5,@^{}~,Chars 3,65535,ZZ,last card,,0,1,0"
        echo "6,')az9,=Chars 4,7,'',-1,,0,1,0"
        echo "92,EMPTY,No cards yet,,,,,,,"
        echo ",LONE,Company without sets,,,,,,,"
    } > "$WORK/hostile.csv"
    mkdir "$WORK/coll"
    "$VLMTOOL" import --date 2024-01-01 "$WORK/hostile.csv" "$WORK/coll" > "$WORK/out" 2>&1 ||
        fail "the hostile collection: $(cat "$WORK/out")"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,1,,2.00\n' > "$WORK/guide.csv"
    "$VLMTOOL" import-prices --date 2024-06-01 "$WORK/guide.csv" "$WORK/coll" > "$WORK/out" 2>&1 ||
        fail "the second guide: $(cat "$WORK/out")"
    round_trip "$WORK/coll" "hostile collection"
    # Thousands of sets (every year of ten makers), one card each.
    {
        echo "year,abbreviation,set_name,number,player,price_mint"
        for y in $(seq 1900 2099); do
            for m in $(seq 1 10); do echo "$y,M$m,Maker $m,1,p $y $m,$m.25"; done
        done
    } > "$WORK/many.csv"
    mkdir "$WORK/many"
    "$VLMTOOL" import "$WORK/many.csv" "$WORK/many" > "$WORK/out" 2>&1 || fail "2,000 sets: $(tail -3 "$WORK/out")"
    round_trip "$WORK/many" "2,000 sets"
    # An empty collection (its files made by a header alone): a header
    # alone, read back.
    mkdir "$WORK/empty"
    head -1 "$WORK/hostile.csv" > "$WORK/header.csv"
    "$VLMTOOL" import "$WORK/header.csv" "$WORK/empty" > "$WORK/out" 2>&1 || fail "a header alone: $(cat "$WORK/out")"
    round_trip "$WORK/empty" "an empty collection"
}

# csv_case NAME STATUS PATTERN CSV-BYTES: import of the bytes (printf
# form) into a fresh folder exits STATUS and says PATTERN (grep -E).
csv_case() {
    rm -rf "$WORK/c"
    mkdir "$WORK/c"
    printf "$4" > "$WORK/c.csv"
    "$VLMTOOL" import "$WORK/c.csv" "$WORK/c" > "$WORK/out" 2>&1
    st=$?
    [ $st = "$2" ] || fail "$1: exit $st, not $2: $(cat "$WORK/out")"
    grep -qE "$3" "$WORK/out" || fail "$1: no '$3' in: $(cat "$WORK/out")"
}

entry_csv() {
    h='year,abbreviation,set_name,number,player'
    csv_case "mixed line ends" 1 "line 5: row refused: the card number" \
        "$h\r\n91,BTOPP,T,1,a\r91,BTOPP,T,2,b\n91,BTOPP,T,3,c\r\n91,BTOPP,T,x,d\n"
    grep -q "3 cards" "$WORK/out" || fail "mixed line ends: not 3 cards: $(cat "$WORK/out")"
    csv_case "a CR inside quotes" 1 "line 2: row refused.*(control|character)|line 2: row refused" \
        "$h\n91,BTOPP,T,1,\"a\rb\"\n91,BTOPP,T,2,c\n91,BTOPP,T,x,d\n"
    grep -q "line 5: row refused" "$WORK/out" || fail "a CR inside quotes: the line after it is miscounted: $(cat "$WORK/out")"
    python3 -c "print('$h'); print('91,BTOPP,T,1,' + 'x' * 1000000); print('91,BTOPP,T,2,ok')" > "$WORK/long.csv"
    rm -rf "$WORK/c" && mkdir "$WORK/c"
    "$VLMTOOL" import "$WORK/long.csv" "$WORK/c" > "$WORK/out" 2>&1
    grep -q "line 2: row refused" "$WORK/out" && grep -q "1 card added" "$WORK/out" ||
        fail "a line of a million characters: $(cut -c1-200 "$WORK/out")"
    csv_case "a header alone" 0 "holds no rows after its header row" "$h\n"
    csv_case "a column twice" 1 "names the column player twice; nothing imported" "$h,player\n91,BTOPP,T,1,a,b\n"
    [ -e "$WORK/c/DIRINDEX.DAT" ] && fail "a column twice: files made all the same"
    csv_case "an unknown column" 1 "price_mnt" "$h,price_mnt\n91,BTOPP,T,1,a,2.00\n"
    [ -e "$WORK/c/DIRINDEX.DAT" ] && fail "an unknown column: files made all the same"
    # The columns in any order give the collection of the export's order.
    csv_case "export order" 0 "1 card added" "$h,price_mint\n91,BTOPP,T,7,Bob,2.50\n"
    "$VLMTOOL" export "$WORK/c" > "$WORK/ordered.csv"
    csv_case "reversed order" 0 "1 card added" "price_mint,player,number,set_name,abbreviation,year\n2.50,Bob,7,T,BTOPP,91\n"
    "$VLMTOOL" export "$WORK/c" | cmp -s - "$WORK/ordered.csv" || fail "columns in reverse give another collection"
    # A million rows: sixteen sets of 62,500 cards.
    python3 -c "
import sys
out = sys.stdout
out.write('year,abbreviation,set_name,number,player,price_mint,quantity_mint\n')
for s in range(16):
    out.write(''.join('%d,BIG,Big,%d,p%d,%d.%02d,%d\n' % (80 + s, n, n, n % 1000, n % 100, n % 7) for n in range(1, 62501)))
" > "$WORK/million.csv"
    rm -rf "$WORK/c" && mkdir "$WORK/c"
    "$VLMTOOL" import "$WORK/million.csv" "$WORK/c" > "$WORK/out" 2>&1 || fail "a million rows: $(tail -3 "$WORK/out")"
    grep -q "16 sets, 1000000 cards" "$WORK/out" || fail "a million rows: $(tail -2 "$WORK/out")"
    [ "$("$VLMTOOL" export "$WORK/c" | wc -l)" = 1000001 ] || fail "a million rows: the export has not a million rows"
}

# details FIELD: the UTF-8 text of one detail of card 1 as the next program
# sees CARDDETL.DTL ("-" when the card has no details record).
details() {
    python3 - "$WORK/coll" "$1" << 'EOF'
import sys
sys.path.insert(0, sys.argv[1] + '/..'); import v
recs = v.a.effective(sys.argv[1]).get('CARDDETL.DTL', [])
at = {'full_name': (26, 96), 'team': (122, 48), 'note': (280, 160)}[sys.argv[2]]
mine = [r for r in recs if r[6:8] == b'\0\1']
sys.stdout.buffer.write(mine[0][at[0]:at[0] + at[1]].rstrip(b'\0') + b'\n' if mine else b'-\n')
EOF
}

entry_details() {
    python3 - << EOF
import sys; sys.path.insert(0, '$WORK'); import v
v.collection('$WORK/coll', [v.priced(1, 'first', 1.0), v.priced(2, 'second', 2.0)])
EOF
    name="José Ñandú 大谷翔平 😀 שלום e$(printf '\314\201') Ōtani"
    vlm_start -e LANG=C.UTF-8
    open_cards
    keys Enter; shown "Change Card" "no Change Card"
    keys F2; shown "Card Details" "F2 did not open the details"
    keys Enter; typed "$name"; keys F10
    wait_gone "Card Details" || fail "F10 did not finish the details"
    keys F10; wait_gone "Change Card" || fail "F10 did not finish Change Card"
    # Esc in the middle of the details, then F10 on the card: the details
    # stay as they were; F10 on the details, then Esc on the card: the same.
    keys Up; keys Enter; shown "Change Card" "no Change Card again"
    keys F2; shown "Card Details" "no details again"
    keys Enter; typed "half typed"; keys Escape
    wait_gone "Card Details" || fail "Esc did not leave the details"
    keys F10; wait_gone "Change Card" || fail "F10 did not finish Change Card"
    keys Up; keys Enter; shown "Change Card" "no Change Card a third time"
    keys F2; shown "Card Details" "no details a third time"
    keys Enter; typed "typed then left"; keys F10; wait_gone "Card Details" || fail "F10 on the details"
    keys Escape; wait_gone "Change Card" || fail "Esc did not leave Change Card"
    # A paste of 1,000 characters into the note (the last field: Up from
    # the first): it takes what its 160 bytes hold, cut at a whole character.
    keys Up; keys Enter; shown "Change Card" "no Change Card for the paste"
    keys F2; shown "Card Details" "no details for the paste"
    keys Up
    paste=$(python3 -c "print(('abc€ü大' * 200)[:1000])")
    typed "$paste"
    wait_gone "Card Details" || fail "a full note did not finish the details"
    keys F10; wait_gone "Change Card" || fail "F10 did not finish Change Card after the paste"
    quit_vlm
    [ "$(details full_name)" = "$name" ] || fail "the full name is $(details full_name), not $name"
    want=$(python3 -c "
t = ('abc€ü大' * 200)[:1000]
b = b''
for ch in t:
    if len(b) + len(ch.encode()) > 160: break
    b += ch.encode()
print(b.decode())")
    [ "$(details note)" = "$want" ] || fail "the pasted note is $(details note), not $want"
}

# What the next program sees of card 1: "price history details", each 1
# when the change typed in the kill rounds is there, else 0.
kill_state() {
    python3 - "$WORK/coll" << 'EOF'
import struct, sys
sys.path.insert(0, sys.argv[1] + '/..'); import v
st = v.a.effective(sys.argv[1])
card = [r for r in st['91BTOPP.DAT'] if r[:2] == b'\0\1'][0]
price = round(struct.unpack_from('<f', card, 31)[0], 2) == 12.34
hist = any(r[14] == 1 and round(struct.unpack_from('<f', r, 15)[0], 2) == 12.34 for r in st.get('PRICEHIS.HIS', []))
det = any(r[6:8] == b'\0\1' and r[26:37] == b'Killed Name' for r in st.get('CARDDETL.DTL', []))
print(int(price), int(hist), int(det))
EOF
}

entry_kill() {
    round=0
    for at in open 0 20 50 100 200 400; do
        round=$((round + 1))
        rm -rf "$WORK/coll"
        python3 - << EOF
import sys; sys.path.insert(0, '$WORK'); import v
v.collection('$WORK/coll', [v.priced(1, 'first', 1.0), v.priced(2, 'second', 2.0)])
EOF
        vlm_start -e LANG=C.UTF-8
        open_cards
        keys Enter; shown "Change Card" "round $round: no Change Card"
        typed "12.34"
        keys F2; shown "Card Details" "round $round: no details"
        keys Enter; typed "Killed Name"
        if [ "$at" = open ]; then
            shown "Full Name: Killed" "round $round: the name was not typed"
            vlm_signal KILL
        else
            keys F10; wait_gone "Card Details" || fail "round $round: F10 did not finish the details"
            keys F10
            sleep_ms "$at"
            vlm_signal KILL
        fi
        vlm_wait_end > /dev/null
        vlm_stop
        got=$(kill_state)
        case "$at:$got" in
        open:"0 0 0" | [0-9]*:"0 0 0" | [0-9]*:"1 1 1") ;;
        *) fail "round $round (kill $at): price, history, details: $got, not all or none" ;;
        esac
        [ "$at" = 400 ] && [ "$got" != "1 1 1" ] && fail "round $round: 400 ms after F10 the change is not there"
    done
    # The collection opens again and check finds nothing wrong.
    "$VLMTOOL" check "$WORK/coll" > "$WORK/out" 2>&1 || fail "check after the kills: $(cat "$WORK/out")"
}

case "$ENTRY" in
prices | rows | typing | imports | roundtrip | csv | details | kill) "entry_$ENTRY" ;;
*) fail "no entry '$ENTRY'" ;;
esac
echo "attack_values $ENTRY: passed"
