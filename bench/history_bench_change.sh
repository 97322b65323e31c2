#!/bin/sh
# One price change (import-prices --date of one row: the card and its dated
# history entry) on a collection whose price history holds 20 000,
# 2 400 000 and 10 000 000 entries, as whole processes, beside the sqlite3
# shell doing the same (the card's UPDATE and one history row, one
# transaction, WAL, synchronous FULL) on the same data
# (bench/history_bench_change). Every run's answer is checked: vlmtool must
# say 1 card changed, sqlite3 1 row updated and 1 written. Two prices
# alternate, so every run changes the card. Each pair runs RUNS times in
# turn; the medians of the wall times, their ratio and the peak memory
# (maximum resident set) are printed. A history the store refuses to open
# is said so in its row.
# Usage: history_bench_change.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
set -eu
BUILD=$(cd "$1" && pwd)
TOOL=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RUNS=${3:-7}
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/history_change
fail() { echo "history_bench_change: $*" >&2; exit 1; }
command -v sqlite3 >/dev/null || fail "sqlite3 is missing (scripts/deps.sh bench installs it)"
[ -x /usr/bin/time ] || fail "/usr/bin/time is missing (package time)"
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Microseconds as milliseconds to a tenth: a run takes a few milliseconds,
# and whole ones moved a ratio by a tenth or more.
ms() { awk "BEGIN {printf \"%.1f\", $1 / 1000}"; }
# Wall microseconds and peak kilobytes of one run of "$@", its output in $DATA/out.
run() {
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$DATA/mem" "$@" >"$DATA/out" 2>&1 || true
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000)) $(tail -n 1 "$DATA/mem")"
}
# Beside WAL, the same database in the rollback-journal mode (DELETE), both
# with synchronous FULL (the .sql files set it): each ratio is ours over the
# faster of the two.
printf '%-36s %10s %10s %10s %8s %12s %12s\n' "one price change (ms, median of $RUNS)" vlmtool "sqlite3 WAL" "sqlite3 DEL" ratio "vlmtool KB" "sqlite3 KB"
for n in 20000 2400000 10000000; do
    rm -rf "$DATA"
    mkdir -p "$DATA"
    "$BUILD/bench/history_bench_change" "$DATA" "$n"
    cp "$DATA/history.sqlite" "$DATA/history-delete.sqlite"
    sqlite3 "$DATA/history-delete.sqlite" "PRAGMA journal_mode=DELETE" >/dev/null || fail "sqlite3 cannot leave WAL"
    : >"$DATA/tool"
    : >"$DATA/sql"
    : >"$DATA/sqldel"
    refused=""
    list=a
    i=0
    while [ $i -lt "$RUNS" ]; do
        run "$TOOL" import-prices --date 2100-01-01 "$DATA/$list.csv" "$DATA/collection" >>"$DATA/tool"
        if ! grep -q '^1 card changed' "$DATA/out"; then
            grep -q 'PRICEHIS.HIS' "$DATA/out" || fail "vlmtool did not change the price: $(head -c 300 "$DATA/out")"
            refused=$(grep -m 1 'PRICEHIS.HIS' "$DATA/out")
        fi
        run sqlite3 "$DATA/history.sqlite" ".read $DATA/$list.sql" >>"$DATA/sql"
        [ "$(tr '\n' ' ' <"$DATA/out")" = "1 1 " ] || fail "sqlite3 did not change the price: $(head -c 300 "$DATA/out")"
        run sqlite3 "$DATA/history-delete.sqlite" ".read $DATA/$list.sql" >>"$DATA/sqldel"
        [ "$(tr '\n' ' ' <"$DATA/out")" = "1 1 " ] || fail "sqlite3 (DELETE) did not change the price: $(head -c 300 "$DATA/out")"
        if [ $list = a ]; then list=b; else list=a; fi
        i=$((i + 1))
    done
    t=$(cut -d' ' -f1 "$DATA/tool" | median)
    s=$(cut -d' ' -f1 "$DATA/sql" | median)
    sd=$(cut -d' ' -f1 "$DATA/sqldel" | median)
    best=$(awk "BEGIN {print ($s < $sd) ? $s : $sd}")
    tm=$(cut -d' ' -f2 "$DATA/tool" | median)
    sm=$(cut -d' ' -f2 "$DATA/sql" | median)
    if [ -n "$refused" ]; then
        printf '%-36s %10s %10s %10s %8s %12s %12s\n' "history of $n entries" refused "$(ms "$s")" "$(ms "$sd")" - "$tm" "$sm"
        echo "  (vlmtool: $refused)"
    else
        printf '%-36s %10s %10s %10s %8s %12s %12s\n' "history of $n entries" "$(ms "$t")" "$(ms "$s")" "$(ms "$sd")" \
            "$(awk "BEGIN {printf \"%.2f\", $t / $best}")" "$tm" "$sm"
    fi
done
rm -rf "$DATA"
