#!/bin/sh
# vlmtool value and vlmtool movers on a collection of 100 sets of 1 000 cards
# with 24 monthly price guides imported through import-prices --date (about
# 2.4 million history entries), as whole processes, beside the sqlite3 shell
# answering the same questions from the same data: a table history(card,
# day, mint, near, vg) with the primary key (card, day), WITHOUT ROWID, and
# a table of the cards with their quantities and prices now, built once from
# the same CSVs (bench/history_bench_data). Both answers are compared to the
# cent first, and a difference ends the script. Each pair runs RUNS times in
# turn, A B A B ..., and the medians of the wall times and of the ratios are
# printed; then the import of a 25th guide (vlmtool alone, on a fresh copy
# each run) and the syncs of a price change with its history entry.
# Usage: history_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
set -eu
BUILD=$(cd "$1" && pwd)
TOOL=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RUNS=${3:-7}
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/history
SINCE=2024-01-01
TOP=10
fail() {
    echo "history_bench: $*" >&2
    exit 1
}
command -v sqlite3 >/dev/null || fail "sqlite3 is missing (scripts/deps.sh bench installs it)"
rm -rf "$DATA"
mkdir -p "$DATA"
"$BUILD/bench/history_bench_data" "$DATA/csv"

# The date of guide N (1 to 25): the first of each month from January 2023.
guide_date() { printf '%d-%02d-01' $((2023 + ($1 - 1) / 12)) $((($1 - 1) % 12 + 1)); }
guide_csv() { printf '%s/csv/guide%02d.csv' "$DATA" "$1"; }

# Our collection: the checklist as it stood before it had a price history
# (its import starts the history of the new cards, which is dropped), then
# the 24 guides, each an import of its own.
mkdir "$DATA/collection"
"$TOOL" import "$DATA/csv/cards.csv" "$DATA/collection" >/dev/null
rm -f "$DATA/collection/PRICEHIS.HIS"
g=1
while [ $g -le 24 ]; do
    "$TOOL" import-prices --date "$(guide_date $g)" "$(guide_csv $g)" "$DATA/collection" >/dev/null ||
        fail "import-prices of guide $g failed"
    g=$((g + 1))
done

# The same data for sqlite3: the cards in key order with their prices now,
# and the history derived from the guides as vlmtool keeps it: a row for
# each change, and the prices from before the first one as day 0.
{
    cat <<'EOF'
PRAGMA page_size=65536;
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
.mode csv
CREATE TEMP TABLE c_in(year, abbreviation, set_name, number, type, player, class, price_mint, price_near_mint,
  price_very_good, quantity_mint, quantity_near_mint, quantity_very_good);
EOF
    echo ".import --skip 1 $DATA/csv/cards.csv c_in"
    cat <<'EOF'
CREATE TABLE cards(card INTEGER PRIMARY KEY, year INTEGER, abbrev TEXT, number INTEGER, type TEXT, player TEXT,
  sport TEXT, qm INTEGER, qn INTEGER, qv INTEGER, mint REAL, near REAL, vg REAL);
INSERT INTO cards SELECT NULL, CAST(year AS INTEGER), abbreviation, CAST(number AS INTEGER), type, player,
  substr(abbreviation, 1, 1), CAST(quantity_mint AS INTEGER), CAST(quantity_near_mint AS INTEGER),
  CAST(quantity_very_good AS INTEGER), CAST(price_mint AS REAL), CAST(price_near_mint AS REAL),
  CAST(price_very_good AS REAL)
  FROM c_in ORDER BY CAST(year AS INTEGER), abbreviation, CAST(number AS INTEGER), type;
CREATE UNIQUE INDEX cards_key ON cards(year, abbrev, number, type);
CREATE TEMP TABLE g_in(year, abbreviation, number, type, mint, near, vg);
CREATE TEMP TABLE staged(card INTEGER, day INTEGER, mint REAL, near REAL, vg REAL, PRIMARY KEY(card, day)) WITHOUT ROWID;
INSERT INTO staged SELECT card, 0, mint, near, vg FROM cards;
EOF
    g=1
    while [ $g -le 24 ]; do
        echo ".import $(guide_csv $g) g_in"
        echo "INSERT INTO staged SELECT c.card, $(guide_date $g | tr -d -), CAST(g.mint AS REAL), CAST(g.near AS REAL),"
        echo "  CAST(g.vg AS REAL) FROM g_in g JOIN cards c ON c.year = CAST(g.year AS INTEGER)"
        echo "  AND c.abbrev = g.abbreviation AND c.number = CAST(g.number AS INTEGER) AND c.type = g.type;"
        echo "DELETE FROM g_in;"
        g=$((g + 1))
    done
    cat <<'EOF'
CREATE TABLE history(card INTEGER, day INTEGER, mint REAL, near REAL, vg REAL, PRIMARY KEY(card, day)) WITHOUT ROWID;
INSERT INTO history SELECT card, day, mint, near, vg FROM (
  SELECT *, lag(mint) OVER w AS pm, lag(near) OVER w AS pn, lag(vg) OVER w AS pv FROM staged
  WINDOW w AS (PARTITION BY card ORDER BY day))
  WHERE day > 0 AND (mint, near, vg) IS NOT (pm, pn, pv);
INSERT INTO history SELECT s.card, 0, s.mint, s.near, s.vg FROM staged s
  WHERE s.day = 0 AND EXISTS (SELECT 1 FROM history h WHERE h.card = s.card);
UPDATE cards SET (mint, near, vg) = (SELECT mint, near, vg FROM history h WHERE h.card = cards.card ORDER BY day DESC LIMIT 1)
  WHERE EXISTS (SELECT 1 FROM history h WHERE h.card = cards.card);
DROP INDEX cards_key;
ANALYZE;
EOF
} >"$DATA/build.sql"
sqlite3 "$DATA/history.sqlite" <"$DATA/build.sql" >/dev/null || fail "the sqlite3 database could not be built"
entries=$(sqlite3 "$DATA/history.sqlite" "SELECT count(*) FROM history")

# The questions in SQL. Read-only; a memory map of the file is the one
# setting that helped (a larger page cache and temporary tables in memory
# made both slower).
PROLOGUE='.output /dev/null
PRAGMA mmap_size=1073741824;
.output stdout
.mode list
.separator " "'
# value: the worth of the owned cards on every date, after the worth from
# before the history began; a date's change is the sum over the cards that
# changed of quantity x (price - the card's price before).
{
    echo "$PROLOGUE"
    cat <<'EOF'
WITH own AS (SELECT card, max(qm, 0) AS qm, max(qn, 0) AS qn, max(qv, 0) AS qv, mint, near, vg FROM cards
             WHERE qm > 0 OR qn > 0 OR qv > 0),
first AS (SELECT card, min(day) AS day, mint, near, vg FROM history GROUP BY card),
base AS (SELECT sum(o.qm * coalesce(f.mint, o.mint) + o.qn * coalesce(f.near, o.near) + o.qv * coalesce(f.vg, o.vg)) AS w
         FROM own o LEFT JOIN first f USING (card)),
delta AS (SELECT h.day, sum(o.qm * (h.mint - p.mint) + o.qn * (h.near - p.near) + o.qv * (h.vg - p.vg)) AS d
          FROM own o JOIN history h ON h.card = o.card
          JOIN history p ON p.card = h.card
           AND p.day = (SELECT max(day) FROM history x WHERE x.card = h.card AND x.day < h.day)
          GROUP BY h.day),
days AS (SELECT DISTINCT day FROM history WHERE day > 0),
worth AS (SELECT 0 AS day, w, 0.0 AS change FROM base
          UNION ALL
          SELECT days.day, base.w + sum(coalesce(delta.d, 0)) OVER (ORDER BY days.day), coalesce(delta.d, 0)
          FROM days, base LEFT JOIN delta USING (day))
SELECT CASE day WHEN 0 THEN 'before' ELSE printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) END,
       printf('%.2f', w), CASE WHEN round(change, 2) = 0 THEN '0.00' ELSE printf('%+.2f', change) END
FROM worth ORDER BY day;
EOF
} >"$DATA/value.sql"
# movers: then is the row in force on the day (the latest on or before it,
# else the first), now the card's price; in cents, ties by per cent, then key.
{
    echo "$PROLOGUE"
    sed "s/@SINCE@/$(echo $SINCE | tr -d -)/; s/@TOP@/$TOP/" <<'EOF'
CREATE TEMP TABLE moved AS
WITH t AS (SELECT c.*, coalesce((SELECT max(day) FROM history h WHERE h.card = c.card AND h.day <= @SINCE@),
                                (SELECT min(day) FROM history h WHERE h.card = c.card)) AS then_day
           FROM cards c),
m AS (SELECT t.card, t.year, t.abbrev, t.number, t.type, t.player,
             CAST(round(h.mint * 100) AS INTEGER) AS then_c, CAST(round(t.mint * 100) AS INTEGER) AS now_c,
             CAST(max(t.qm, 0) * (round(t.mint * 100) - round(h.mint * 100)) +
                  max(t.qn, 0) * (round(t.near * 100) - round(h.near * 100)) +
                  max(t.qv, 0) * (round(t.vg * 100) - round(h.vg * 100)) AS INTEGER) AS owned_c
      FROM t JOIN history h ON h.card = t.card AND h.day = t.then_day)
SELECT *, now_c - then_c AS change_c,
       CASE WHEN then_c = 0 THEN 1e308 ELSE 100.0 * (now_c - then_c) / then_c END AS pct
FROM m WHERE now_c <> then_c;
CREATE TEMP TABLE top AS
  SELECT * FROM (SELECT * FROM moved WHERE change_c > 0 ORDER BY change_c DESC, pct DESC, card LIMIT @TOP@);
INSERT INTO top SELECT * FROM (SELECT * FROM moved WHERE change_c < 0 ORDER BY change_c, pct, card LIMIT @TOP@);
SELECT CASE WHEN year < 2000 THEN printf('%02d', year - 1900) ELSE year END, abbrev, number, '"' || rtrim(type) || '"',
       printf('%.2f', then_c / 100.0), printf('%.2f', now_c / 100.0), printf('%+.2f', change_c / 100.0),
       CASE WHEN then_c = 0 THEN 'new' ELSE printf('%+.1f', pct) END,
       CASE owned_c WHEN 0 THEN '0.00' ELSE printf('%+.2f', owned_c / 100.0) END, rtrim(player)
FROM top ORDER BY rowid;
EOF
} >"$DATA/movers.sql"

tool_value() { "$TOOL" value "$DATA/collection"; }
sqlite_value() { sqlite3 -readonly "$DATA/history.sqlite" <"$DATA/value.sql"; }
tool_movers() { "$TOOL" movers --since $SINCE --top $TOP "$DATA/collection"; }
sqlite_movers() { sqlite3 -readonly "$DATA/history.sqlite" <"$DATA/movers.sql"; }

# Both answer the same, to the cent; a per cent may differ in its last digit
# where the two printf round an exact half differently.
same() {
    awk -v what="$1" 'NR == FNR { a[FNR] = $0; n = FNR; next }
        FNR == 1 && what == "movers" { next }  # vlmtool prints a header line
        {
            m++
            if (a[m] == $0) next
            k = split(a[m], x, " ")
            if (k != split($0, y, " ")) bad = 1
            for (i = 1; i <= k && !bad; i++)
                if (x[i] != y[i] && !(what == "movers" && i == 8 && (x[i] - y[i]) ^ 2 <= 0.0101)) bad = 1
            if (bad) { print "history_bench: " what " differs on row " m ":\n  sqlite3: " a[m] "\n  vlmtool: " $0; exit 1 }
        }
        END { if (!bad && m != n) { print "history_bench: " what ": sqlite3 " n " rows, vlmtool " m; exit 1 } }' \
        "$DATA/$1.sqlite.out" "$DATA/$1.tool.out"
}
sqlite_value >"$DATA/value.sqlite.out"
tool_value | awk '{$1 = $1; print}' >"$DATA/value.tool.out"
sqlite_movers >"$DATA/movers.sqlite.out"
tool_movers | awk '{$1 = $1; print}' >"$DATA/movers.tool.out"
[ "$(wc -l <"$DATA/value.sqlite.out")" -eq 25 ] || fail "sqlite3 gave $(wc -l <"$DATA/value.sqlite.out") rows, not 24 dates and before"
[ "$(wc -l <"$DATA/movers.sqlite.out")" -eq $((2 * TOP)) ] || fail "sqlite3 gave fewer than $TOP rises and $TOP falls"
same value || exit 1
same movers || exit 1

# One pair of runs: the two wall times in ms and their ratio.
pair() {
    t0=$(date +%s%N)
    "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    "$2" >/dev/null 2>&1 || true
    t2=$(date +%s%N)
    awk -v a=$((t1 - t0)) -v b=$((t2 - t1)) 'BEGIN {printf "%d %d %.3f\n", a / 1e6, b / 1e6, a / (b > 0 ? b : 1)}'
}
column_median() { awk -v n="$1" '{print $n}' "$2" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%s history entries, %s runs of each; whole processes (ms, median)\n' "$entries" "$RUNS"
printf '%-8s %10s %10s %8s\n' "" vlmtool sqlite3 ratio
slower=""
for q in value movers; do
    : >"$DATA/$q.pairs"
    i=0
    while [ $i -lt "$RUNS" ]; do
        pair tool_$q sqlite_$q >>"$DATA/$q.pairs"
        i=$((i + 1))
    done
    r=$(column_median 3 "$DATA/$q.pairs")
    printf '%-8s %10s %10s %8s\n' $q "$(column_median 1 "$DATA/$q.pairs")" "$(column_median 2 "$DATA/$q.pairs")" "$r"
    awk -v r="$r" 'BEGIN {exit !(r > 1)}' && slower="$slower $q"
done
[ -z "$slower" ] || echo "history_bench: vlmtool is SLOWER than sqlite3 at:$slower"

# The import of one more guide, on a fresh copy of the collection each run
# (the copy is made before the clock starts).
: >"$DATA/import.ms"
i=0
while [ $i -lt 3 ]; do
    rm -rf "$DATA/copy" && cp -r "$DATA/collection" "$DATA/copy"
    t0=$(date +%s%N)
    "$TOOL" import-prices --date "$(guide_date 25)" "$(guide_csv 25)" "$DATA/copy" >/dev/null || fail "import-prices of guide 25 failed"
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000)) >>"$DATA/import.ms"
    i=$((i + 1))
done
printf 'import-prices of one guide (100 000 rows): %s ms, median of 3\n' "$(sort -n "$DATA/import.ms" | sed -n 2p)"

# The syncs of one price change with its history entry, and of a whole
# guide: those of the commits (the redo log) and those of bringing the files
# up to date when the program closes them (journals, files, the folder).
if command -v strace >/dev/null; then
    syncs() {
        rm -rf "$DATA/copy" && cp -r "$DATA/collection" "$DATA/copy"
        strace -f -e trace=openat,fdatasync,fsync -o "$DATA/strace.out" \
            "$TOOL" import-prices --date "$(guide_date 25)" "$1" "$DATA/copy" >/dev/null
        awk '/openat\(/ && / = [0-9]+$/ { split($0, q, "\""); name[$NF] = q[2]; next }
            /f(data)?sync\(/ {
                fd = $0; sub(/.*sync\(/, "", fd); sub(/\).*/, "", fd)
                n = name[fd]; all++
                if (n ~ /VLMREDO.LOG$/) log_++
                else if (n ~ /-journal$/) journal++
                else if (n !~ /[.][A-Z]+$/) folder++
                else files++
            }
            END { printf "%d (log %d, journals %d, files %d, folder %d)", all, log_, journal, files, folder }' \
            "$DATA/strace.out"
    }
    head -n 1 "$(guide_csv 25)" >"$DATA/one.csv"
    echo "syncs of one price change: $(syncs "$DATA/one.csv")"
    echo "syncs of one guide:        $(syncs "$(guide_csv 25)")"
fi
rm -rf "$DATA/copy"

# One price change on histories of 20 000, 2.4 million and 10 million entries.
sh "$(dirname "$0")/history_bench_change.sh" "$BUILD" "$TOOL" "$RUNS"
