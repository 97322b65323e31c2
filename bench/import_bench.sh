#!/bin/sh
# vlmtool import-prices --date of 10 000 changed prices as a whole process,
# beside the sqlite3 shell doing the same work in its best form (journal mode
# DELETE and WAL, synchronous FULL): the CSV .import-ed into a temporary
# table, one UPDATE ... FROM, and a dated history row per change by INSERT
# ... SELECT, in one transaction, as vlmtool writes one history entry per
# change. The data comes from bench/price_import_data; the price lists a and
# b alternate, so every run changes all 10 000 prices, and every run's
# answer is checked: vlmtool must say 10000 cards changed, sqlite3 10000
# rows changed and 10000 history rows of the day. Each command runs RUNS
# times in turn, A B A B ..., and the medians of the wall times and their
# ratios are printed.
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

DATE=2024-06-01
fail() { echo "import_bench: $*" >&2; exit 1; }
# Milliseconds of one run of "$@", its output kept in $DATA/out.
ms() {
    t0=$(date +%s%N)
    "$@" >"$DATA/out" 2>&1 || true
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}
# The last run did the whole work.
tool_ok() { grep -q '^10000 cards changed' "$DATA/out" || fail "vlmtool did not change 10000 prices: $(head -c 300 "$DATA/out")"; }
sql_ok() { [ "$(tr '\n' ' ' <"$DATA/out")" = "10000 10000 " ] || fail "sqlite3 did not change 10000 prices with their history: $(head -c 300 "$DATA/out")"; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$DATA/tool.ms"
: >"$DATA/delete.ms"
: >"$DATA/wal.ms"
list=a
i=0
while [ $i -lt "$RUNS" ]; do
    ms "$TOOL" import-prices --date $DATE "$DATA/$list.csv" "$DATA/collection" >>"$DATA/tool.ms"
    tool_ok
    ms sqlite3 "$DATA/cards-delete.sqlite" ".read $DATA/$list.sql" >>"$DATA/delete.ms"
    sql_ok
    ms sqlite3 "$DATA/cards-wal.sqlite" ".read $DATA/$list.sql" >>"$DATA/wal.ms"
    sql_ok
    if [ $list = a ]; then list=b; else list=a; fi
    i=$((i + 1))
done
t=$(median <"$DATA/tool.ms")
d=$(median <"$DATA/delete.ms")
w=$(median <"$DATA/wal.ms")
printf '%-44s %10s %10s %10s %8s %8s\n' "whole processes (ms, median of $RUNS)" vlmtool "sqlite3 DEL" "sqlite3 WAL" "v/DEL" "v/WAL"
printf '%-44s %10s %10s %10s %8s %8s\n' "import-prices --date, 10 000 changed prices" "$t" "$d" "$w" \
    "$(awk "BEGIN {printf \"%.2f\", $t / $d}")" "$(awk "BEGIN {printf \"%.2f\", $t / $w}")"
