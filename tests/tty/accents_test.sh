#!/bin/sh
# A set of 2024 and an accented player name typed as UTF-8 into the real
# program in tmux: the name is stored in code page 437, shown as its glyphs,
# printed as its bytes, and exported by vlmtool as UTF-8.
VLM="$1"
VLMTOOL="$2"
. "$(dirname "$0")/lib.sh"
need_tmux
vlm_start -n -e LANG=C.UTF-8 -e "VLM_PRINTER=$WORK/printed"
shown "Velmora V2" "the program did not start"

# CARDS / Card Inventory: a new index, a 2024 set of a new maker.
keys Escape c; shown "Card Inventory" "no CARDS menu"
keys c
shown "Attemp To Create One" "no question to build the index"
keys Enter
shown "Add New Set" "no Add New Set"
typed 2024
shown "Add New Abbreviation" "2024 did not end the year field"
typed btopp; typed topps; keys F10
shown "BTOPP  Topps" "the maker is not in the list"
keys Enter; shown "Name: Topps" "the maker was not taken into Add New Set"
keys Escape
shown "2024 BTOPP Topps" "the 2024 set is not listed"

# Its first card, with a player typed in UTF-8.
keys Enter
shown "Add New Card" "no Add New Card"
typed 1; keys Enter Enter
typed "josé garcía"; keys F10
shown "Card Num#:   2" "F10 did not add the card"
keys Escape
shown "  1   José García" "the accented name is not shown"
shown "> 2024 Topps <" "the card list does not name the year"
keys Escape; shown "Available Sets" "Esc did not leave the card list"
keys Escape; wait_gone "Available Sets" || fail "Esc did not leave the set list"

# REPORTS / Print A Card Set to the printer.
keys Escape r; shown "Print A Card Set" "no REPORTS menu"
keys p
shown "2024 BTOPP Topps" "no set list for the report"
keys Enter
shown "Printer" "no Printer or Screen choice"
keys p
shown "Find Player Report" "the menu did not come back after printing"
keys Escape o; shown "Quit Program" "no OPTIONS menu"
keys q
[ "$(vlm_wait_end)" = exit=0 ] || fail "exit code after Quit: $(cat "$VLM_EXIT" 2>/dev/null)"

# Code page 437: é is 0x82, í is 0xA1.
cp437_name=$(printf 'Jos\202 Garc\241a')
[ -f "$WORK/coll/124BTOPP.DAT" ] || fail "no card data file 124BTOPP.DAT"
grep -q "$cp437_name" "$WORK/coll/124BTOPP.DAT" || fail "the name is not stored in code page 437"
grep -q "José" "$WORK/coll/124BTOPP.DAT" && fail "the name is stored as UTF-8"
grep -q "Set List: 2024 Topps" "$WORK/printed" || fail "the printed heading does not carry 2024"
grep -q "  1   $cp437_name" "$WORK/printed" || fail "the name is not printed as its code page bytes"

# vlmtool export: UTF-8 again.
"$VLMTOOL" export "$WORK/coll" > "$WORK/export.csv" || fail "vlmtool export failed"
grep -q "José García" "$WORK/export.csv" || { cat "$WORK/export.csv"; fail "the export does not hold the name in UTF-8"; }
echo "accented names in a real terminal: passed"
