#!/bin/sh
# vlmtool needed --csv over all sets of a collection of 100 sets of 1 000
# cards (bench/history_bench_data's checklist), as a whole process, beside
# the sqlite3 shell answering the same question from the same data with one
# set-based query: a table of the cards in key order (INTEGER PRIMARY KEY)
# with an index on (set, number, type), and a table of the sets, built once
# from the same CSV (the query's common tables materialized, the fastest form
# found). Both answers are compared line by line first, and a
# difference ends the script. Each pair runs RUNS times in turn, A B A B ...,
# and the medians of the wall times and of the ratio are printed.
# Usage: needed_bench.sh BUILD_BENCH_DIR VLMTOOL [RUNS]
NAME=needed
. "$(dirname "$0")/pair_lib.sh"
command -v sqlite3 >/dev/null || fail "sqlite3 is missing (scripts/deps.sh bench installs it)"
rm -rf "$DATA"
mkdir -p "$DATA/collection"
"$BUILD/bench/history_bench_data" "$DATA/csv"
"$TOOL" import "$DATA/csv/cards.csv" "$DATA/collection" >/dev/null || fail "the import of the checklist failed"

# The same cards for sqlite3. A set's key is its place in the order of the
# index (the year byte, then the abbreviation); its year as the CSV gives it.
sqlite3 "$DATA/needed.sqlite" >/dev/null <<EOF || fail "the sqlite3 database could not be built"
PRAGMA page_size=65536;
PRAGMA journal_mode=OFF;
PRAGMA synchronous=OFF;
.mode csv
CREATE TEMP TABLE c_in(year, abbreviation, set_name, number, type, player, class, price_mint, price_near_mint,
  price_very_good, quantity_mint, quantity_near_mint, quantity_very_good);
.import --skip 1 $DATA/csv/cards.csv c_in
CREATE TABLE sets(setk INTEGER PRIMARY KEY, yt TEXT, abbrev TEXT, set_name TEXT);
INSERT INTO sets SELECT NULL, CASE WHEN CAST(year AS INTEGER) < 2000 THEN printf('%02d', CAST(year AS INTEGER) % 100)
  ELSE year END, abbreviation, set_name FROM (SELECT DISTINCT year, abbreviation, set_name FROM c_in)
  ORDER BY CASE WHEN CAST(year AS INTEGER) < 100 THEN CAST(year AS INTEGER) ELSE CAST(year AS INTEGER) - 1900 END,
  CAST(abbreviation AS BLOB);
CREATE TABLE cards(card INTEGER PRIMARY KEY, setk INTEGER, number INTEGER, type TEXT, class TEXT, player TEXT,
  pm REAL, qm INTEGER);
INSERT INTO cards SELECT NULL, s.setk, CAST(c.number AS INTEGER), c.type, c.class, c.player,
  CAST(c.price_mint AS REAL), CAST(c.quantity_mint AS INTEGER)
  FROM c_in c JOIN sets s ON s.abbrev = c.abbreviation AND s.set_name = c.set_name
   AND s.yt = CASE WHEN CAST(c.year AS INTEGER) < 2000 THEN printf('%02d', CAST(c.year AS INTEGER) % 100) ELSE c.year END
  ORDER BY s.setk, CAST(c.number AS INTEGER), CAST(c.type AS BLOB);
CREATE INDEX cards_set ON cards(setk, number, type);
ANALYZE;
EOF

# needed in SQL: the complete sets of each set, the single cards held no
# more often, their cents, each set's count and cost, and all sets'.
cat >"$DATA/needed.sql" <<'EOF'
.output /dev/null
PRAGMA mmap_size=1073741824;
.output stdout
.mode list
WITH single AS MATERIALIZED (SELECT * FROM cards WHERE number <> 0),
s AS MATERIALIZED (SELECT setk, max(min(qm), 0) AS complete FROM single GROUP BY setk),
need AS MATERIALIZED (SELECT c.*, s.complete, CAST(round(c.pm * 100) AS INTEGER) AS cents
         FROM single c JOIN s USING (setk) WHERE c.qm <= s.complete),
rows AS (
  SELECT n.setk, 0 AS part, n.number, n.type, printf('card,%s,%s,%s,%d,%d,%s,%s,%s,1,%d.%02d', t.yt, t.abbrev,
         t.set_name, n.complete, n.number, n.type, n.class, n.player, n.cents / 100, n.cents % 100) AS line
  FROM need n JOIN sets t USING (setk)
  UNION ALL
  SELECT t.setk, 1, 0, '', printf('set,%s,%s,%s,%d,,,,,%d,%d.%02d', t.yt, t.abbrev, t.set_name,
         coalesce(s.complete, 0), count(n.setk), coalesce(sum(n.cents), 0) / 100, coalesce(sum(n.cents), 0) % 100)
  FROM sets t LEFT JOIN s USING (setk) LEFT JOIN need n USING (setk) GROUP BY t.setk
  UNION ALL
  SELECT 1e18, 2, 0, '', printf('all,,,,,,,,,%d,%d.%02d', count(*), coalesce(sum(cents), 0) / 100,
         coalesce(sum(cents), 0) % 100) FROM need)
SELECT line FROM rows ORDER BY setk, part, number, type;
EOF

tool_needed() { "$TOOL" needed --csv "$DATA/collection"; }
sqlite_needed() { sqlite3 -readonly "$DATA/needed.sqlite" <"$DATA/needed.sql"; }

# Both answer the same, line by line (vlmtool's header row and CR aside).
sqlite_needed >"$DATA/sqlite.out"
tool_needed | tail -n +2 | tr -d '\r' >"$DATA/tool.out"
[ "$(grep -c '^card,' "$DATA/sqlite.out")" -gt 1000 ] || fail "sqlite3 found too few needed cards"
cmp -s "$DATA/sqlite.out" "$DATA/tool.out" || {
    diff "$DATA/sqlite.out" "$DATA/tool.out" | head -5 >&2
    fail "the answers differ"
}


pairs tool_needed sqlite_needed "$DATA/pairs"
r=$(column_median 3 "$DATA/pairs")
printf 'needed --csv, %s needed cards of 100 000, %s runs of each; whole processes (ms, median)\n' \
    "$(grep -c '^card,' "$DATA/tool.out")" "$RUNS"
printf '%-8s %10s %10s %8s\n' "" vlmtool sqlite3 ratio
printf '%-8s %10s %10s %8s\n' needed "$(column_median 1 "$DATA/pairs")" "$(column_median 2 "$DATA/pairs")" "$r"
awk -v r="$r" 'BEGIN {exit !(r > 1)}' && echo "needed_bench: vlmtool is SLOWER than sqlite3"
exit 0
