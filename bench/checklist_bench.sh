#!/bin/sh
# vlmtool import of a checklist of 10 000 cards into an empty folder as a
# whole process, beside the sqlite3 shell importing the same CSV with .import
# into a new table whose primary key is the card's (year, abbreviation,
# number, type), in the rollback-journal mode (DELETE) and in WAL, both
# with synchronous FULL; the ratio is vlmtool's time over the faster of the
# two. Two checklists: one set of 10 000 cards, and ten sets of 1 000 each
# (every set a transaction of its own, with its own card data file). Each
# command starts from an empty folder and runs RUNS times in turn, A B C A
# B C ..., and the medians of the wall times and of the ratios are printed.
# Usage: checklist_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
set -eu
BUILD=$(cd "$1" && pwd)
TOOL=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RUNS=${3:-9}
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/checklist
command -v sqlite3 >/dev/null || { echo "checklist_bench: sqlite3 is missing"; exit 1; }
mkdir -p "$DATA"

HEADER=year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,quantity_mint,quantity_near_mint,quantity_very_good
# checklist FILE SETS CARDS: SETS sets of CARDS cards each, as the export
# writes them, with made-up players, prices and quantities (the same every run).
checklist() {
    awk -v sets="$2" -v cards="$3" -v header="$HEADER" 'BEGIN {
        srand(17); printf "%s\r\n", header
        for (s = 0; s < sets; s++)
            for (n = 1; n <= cards; n++)
                printf "%d,BT%03d,Topps Series %d,%d,,Player %05d,%s,%.2f,%.2f,%.2f,%d,0,%d\r\n", 2015 + s, s, s, n,
                    int(rand() * 100000), n % 7 ? "" : "R", rand() * 10, rand() * 5, rand() * 2, int(rand() * 3), int(rand() * 2)
    }' >"$1"
}
checklist "$DATA/one.csv" 1 10000
checklist "$DATA/ten.csv" 10 1000

SCHEMA="CREATE TABLE cards(year INTEGER, abbreviation TEXT, set_name TEXT, number INTEGER, type TEXT, player TEXT,
  class TEXT, price_mint REAL, price_near_mint REAL, price_very_good REAL, quantity_mint INTEGER,
  quantity_near_mint INTEGER, quantity_very_good INTEGER, PRIMARY KEY(year, abbreviation, number, type))"
# The two commands; each starts from an empty folder of its own, which is
# made before the clock starts.
empty() { rm -rf "$DATA/$1" && mkdir "$DATA/$1"; }
tool_import() { "$TOOL" import "$DATA/$1.csv" "$DATA/tool"; }
# sqlite_import LIST MODE: MODE is DELETE or WAL.
sqlite_import() {
    sqlite3 "$DATA/sqlite/cards.sqlite" "PRAGMA journal_mode=$2" "PRAGMA synchronous=FULL" "$SCHEMA" \
        ".import --csv --skip 1 $DATA/$1.csv cards" >/dev/null
}

# Both take every card.
for list in one ten; do
    empty tool
    tool_import $list >/dev/null
    n=$("$TOOL" export "$DATA/tool" | wc -l)
    [ "$n" -eq 10001 ] || { echo "checklist_bench: vlmtool import of $list.csv left $((n - 1)) cards"; exit 1; }
    for mode in DELETE WAL; do
        empty sqlite
        sqlite_import $list $mode
        n=$(sqlite3 "$DATA/sqlite/cards.sqlite" "SELECT count(*) FROM cards")
        [ "$n" -eq 10000 ] || { echo "checklist_bench: sqlite3 .import ($mode) of $list.csv left $n rows"; exit 1; }
        m=$(sqlite3 "$DATA/sqlite/cards.sqlite" "PRAGMA journal_mode")
        [ "$m" = "$(echo $mode | tr A-Z a-z)" ] || { echo "checklist_bench: sqlite3 is in journal mode $m, not $mode"; exit 1; }
    done
done

# One round of runs of a checklist: vlmtool's, sqlite3 DELETE's and WAL's
# wall times in ms, and vlmtool's over the faster of the two.
pair() {
    empty tool
    t0=$(date +%s%N)
    tool_import "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    empty sqlite
    t2=$(date +%s%N)
    sqlite_import "$1" DELETE 2>/dev/null || true
    t3=$(date +%s%N)
    empty sqlite
    t4=$(date +%s%N)
    sqlite_import "$1" WAL 2>/dev/null || true
    t5=$(date +%s%N)
    awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) -v c=$((t5 - t4)) 'BEGIN {
        m = b < c ? b : c; printf "%d %d %d %.3f\n", a / 1e6, b / 1e6, c / 1e6, a / (m > 0 ? m : 1)}'
}
# The median of column N of the pairs.
column_median() { awk -v n="$1" '{print $n}' "$DATA/pairs" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-48s %10s %11s %11s %8s\n' "whole processes (ms, median of $RUNS)" vlmtool "sqlite3 DEL" "sqlite3 WAL" ratio
for list in one ten; do
    : >"$DATA/pairs"
    i=0
    while [ $i -lt "$RUNS" ]; do
        pair $list >>"$DATA/pairs"
        i=$((i + 1))
    done
    if [ $list = one ]; then what="import of one set of 10 000 cards"; else what="import of ten sets of 1 000 cards"; fi
    printf '%-48s %10s %11s %11s %8s\n' "$what" "$(column_median 1)" "$(column_median 2)" "$(column_median 3)" \
        "$(column_median 4)"
done
