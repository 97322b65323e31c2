#!/bin/sh
# A set of 2024 and an accented player name typed as UTF-8 into the real
# program in tmux: the name is stored in code page 437, shown as its glyphs,
# printed as its bytes, and exported by vlmtool as UTF-8.
set -u
VLM="$1"
VLMTOOL="$2"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
T=$(mktemp -d)
S="$T/sock"
trap 'tmux -S "$S" kill-server 2>/dev/null; rm -rf "$T"' EXIT
mkdir "$T/coll"
# Run through a link of its own: the other terminal test signals every
# process whose command line is the program's path.
ln -s "$VLM" "$T/vlm"

die() {
    echo "FAIL: $*"
    echo "--- screen:"
    cat "$T/screen" 2>/dev/null
    exit 1
}
# keys K...: sends the keys to the pane and lets the program draw.
keys() { tmux -S "$S" send-keys -t acc "$@"; sleep 0.2; }
# typed TEXT: sends TEXT as it is, UTF-8 bytes included.
typed() { tmux -S "$S" send-keys -t acc -l "$1"; sleep 0.2; }
# seen TEXT: the screen shows TEXT within 5 seconds.
seen() {
    n=50
    while [ $n -gt 0 ]; do
        tmux -S "$S" capture-pane -p -t acc > "$T/screen" 2>/dev/null
        grep -q -- "$1" "$T/screen" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

tmux -S "$S" -f /dev/null new-session -d -s acc -x 80 -y 25 \
    "cd '$T/coll' && LANG=C.UTF-8 TERM=xterm-256color VLM_PRINTER='$T/printed' '$T/vlm'; echo \$? > '$T/code'; sleep 30"
tmux -S "$S" set-option -g escape-time 0 >/dev/null
seen "Velmora V2" || die "the program did not start"

# CARDS / Card Inventory: a new index, a 2024 set of a new maker.
keys Escape c; keys c
seen "Attemp To Create One" || die "no question to build the index"
keys Enter
seen "Add New Set" || die "no Add New Set"
typed 2024
seen "Add New Abbreviation" || die "2024 did not end the year field"
typed btopp; typed topps; keys F10
seen "BTOPP  Topps" || die "the maker is not in the list"
keys Enter; keys Escape
seen "2024 BTOPP Topps" || die "the 2024 set is not listed"

# Its first card, with a player typed in UTF-8.
keys Enter
seen "Add New Card" || die "no Add New Card"
typed 1; keys Enter Enter
typed "josé garcía"; keys F10; keys Escape
seen "  1   José García" || die "the accented name is not shown"
seen "> 2024 Topps <" || die "the card list does not name the year"
keys Escape; keys Escape

# REPORTS / Print A Card Set to the printer.
keys Escape r; keys p
seen "2024 BTOPP Topps" || die "no set list for the report"
keys Enter
seen "Printer" || die "no Printer or Screen choice"
keys p
seen "Find Player Report" || die "the menu did not come back after printing"
keys Escape o; keys q
n=50
while [ ! -s "$T/code" ] && [ $n -gt 0 ]; do sleep 0.1; n=$((n - 1)); done
[ "$(cat "$T/code" 2>/dev/null)" = 0 ] || die "exit code after Quit: $(cat "$T/code" 2>/dev/null)"

# Code page 437: é is 0x82, í is 0xA1.
cp437_name=$(printf 'Jos\202 Garc\241a')
[ -f "$T/coll/124BTOPP.DAT" ] || die "no card data file 124BTOPP.DAT"
grep -q "$cp437_name" "$T/coll/124BTOPP.DAT" || die "the name is not stored in code page 437"
grep -q "José" "$T/coll/124BTOPP.DAT" && die "the name is stored as UTF-8"
grep -q "Set List: 2024 Topps" "$T/printed" || die "the printed heading does not carry 2024"
grep -q "  1   $cp437_name" "$T/printed" || die "the name is not printed as its code page bytes"

# vlmtool export: UTF-8 again.
"$VLMTOOL" export "$T/coll" > "$T/export.csv" || die "vlmtool export failed"
grep -q "José García" "$T/export.csv" || { cat "$T/export.csv"; die "the export does not hold the name in UTF-8"; }
echo "accented names in a real terminal: passed"
