#!/bin/sh
# vlmtool import of a checklist of 2024 with details (660 cards of two
# sets: printed numbers as US1, 27a and BCP-1, players past 25 characters
# and with letters code page 437 lacks, teams; tests/tool/checklist_2024.csv)
# into an empty folder, as a whole process, beside the sqlite3 shell
# importing the same CSV with .import into a new table keyed by set and
# printed number: in rollback-journal mode (DELETE) and in WAL, both with
# synchronous FULL, as vlmtool syncs every commit. Both imports are checked
# first (every card there, every printed number kept). Each command starts
# from an empty folder, laid out untimed, and runs RUNS times in turn,
# A B A B ...; the medians of the wall times and of the ratios are printed.
# Usage: details_import_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
NAME=details_import
. "$(dirname "$0")/pair_lib.sh"
command -v sqlite3 >/dev/null || fail "sqlite3 is missing (scripts/deps.sh bench installs it)"
CSV=$(cd "$(dirname "$0")/.." && pwd)/tests/tool/checklist_2024.csv
[ -f "$CSV" ] || fail "$CSV is missing"
rm -rf "$DATA"
mkdir -p "$DATA"

SCHEMA="CREATE TABLE cards(year INTEGER, abbreviation TEXT, set_name TEXT, printed_number TEXT, player TEXT,
  team TEXT, PRIMARY KEY(year, abbreviation, printed_number))"
tool_import() { "$TOOL" import "$CSV" "$DATA/tool"; }
sqlite_delete() {
    sqlite3 "$DATA/sqlite/cards.sqlite" "PRAGMA journal_mode=DELETE" "PRAGMA synchronous=FULL" "$SCHEMA" \
        ".import --csv --skip 1 $CSV cards"
}
sqlite_wal() {
    sqlite3 "$DATA/sqlite/cards.sqlite" "PRAGMA journal_mode=WAL" "PRAGMA synchronous=FULL" "$SCHEMA" \
        ".import --csv --skip 1 $CSV cards"
}
before_run() {
    case $1 in
    tool_import) rm -rf "$DATA/tool" && mkdir "$DATA/tool" ;;
    *) rm -rf "$DATA/sqlite" && mkdir "$DATA/sqlite" ;;
    esac
}

# Both take every card and keep every printed number.
before_run tool_import
tool_import >/dev/null || fail "vlmtool import of the checklist failed"
"$TOOL" export "$DATA/tool" >"$DATA/tool.csv"
[ "$(wc -l <"$DATA/tool.csv")" -eq 661 ] || fail "vlmtool import left $(($(wc -l <"$DATA/tool.csv") - 1)) cards"
tail -n +2 "$CSV" | cut -d, -f4 | sort >"$DATA/printed.want"
tail -n +2 "$DATA/tool.csv" | awk -F, '{print $14}' | sort >"$DATA/printed.tool"
cmp -s "$DATA/printed.want" "$DATA/printed.tool" || fail "vlmtool did not keep the printed numbers"
for peer in sqlite_delete sqlite_wal; do
    before_run $peer
    $peer >/dev/null || fail "$peer failed"
    sqlite3 "$DATA/sqlite/cards.sqlite" "SELECT printed_number FROM cards" | sort >"$DATA/printed.sqlite"
    cmp -s "$DATA/printed.want" "$DATA/printed.sqlite" || fail "$peer did not keep the printed numbers"
done

printf 'import of a checklist of 660 cards with details into an empty folder, %s runs of each;\n' "$RUNS"
printf 'whole processes (ms, median)\n'
printf '%-22s %10s %10s %8s\n' "" vlmtool sqlite3 ratio
slower=""
for peer in sqlite_delete sqlite_wal; do
    pairs tool_import $peer "$DATA/$peer.pairs"
    r=$(column_median 3 "$DATA/$peer.pairs")
    printf '%-22s %10s %10s %8s\n' "vs $peer" "$(column_median 1 "$DATA/$peer.pairs")" \
        "$(column_median 2 "$DATA/$peer.pairs")" "$r"
    awk -v r="$r" 'BEGIN {exit !(r > 1)}' && slower="$slower $peer"
done
[ -z "$slower" ] || echo "details_import_bench: vlmtool is SLOWER than:$slower"
exit 0
