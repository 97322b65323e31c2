#!/bin/sh
# vlmtool import-prices of 10 000 changed prices as a whole process, beside
# the sqlite3 shell updating the same 10 000 rows in one transaction (journal
# mode DELETE and WAL, synchronous FULL, the shell's default). The data comes
# from bench/price_import_data; the price lists a and b alternate, so every
# run changes all 10 000 prices. Each command runs RUNS times in turn, A B
# A B ..., and the medians of the wall times and their ratios are printed.
# Usage: import_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
set -eu
BUILD=$(cd "$1" && pwd)
TOOL=$2
RUNS=${3:-7}
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/import
command -v sqlite3 >/dev/null || { echo "import_bench: sqlite3 is missing"; exit 1; }
"$BUILD/bench/price_import_data" "$DATA"

# Milliseconds of one run of "$@" (its output thrown away).
ms() {
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$DATA/tool.ms"
: >"$DATA/delete.ms"
: >"$DATA/wal.ms"
list=a
i=0
while [ $i -lt "$RUNS" ]; do
    ms "$TOOL" import-prices "$DATA/$list.csv" "$DATA/collection" >>"$DATA/tool.ms"
    ms sqlite3 "$DATA/cards-delete.sqlite" ".read $DATA/$list.sql" >>"$DATA/delete.ms"
    ms sqlite3 "$DATA/cards-wal.sqlite" ".read $DATA/$list.sql" >>"$DATA/wal.ms"
    if [ $list = a ]; then list=b; else list=a; fi
    i=$((i + 1))
done
t=$(median <"$DATA/tool.ms")
d=$(median <"$DATA/delete.ms")
w=$(median <"$DATA/wal.ms")
printf '%-44s %10s %10s %10s %8s %8s\n' "whole processes (ms, median of $RUNS)" vlmtool "sqlite3 DEL" "sqlite3 WAL" "v/DEL" "v/WAL"
printf '%-44s %10s %10s %10s %8s %8s\n' "import-prices of 10 000 changed prices" "$t" "$d" "$w" \
    "$(awk "BEGIN {printf \"%.2f\", $t / $d}")" "$(awk "BEGIN {printf \"%.2f\", $t / $w}")"
