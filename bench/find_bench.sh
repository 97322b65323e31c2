#!/bin/sh
# vlmtool find over a collection of 100 sets of 1 000 cards, every card with
# details (printed number and team; a full name on every fourth, a
# certificate on every tenth, a note on every fortieth), as a whole process,
# beside the sqlite3 shell answering the same question from the same cards:
# one table of the export's columns (vlmtool's export read with .import),
# and one set-based query with LIKE over the player, full name, team,
# printed number, certificate and note, in the shell's read-only mode with
# a memory map (the fastest form found). The text is ASCII and the data
# hold no accent where it matches, so LIKE's case rule gives find's answer;
# both answers (the cards named) are compared first. Each pair runs RUNS
# times in turn, A B A B ..., and the medians of the wall times and of the
# ratio are printed.
# Usage: find_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
NAME=find
. "$(dirname "$0")/pair_lib.sh"
command -v sqlite3 >/dev/null || fail "sqlite3 is missing (scripts/deps.sh bench installs it)"
rm -rf "$DATA"
mkdir -p "$DATA/collection"
TEXT=smith

# The checklist, the same every run.
awk 'BEGIN {
    split("Smith Jones Garcia Smithers Brown Miller Davis Goldsmith Wilson Moore Taylor Anderson Thomas Jackson " \
          "White Harris Martin Thompson Robinson Clark Lewis Lee Walker Hall Allen Young King Wright Scott Green " \
          "Baker Adams Nelson Hill Ramirez Campbell Mitchell Roberts Carter Phillips", last, " ")
    split("Ken Ann Bob Cy Dee Eve Jose Luis Mark Ron Sam Tom Vic Will Yan", first, " ")
    split("Houston Astros|Chicago Cubs|New York Yankees|Boston Red Sox|Texas Rangers|Atlanta Braves", team, "|")
    split("BTOPP FFLEE HUPPE KPANI", maker, " ")
    srand(25)
    printf "year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good," \
           "quantity_mint,quantity_near_mint,quantity_very_good,printed_number,full_name,team,certificate,note\r\n"
    for (s = 0; s < 100; s++)
        for (n = 1; n <= 1000; n++) {
            f = first[int(rand() * 15) + 1]; l = last[int(rand() * 40) + 1]
            full = n % 4 ? "" : f " " last[int(rand() * 40) + 1] " Jr."
            cert = n % 10 ? "" : sprintf("%08d", int(rand() * 100000000))
            note = n % 40 ? "" : "from the " last[int(rand() * 40) + 1] " estate"
            printf "%d,%s,Series %d,%d,,%s %s,,%.2f,0,0,%d,0,0,S%d-%d,%s,%s,%s,%s\r\n", 1926 + s, maker[s % 4 + 1],
                s, n, f, l, int(rand() * 400) / 4, int(rand() * 3), s, n, full, team[n % 6 + 1], cert, note
        }
}' >"$DATA/cards.csv"
"$TOOL" import "$DATA/cards.csv" "$DATA/collection" >/dev/null || fail "the import of the checklist failed"

# The same cards for sqlite3, from vlmtool's export.
"$TOOL" export "$DATA/collection" >"$DATA/export.csv" || fail "the export failed"
sqlite3 "$DATA/find.sqlite" >/dev/null <<EOF2 || fail "the sqlite3 database could not be built"
PRAGMA page_size=65536;
PRAGMA journal_mode=OFF;
.import --csv $DATA/export.csv cards
EOF2
cat >"$DATA/find.sql" <<EOF2
.output /dev/null
PRAGMA mmap_size=1073741824;
.output stdout
.mode list
SELECT year || ' ' || abbreviation || ' ' || number || ' "' || type || '"' FROM cards
 WHERE player LIKE '%$TEXT%' OR full_name LIKE '%$TEXT%' OR team LIKE '%$TEXT%' OR printed_number LIKE '%$TEXT%'
  OR certificate LIKE '%$TEXT%' OR note LIKE '%$TEXT%';
EOF2

tool_find() { "$TOOL" find "$TEXT" "$DATA/collection"; }
sqlite_find() { sqlite3 -readonly "$DATA/find.sqlite" <"$DATA/find.sql"; }

# Both name the same cards.
tool_find | awk '{print $1, $2, $3, $4}' | sort >"$DATA/tool.out"
sqlite_find | sort >"$DATA/sqlite.out"
[ "$(wc -l <"$DATA/tool.out")" -gt 1000 ] || fail "vlmtool found too few cards"
cmp -s "$DATA/tool.out" "$DATA/sqlite.out" || {
    diff "$DATA/tool.out" "$DATA/sqlite.out" | head -5 >&2
    fail "the answers differ"
}

pairs tool_find sqlite_find "$DATA/pairs"
r=$(column_median 3 "$DATA/pairs")
printf 'find "%s" over 100 000 cards with details (%s found), %s runs of each; whole processes (ms, median)\n' \
    "$TEXT" "$(wc -l <"$DATA/tool.out")" "$RUNS"
printf '%-8s %10s %10s %8s\n' "" vlmtool sqlite3 ratio
printf '%-8s %10s %10s %8s\n' find "$(column_median 1 "$DATA/pairs")" "$(column_median 2 "$DATA/pairs")" "$r"
awk -v r="$r" 'BEGIN {exit !(r > 1)}' && echo "find_bench: vlmtool is SLOWER than sqlite3"
exit 0
