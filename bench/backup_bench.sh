#!/bin/sh
# vlmtool backup of a collection of 100 sets of 1 000 cards with 24 monthly
# price guides imported through import-prices --date (about 2.4 million
# history entries, bench/history_bench_data's CSVs), as a whole process,
# beside tar archiving the same files of the same folder: tar alone (no
# sync, the archive written in place) and tar followed by a sync of its
# archive (the guarantee backup gives: the archive on the disk before it
# is said done). Both archives are checked first: tar lists the same files,
# and vlmtool's unpacked by tar equals the folder byte for byte. Each pair
# runs RUNS times in turn, A B A B ..., and the medians of the wall times
# and of the ratios are printed.
# Usage: backup_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
NAME=backup
. "$(dirname "$0")/pair_lib.sh"
rm -rf "$DATA"
mkdir -p "$DATA/collection"
"$BUILD/bench/history_bench_data" "$DATA/csv"

# The collection: the checklist without the history its import starts, then
# the 24 guides, each an import of its own.
guide_date() { printf '%d-%02d-01' $((2023 + ($1 - 1) / 12)) $((($1 - 1) % 12 + 1)); }
"$TOOL" import "$DATA/csv/cards.csv" "$DATA/collection" >/dev/null || fail "the import of the checklist failed"
rm -f "$DATA/collection/PRICEHIS.HIS"
g=1
while [ $g -le 24 ]; do
    "$TOOL" import-prices --date "$(guide_date $g)" "$(printf '%s/csv/guide%02d.csv' "$DATA" $g)" \
        "$DATA/collection" >/dev/null || fail "import-prices of guide $g failed"
    g=$((g + 1))
done
rm -rf "$DATA/csv"
# The files a backup holds: the record files, not the redo log.
FILES=$(cd "$DATA/collection" && ls | grep -v '^VLMREDO.LOG$' | tr '\n' ' ')

tool_backup() { "$TOOL" backup "$DATA/collection" "$DATA/vlmtool.tar"; }
tar_only() { (cd "$DATA/collection" && exec tar -cf "$DATA/tar.tar" $FILES); }
tar_sync() { tar_only && sync "$DATA/tar.tar"; }

tool_backup >/dev/null || fail "vlmtool backup failed"
tar_only || fail "tar failed"
[ "$(tar -tf "$DATA/vlmtool.tar" | sort)" = "$(tar -tf "$DATA/tar.tar" | sort)" ] || fail "the archives list other files"
rm -rf "$DATA/x" && mkdir "$DATA/x" && tar -xf "$DATA/vlmtool.tar" -C "$DATA/x"
for f in $FILES; do cmp -s "$DATA/collection/$f" "$DATA/x/$f" || fail "$f differs in vlmtool's archive"; done
rm -rf "$DATA/x"


printf 'backup of %s files, %s MB (%s history entries), %s runs of each; whole processes (ms, median)\n' \
    "$(echo $FILES | wc -w)" "$(du -sm "$DATA/collection" | cut -f1)" \
    "$(($(stat -c %s "$DATA/collection/PRICEHIS.HIS") / 27))" "$RUNS"
printf '%-12s %10s %10s %8s\n' "" vlmtool tar ratio
slower=""
for peer in tar_only tar_sync; do
    pairs tool_backup $peer "$DATA/$peer.pairs"
    r=$(column_median 3 "$DATA/$peer.pairs")
    printf '%-12s %10s %10s %8s\n' "vs $peer" "$(column_median 1 "$DATA/$peer.pairs")" \
        "$(column_median 2 "$DATA/$peer.pairs")" "$r"
    awk -v r="$r" 'BEGIN {exit !(r > 1)}' && slower="$slower $peer"
done
[ -z "$slower" ] || echo "backup_bench: vlmtool is SLOWER than:$slower"
rm -f "$DATA/vlmtool.tar" "$DATA/tar.tar"
