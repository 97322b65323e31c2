#!/bin/sh
# The price history attacked from outside, through the real vlm and vlmtool;
# the files are read back by Python (attack_lib.py), not by the store.
#   attack_history.sh VLM VLMTOOL [PART [G/N]]...
# Parts (all when none is named; G/N after a part: the G-th of N groups of
# its rounds or cases):
#   kill       vlm killed (SIGKILL) while prices are typed in Change Card on a
#              set with a history: price and history entry both or neither
#   hostile    PRICEHIS.HIS and the files beside it made hostile: check says
#              so, value, history and movers neither crash nor hang, import-prices
#              and Change Card change no price without its history, and no
#              file outside the collection is written
#   chart      value --svg at hostile paths, --chart at odd widths and locales
#   output     standard output that cannot be written (a full disk)
#   readonly   commands that only read leave the collection as it was
#   backdated  a price guide dated before a card's latest entry
#   large      a history of two million entries: answers, time and memory
#   import_kill  import-prices killed while it writes a guide over a history
# Every part runs; the script fails when any check of any part failed.
VLM="$1"
VLMTOOL="$2"
shift 2
PARTS="${*:-kill hostile chart output readonly backdated large import_kill}"
. "$(dirname "$0")/lib.sh"
VLM=$(absolute "$VLM")
VLMTOOL=$(absolute "$VLMTOOL")
MOUNTED=""
at_exit '[ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null'
failed=0
part=""
# A check that fails is counted, and the part goes on to its other checks.
fail() { echo "FAIL ($part): $*"; failed=$((failed + 1)); }

# A price typed over the whole field (the editor overwrites from the left).
price() { printf '%.8s' "$1.0000000"; }
# Keys at a typist's pace.
k() { keys "$@"; sleep 0.04; }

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
    ran=0
    landed=0
    partial=0
    before=0
    round=0
    while [ $round -lt $rounds ]; do
        round=$((round + 1))
        in_group $round $rounds || continue
        ran=$((ran + 1))
        coll="$WORK/kill"
        rm -rf "$coll"; cp -a "$tpl" "$coll"
        vlm_start -n -d "$coll" -o "$WORK/kill.err" -e VLM_PRINTER=/dev/null
        wait_for "Velmora V2" || { fail "round $round: no main screen"; return; }
        delay=$(( (round * 1187) % 2000 + 300 ))  # ms, spread over the run
        rm -f "$WORK/killed"
        (
            sleep_ms $delay
            vlm_signal KILL && : > "$WORK/killed"
        ) &
        killer=$!
        # The keys at a typist's pace, so that the kills fall all over the
        # run (a wait ends at once when the kill came first).
        k Escape c; k c; wait_for "Available Sets"; k Enter; wait_for "> Cards <"
        i=0
        while [ $i -lt 8 ]; do
            i=$((i + 1))
            k Enter; k "$(price $((round * 100 + i)))"; k F10
        done
        for _ in 1 2 3 4 5 6 7 8; do k Up; done
        k Enter; k "$(price $((round * 100 + 99)))"; k F10
        esc; esc; k Escape o; k q
        wait $killer
        [ -f "$WORK/killed" ] && landed=$((landed + 1))
        [ "$(vlm_wait_end)" = exit=none ] && fail "round $round: vlm still runs after the kill"
        vlm_stop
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
    echo "kill: rounds $GROUP of $rounds ($ran), $landed kills landed while vlm ran: $before before the first change, $partial between two changes"
    [ $landed -gt 0 ] || fail "no kill fell while vlm ran"
}

# ---------------------------------------------------------------------------
# 2. A hostile PRICEHIS.HIS, and hostile files beside it. Each case is made in
# two copies of a set of 50 cards with a history of 3 price guides, each copy
# with a folder "outside" holding a letter and a copy of the history. In one
# copy vlm types a new Mint price on the first card in Change Card (all cases
# at once, each in its own tmux); in the other vlmtool runs check, value,
# history and import-prices. Then: nothing in "outside" changed; check named
# PRICEHIS.HIS (a fault or a harmless note), and when it called the collection
# sound, import-prices worked; value, history and movers ended by themselves
# with dates from 1900 to 2155 and finite numbers, or with a message that names
# PRICEHIS.HIS; a price that import-prices or Change Card changed has its
# history entry, and one they could not change was refused with a message.
HOSTILE="link_outside link_letter link_dangling fifo directory hardlink_outside truncated record_length kind_2 day_0 day_past_2155 nan_price keys_out_of_order stale_journal leftover_new"
hostile_make() {  # CASE DIR OUTSIDE
    h="$2/PRICEHIS.HIS"
    case "$1" in
    link_outside) rm "$h"; ln -s "$3/history.HIS" "$h" ;;
    link_letter) rm "$h"; ln -s "$3/letter.txt" "$h" ;;
    link_dangling) rm "$h"; ln -s "$3/nothing.HIS" "$h" ;;
    fifo) rm "$h"; mkfifo "$h" ;;
    directory) rm "$h"; mkdir "$h" ;;
    hardlink_outside) rm "$h"; ln "$3/history.HIS" "$h" ;;
    truncated) truncate -s 1000 "$h" ;;
    stale_journal) py "
d = open('$h', 'rb').read()
payload = struct.pack('<QQ', 0, 4096) + b'\x07' * 4096
head = b'VLMJRNL2' + struct.pack('<QIIQQQQ', len(d), 1, 0, len(payload), 12345, len(d) + 1, 1)
open('$h-journal', 'wb').write(head + struct.pack('<Q', a.h64(payload, a.h64(head))) + payload)" ;;
    leftover_new) py "a.history_file('$h-new', a.records(open('$h', 'rb').read())[1][:5])" ;;
    *) py "
rl, recs = a.records(open('$h', 'rb').read())
last = struct.unpack_from('>I', recs[-1], 0)[0]
case = '$1'
if case == 'record_length':
    b = bytearray(open('$h', 'rb').read()); struct.pack_into('<h', b, 4, 28); open('$h', 'wb').write(b)
else:
    if case == 'kind_2': recs.append(a.history_rec(last + 1, 91, b'BTOPP', 7, b' A', 2, (9, 9, 9)))
    if case == 'day_0': recs.insert(0, a.history_rec(0, 91, b'BTOPP', 7, b' A', 1, (9, 9, 9)))
    if case == 'day_past_2155': recs.append(a.history_rec(93503, 91, b'BTOPP', 7, b' A', 1, (9, 9, 9)))
    if case == 'nan_price': recs.append(a.history_rec(last + 1, 91, b'BTOPP', 7, b' A', 1, (float('nan'), float('inf'), 1)))
    if case == 'keys_out_of_order': recs[3], recs[40] = recs[40], recs[3]
    a.history_file('$h', recs, sort=False)" ;;
    esac
}
# The files of a folder, with their sums: what must not change.
sums() { (cd "$1" && for f in *; do printf '%s %s\n' "$f" "$(cksum < "$f")"; done); }
# Output of value, history or movers that makes sense: dates from 1900 to
# 2155 ("before" once), finite numbers of fewer than 14 digits.
sensible() {
    python3 - "$1" <<'PY'
import re, sys
befores = 0
for line in open(sys.argv[1]):
    f = line.split()
    if any(re.search(r'nan|inf|\d{14}', x) for x in f[1:]):
        sys.exit('the line "%s"' % line.strip())
    if not f or not re.match(r'^(before|\d{4}-\d\d-\d\d)$', f[0]):
        continue
    befores += f[0] == 'before'
    if f[0] != 'before' and not '1900' <= f[0][:4] <= '2155':
        sys.exit('the date %s' % f[0])
if befores > 1:
    sys.exit('"before" %d times' % befores)
PY
}
part_hostile() {
    # This group's cases.
    cases="" n=0
    for c in $HOSTILE; do
        n=$((n + 1))
        in_group $n $(echo $HOSTILE | wc -w) && cases="$cases $c"
    done
    [ -n "$cases" ] || { fail "no case in group $GROUP"; return; }
    tpl="$WORK/hostile-template"
    py "a.priced_sets('$tpl', [91], 50, 3)"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,5," A",77.00\n' > "$WORK/p.csv"
    tool_changed=0; tool_refused=0; vlm_changed=0; vlm_refused=0
    for c in $cases; do
        for side in tool vlm; do
            b="$WORK/h/$c/$side"
            mkdir -p "$b/outside"
            cp -a "$tpl" "$b/coll"
            printf 'my own words\n' > "$b/outside/letter.txt"
            cp "$tpl/PRICEHIS.HIS" "$b/outside/history.HIS"
            hostile_make "$c" "$b/coll" "$b/outside"
            py "open('$b/before', 'w').write(repr(a.safe_state('$b/coll')))"
            sums "$b/outside" > "$b/outside.sums"
        done
        # Change Card on the first card of the list (the set card), 77.00 as
        # its Mint price, then leave; runs while vlmtool works on the other copy.
        # A file error ends the program (exit 7) once a key is pressed.
        b="$WORK/h/$c/vlm"
        (
            vlm_start -n -d "$b/coll" -o "$b/err" -x "$b/exit" -e VLM_PRINTER=/dev/null
            wait_for "Velmora V2" || { echo "no main screen" > "$b/err"; exit; }
            keys Escape c; wait_for "Card Inventory"
            keys c; wait_for "Available Sets"
            keys Enter; wait_for "> Cards <"
            keys Enter; wait_for "Change Card"
            keys "$(price 77)"; keys F10
            wait_gone "Change Card"
            if [ ! -s "$b/exit" ]; then
                keys Escape; wait_for "Available Sets"
                keys Escape; wait_gone "Available Sets"
                keys Escape o; wait_for "Quit Program"
                keys q
            fi
            vlm_wait_end
            vlm_stop
        ) > /dev/null 2>&1 &
    done
    for c in $cases; do
        b="$WORK/h/$c/tool"
        d="$b/coll"
        timeout 20 "$VLMTOOL" check "$d" > "$b/check" 2>&1
        rc=$?
        [ $rc -lt 124 ] || fail "$c: check did not end by itself ($rc)"
        grep -q PRICEHIS "$b/check" || fail "$c: check says nothing of PRICEHIS.HIS: $(tail -1 "$b/check")"
        check_rc=$rc
        for cmd in value history movers; do
            case $cmd in
            value) timeout 20 "$VLMTOOL" value "$d" > "$b/out" 2> "$b/err" ;;
            history) timeout 20 "$VLMTOOL" history 91 BTOPP 7 " A" "$d" > "$b/out" 2> "$b/err" ;;
            movers) timeout 20 "$VLMTOOL" movers --since 2020-03-02 "$d" > "$b/out" 2> "$b/err" ;;
            esac
            rc=$?
            if [ $rc -ge 124 ]; then fail "$c: $cmd did not end by itself ($rc)"
            elif [ $rc != 0 ]; then grep -q 'vlmtool: .*PRICEHIS' "$b/err" || fail "$c: $cmd exit $rc without a word of PRICEHIS.HIS: $(head -1 "$b/err")"
            else why=$(sensible "$b/out" 2>&1) || fail "$c: $cmd, exit 0 and no message, prints $why"; fi
        done
        timeout 20 "$VLMTOOL" import-prices "$WORK/p.csv" "$d" > "$b/out" 2> "$b/err"
        rc=$?
        [ $rc -lt 124 ] || fail "$c: import-prices did not end by itself ($rc)"
        [ $check_rc = 0 ] && [ $rc != 0 ] && fail "$c: check found nothing wrong, import-prices failed: $(head -1 "$b/err")"
        verdict=$(py "print('\\n'.join(a.change_verdict(eval(open('$b/before').read()), '$d')))" 2>&1)
        case "$verdict" in
        *FAULT*|*Error*) fail "$c: import-prices (exit $rc): $verdict" ;;
        unchanged) tool_refused=$((tool_refused + 1))
            [ $rc != 0 ] && [ -s "$b/err" ] || fail "$c: import-prices changed no price and said nothing (exit $rc)" ;;
        *) tool_changed=$((tool_changed + 1)) ;;
        esac
        sums "$b/outside" | cmp -s - "$b/outside.sums" || fail "$c: vlmtool wrote outside the collection: $(sums "$b/outside" | diff "$b/outside.sums" - | grep '^>' | tr '\n' ' ')"
    done
    wait
    for c in $cases; do
        b="$WORK/h/$c/vlm"
        verdict=$(py "print('\\n'.join(a.change_verdict(eval(open('$b/before').read()), '$b/coll')))" 2>&1)
        case "$verdict" in *FAULT*|*Error*) fail "$c: Change Card in vlm: $verdict" ;; esac
        case "$verdict" in
        *unchanged*) vlm_refused=$((vlm_refused + 1))
            grep -q 'File Error' "$b/err" || fail "$c: Change Card kept no new price and said nothing: $(tr '\n' ' ' < "$b/err")" ;;
        *) vlm_changed=$((vlm_changed + 1)) ;;
        esac
        # What check says of a leftover is what the program does.
        if grep -q 'PRICEHIS.HIS-new: .*removes it' "$WORK/h/$c/tool/check" && [ -e "$b/coll/PRICEHIS.HIS-new" ]; then
            fail "$c: check says \"$(grep -o 'harmless.*' "$WORK/h/$c/tool/check")\"; vlm ran and PRICEHIS.HIS-new is still there"
        fi
        sums "$b/outside" | cmp -s - "$b/outside.sums" || fail "$c: vlm wrote outside the collection: $(sums "$b/outside" | diff "$b/outside.sums" - | grep '^>' | tr '\n' ' ')"
    done
    echo "hostile: cases $GROUP ($cases ); import-prices changed the price in $tool_changed, refused in $tool_refused; Change Card changed it in $vlm_changed, refused in $vlm_refused"
}

# ---------------------------------------------------------------------------
# 3. value --svg at hostile paths, --chart at odd widths and in odd locales.
part_chart() {
    d="$WORK/chart"
    py "a.priced_sets('$d', [91, 92], 40, 6)"
    mkdir -p "$WORK/chart-out"
    printf 'my own words\n' > "$WORK/chart-out/letter.txt"
    sums "$WORK/chart-out" > "$WORK/chart-out.sums"
    # A link to a file outside is refused, as every link is; the link and
    # the file stay as they were.
    ln -s "$WORK/chart-out/letter.txt" "$WORK/link.svg"
    timeout 20 "$VLMTOOL" value --svg "$WORK/link.svg" "$d" > /dev/null 2> "$WORK/err"
    rc=$?
    [ $rc = 1 ] || fail "--svg at a link to a file: exit $rc, not 1"
    grep -q "vlmtool: cannot write $WORK/link.svg: it is a symbolic link" "$WORK/err" || fail "--svg at a link: no clear message: $(head -1 "$WORK/err")"
    [ -L "$WORK/link.svg" ] || fail "--svg replaced the link"
    # Each refused with exit 1 and a message that names it, leaving no file behind.
    ln -s /dev/null "$WORK/null.svg"
    mkdir "$WORK/folder.svg"
    mkfifo "$WORK/fifo.svg"
    ln -s "$WORK/chart-out" "$WORK/dirlink.svg"
    targets="$WORK/null.svg /dev/null $WORK/folder.svg $WORK/fifo.svg $WORK/dirlink.svg $WORK/none/x.svg"
    if [ "$(id -u)" = 0 ] && mkdir "$WORK/ro" && mount -t tmpfs -o size=64k,ro tmpfs "$WORK/ro" 2> /dev/null; then
        MOUNTED="$WORK/ro"
        targets="$targets $WORK/ro/x.svg"
    else
        mkdir -p "$WORK/ro" && chmod 555 "$WORK/ro"
        [ "$(id -u)" = 0 ] || targets="$targets $WORK/ro/x.svg"
    fi
    ls -la "$WORK" | grep -v 'svg\|chart' > "$WORK/listing.before"
    for svg in $targets; do
        timeout 20 "$VLMTOOL" value --svg "$svg" "$d" > /dev/null 2> "$WORK/err"
        rc=$?
        [ $rc = 1 ] || fail "--svg $svg: exit $rc, not 1"
        grep -q "vlmtool: cannot write $svg: " "$WORK/err" || fail "--svg $svg: no clear message: $(head -1 "$WORK/err")"
    done
    [ -c /dev/null ] || fail "/dev/null is no longer a device"
    [ -L "$WORK/null.svg" ] && [ -d "$WORK/folder.svg" ] && [ -p "$WORK/fifo.svg" ] && [ -L "$WORK/dirlink.svg" ] || fail "a refused --svg target changed"
    ls "$WORK" "$WORK/folder.svg" | grep -q 'tmp[0-9]' && fail "a refused --svg left its new file: $(ls "$WORK" | grep tmp)"
    [ -n "${MOUNTED:-}" ] && umount "$MOUNTED" && MOUNTED=""
    sums "$WORK/chart-out" | cmp -s - "$WORK/chart-out.sums" || fail "--svg wrote outside: $(sums "$WORK/chart-out")"
    # Widths: COLUMNS as the width when it is a number from 1 up, else 80.
    for cols in 0 1 -5 99999 text "" 12abc 40 39; do
        COLUMNS="$cols" timeout 20 "$VLMTOOL" value --chart "$d" > "$WORK/out" 2> "$WORK/err"
        rc=$?
        want=80
        case "$cols" in 1|40|39) want=$cols ;; 99999) want=10000 ;; esac
        [ $rc = 0 ] && [ ! -s "$WORK/err" ] || fail "--chart with COLUMNS='$cols': exit $rc: $(head -1 "$WORK/err")"
        wide=$(python3 -c "import sys; print(max([len(l.rstrip('\n')) for l in open(sys.argv[1], encoding='utf-8')] or [0]))" "$WORK/out")
        [ "$wide" -ge 1 ] && [ "$wide" -le $want ] || fail "--chart with COLUMNS='$cols': lines of $wide characters, the width is $want"
    done
    # Locales: ASCII where the character set is not UTF-8 (or the locale is not there).
    for loc in LANG=C LC_ALL=POSIX LC_ALL=xx_YY.UTF-8 LC_CTYPE=de_DE.ISO-8859-1; do
        env -u LC_ALL -u LC_CTYPE -u LANG "$loc" COLUMNS=60 timeout 20 "$VLMTOOL" value --chart "$d" > "$WORK/out" 2> "$WORK/err"
        rc=$?
        [ $rc = 0 ] && [ ! -s "$WORK/err" ] || fail "--chart with $loc: exit $rc: $(head -1 "$WORK/err")"
        LC_ALL=C grep -q '[^ -~]' "$WORK/out" && fail "--chart with $loc: not ASCII"
        grep -q '#' "$WORK/out" || fail "--chart with $loc: no bars"
    done
    if locale -a 2> /dev/null | grep -qi '^c\.utf-\?8$'; then
        env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 COLUMNS=60 "$VLMTOOL" value --chart "$d" > "$WORK/out" 2>&1
        grep -q '█' "$WORK/out" || fail "--chart with LANG=C.UTF-8: no Unicode blocks"
    fi
    # Standard output a closed pipe: the usual end by SIGPIPE, or an error, not a hang.
    for args in "value --chart" "value --svg $WORK/pipe.svg" "value --csv"; do
        ( sleep 0.2; timeout 20 "$VLMTOOL" $args "$d" 2> /dev/null; echo $? > "$WORK/rc" ) | true
        rc=$(cat "$WORK/rc")
        case "$rc" in 1|141) ;; *) fail "$args into a closed pipe: exit $rc" ;; esac
    done
    [ -f "$WORK/pipe.svg" ] || fail "value --svg into a closed pipe wrote no SVG"
    echo "chart: --svg at $(echo $targets | wc -w) hostile paths and a link, 9 widths, 5 locales, a closed pipe"
}

# ---------------------------------------------------------------------------
# 4a. Output that cannot be written: a full disk at standard output (and a
# closed pipe where SIGPIPE is ignored, as many programs start theirs) is a
# failure to say, never exit 0 with the output lost.
part_output() {
    d="$WORK/output"
    py "a.priced_sets('$d', [91], 300, 6)"
    for args in "value" "value --chart" "value --csv" "history 91 BTOPP 5 ' A'" "movers" "export" "check"; do
        eval "timeout 20 '$VLMTOOL' $args '$d'" > /dev/full 2> "$WORK/err"
        rc=$?
        [ $rc = 1 ] && grep -q 'vlmtool: ' "$WORK/err" || fail "$args > /dev/full: exit $rc, message \"$(head -1 "$WORK/err")\""
        ( trap '' PIPE; sleep 0.2; eval "timeout 20 '$VLMTOOL' $args '$d'" 2> "$WORK/err"; echo $? > "$WORK/rc" ) | true
        rc=$(cat "$WORK/rc")
        [ "$rc" = 1 ] && grep -q 'vlmtool: ' "$WORK/err" || fail "$args into a closed pipe, SIGPIPE ignored: exit $rc, message \"$(head -1 "$WORK/err")\""
    done
    echo "output: 7 commands at a full disk and a closed pipe"
}

# ---------------------------------------------------------------------------
# 4b. Commands that only read leave a collection with a history byte for
# byte as it was, with no file added or left behind.
part_readonly() {
    d="$WORK/readonly"
    py "a.priced_sets('$d', [91, 92], 100, 5)"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,5," A",77.00\n' > "$WORK/p.csv"
    sums "$d" > "$WORK/ro.sums"
    for args in "check $d" "value $d" "value --chart $d" "value --by set --csv $d" "value --svg $WORK/ro.svg $d" \
        "history 91 BTOPP 5 ' A' $d" "movers --since 2020-02-01 $d" "dump $d/PRICEHIS.HIS" "export $d" "import-prices --dry-run $WORK/p.csv $d"; do
        eval "timeout 20 '$VLMTOOL' $args" > /dev/null 2>&1
        sums "$d" | cmp -s - "$WORK/ro.sums" || { fail "$args changed the collection: $(sums "$d" | diff "$WORK/ro.sums" - | tr '\n' ' ')"; sums "$d" > "$WORK/ro.sums"; }
    done
    echo "readonly: 10 commands"
}

# ---------------------------------------------------------------------------
# 4c. A price guide dated before a card's latest entry (import-prices --date):
# afterwards the card's prices and the prices its history says are in force
# today must agree, so that value's last row is the worth of the cards and
# history's last line is the card's price.
part_backdated() {
    d="$WORK/backdated"
    py "a.priced_sets('$d', [91], 50, 3)"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,5," A",77.00\n' > "$WORK/p77.csv"
    printf 'year,abbreviation,number,type,price_mint\n91,BTOPP,5," A",50.00\n' > "$WORK/p50.csv"
    "$VLMTOOL" import-prices --date 2025-06-01 "$WORK/p77.csv" "$d" > /dev/null 2>&1 || fail "import-prices --date 2025-06-01 refused"
    "$VLMTOOL" import-prices --date 2025-01-01 "$WORK/p50.csv" "$d" > /dev/null 2> "$WORK/err"
    price=$("$VLMTOOL" export "$d" | awk -F, '$4 == 5 { print $8 }')
    last=$("$VLMTOOL" history 91 BTOPP 5 " A" "$d" | tail -1 | awk '{ print $1, $2 }')
    want=$(py "
recs = a.effective('$d')['91BTOPP.DAT'][1:]
print('%.2f' % sum(struct.unpack_from('<h', r, 43)[0] * struct.unpack_from('<f', r, 31)[0] for r in recs))")
    got=$("$VLMTOOL" value "$d" | tail -1 | awk '{ print $2 }')
    [ "$got" = "$want" ] || fail "card 5 has $price; its history ends \"$last\"; value's last row is $got, the cards are worth $want"
    echo "backdated: card 5 has $price, its history's last line \"$last\""
}

# ---------------------------------------------------------------------------
# 4d. A large history: 10 sets of 10,000 cards and 20 price guides, 2.1
# million entries written straight to the file. check, value, movers and
# history answer (within a bound of 2 GB of address space) with the right numbers,
# and one more price change keeps its entry.
part_large() {
    d="$WORK/large"
    n=$(py "print(a.priced_sets('$d', list(range(91, 101)), 10000, 20))")
    if [ -n "${ASAN_OPTIONS:-}" ]; then limit=unlimited; else limit=2000000; fi
    run() { ( ulimit -v $limit; exec timeout 120 "$VLMTOOL" "$@" ) > "$WORK/out" 2> "$WORK/err"; }
    run check "$d" || fail "check of $n entries: exit $?: $(head -2 "$WORK/out" "$WORK/err")"
    run value "$d" || fail "value of $n entries: exit $?: $(head -1 "$WORK/err")"
    # "before": every card at 1.00 and the set cards (2 at 1.00) in 10 sets;
    # guide g (0..19) puts every single at 2 + g.
    [ "$(head -1 "$WORK/out" | awk '{ print $1, $2 }')" = "before 100020.00" ] || fail "value's first row: $(head -1 "$WORK/out")"
    [ "$(tail -1 "$WORK/out" | awk '{ print $2 }')" = "2100020.00" ] || fail "value's last row: $(tail -1 "$WORK/out")"
    [ "$(wc -l < "$WORK/out")" = 21 ] || fail "value: $(wc -l < "$WORK/out") rows, not 21"
    # On 2020-06-01 guide 5 was in force (7.00); now every single is at 21.00:
    # all tie, so the first five cards of the first set.
    run movers --since 2020-06-01 --top 5 "$d" || fail "movers of $n entries: exit $?: $(head -1 "$WORK/err")"
    [ "$(wc -l < "$WORK/out")" = 6 ] && [ "$(sed -n 2p "$WORK/out" | awk '{ print $1, $2, $3, $6, $7, $8 }')" = "91 BTOPP 1 7.00 21.00 +14.00" ] ||
        fail "movers: $(head -3 "$WORK/out")"
    run value --by set --chart "$d" || fail "value --by set --chart of $n entries: exit $?: $(head -1 "$WORK/err")"
    run history 2000 BTOPP 9999 " A" "$d" || fail "history of $n entries: exit $?: $(head -1 "$WORK/err")"
    [ "$(wc -l < "$WORK/out")" = 23 ] && [ "$(tail -1 "$WORK/out" | awk '{ print $2 }')" = 21.00 ] || fail "history: $(tail -2 "$WORK/out")"
    printf 'year,abbreviation,number,type,price_mint\n95,BTOPP,7," A",77.00\n' > "$WORK/p.csv"
    run import-prices "$WORK/p.csv" "$d" || fail "import-prices on $n entries: exit $?: $(head -1 "$WORK/err")"
    run history 95 BTOPP 7 " A" "$d"
    [ "$(tail -1 "$WORK/out" | awk '{ print $2 }')" = 77.00 ] || fail "the price imported is not the last of its history: $(tail -1 "$WORK/out")"
    echo "large: $n entries"
}

# ---------------------------------------------------------------------------
# 4e. import-prices killed (SIGKILL) 8 times while it writes a guide for 12 sets
# of 1,000 cards that have a history of 60,000 entries (two transactions of
# up to ten card data files): as the next program sees the collection, each
# set has all its new prices or none, every changed card its new entry, no
# old entry is lost; check is clean and value's last row is the cards' worth.
part_import_kill() {
    tpl="$WORK/import-template"
    py "a.priced_sets('$tpl', list(range(81, 93)), 1000, 4)"
    python3 -c "
print('year,abbreviation,number,type,price_mint')
for y in range(81, 93):
    for n in range(1, 1001): print('%d,BTOPP,%d,\" A\",%d.00' % (y, n, 300 + n % 11))" > "$WORK/guide.csv"
    ln -s "$VLMTOOL" "$WORK/vlmtool-killed"
    py "open('$WORK/import-before', 'w').write(repr(a.effective('$tpl')))"
    round=0; landed=0; some=0
    while [ $round -lt 8 ]; do
        round=$((round + 1))
        in_group $round 8 || continue
        d="$WORK/import"
        rm -rf "$d"; cp -a "$tpl" "$d"
        "$WORK/vlmtool-killed" import-prices "$WORK/guide.csv" "$d" > /dev/null 2>&1 &
        pid=$!
        sleep "0.$(printf %03d $(( round * 12 )))"
        kill -KILL $pid 2> /dev/null && landed=$((landed + 1))
        wait $pid 2> /dev/null
        verdict=$(py "
before, after = eval(open('$WORK/import-before').read()), a.effective('$d')
sets = 0
for y in range(81, 93):
    faults, changed = a.price_change_faults(before, after, '%02dBTOPP.DAT' % y)
    for f in faults: print('FAULT %d:' % y, f)
    if len(changed) not in (0, 1000): print('FAULT %d: %d of 1000 prices changed' % (y, len(changed)))
    sets += bool(changed)
print('sets', sets)" 2>&1)
        case "$verdict" in *FAULT*|*Error*|*log:*) fail "round $round: $(echo "$verdict" | head -3)" ;; esac
        case "$verdict" in "sets 0"|"sets 12") ;; *) some=$((some + 1)) ;; esac
        "$VLMTOOL" check "$d" > "$WORK/check" 2>&1 || fail "round $round: check: $(head -3 "$WORK/check")"
        want=$(py "
st = a.effective('$d')
print('%.2f' % sum(struct.unpack_from('<h', r, 43)[0] * struct.unpack_from('<f', r, 31)[0]
                   for f in st if f[0].isdigit() for r in st[f][1:]))")
        got=$("$VLMTOOL" value "$d" 2> "$WORK/value.err" | tail -1 | awk '{ print $2 }')
        [ "$got" = "$want" ] || fail "round $round: value's last row is $got, the cards are worth $want ($(head -1 "$WORK/value.err"))"
    done
    echo "import_kill: rounds $GROUP of 8, $landed kills landed while import-prices ran, $some between its transactions"
}

set -- $PARTS
while [ $# -gt 0 ]; do
    part=$1
    shift
    GROUP=1/1
    case "${1:-}" in */*) GROUP=$1; shift ;; esac
    "part_$part"
done
[ $failed = 0 ] || { echo "$failed checks failed"; exit 1; }
echo "price history attacks held: $PARTS"
