#!/bin/sh
# Every report to the printer, the whole program as one process
# (bench/print_report: the keys of the report on the scripted terminal,
# printing to a file), beside the sqlite3 shell writing the same text from
# the same cards (the table that bench/report_bench leaves in
# bench-data/reports/cards.sqlite). Both are checked to write the same
# bytes first; then each runs RUNS times in turn, A B A B ..., and the
# medians of the wall times and their ratio are printed.
# Usage: print_bench.sh BUILD_BENCH_DIR [RUNS]
set -eu
BUILD=$(cd "$1" && pwd)
RUNS=${2:-7}
# Where report_bench left its data: VLM_BENCH_DIR, or bench-data, taken
# from the benchmark build folder as report_bench takes it.
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/reports
DB="$DATA/cards.sqlite"
PRINT="$BUILD/bench/print_report"
command -v sqlite3 >/dev/null || { echo "print_bench: sqlite3 is missing"; exit 1; }
[ -f "$DB" ] || { echo "print_bench: no $DB (bench/report_bench makes it)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
NL="char(10, 13)"

# The lines of a report and its page breaks, as the printer gets them:
# each line ended by LF CR, a form feed and the page header after every
# 55th line, a form feed at the end. $1: the first page's header (an SQL
# text, lines joined by LF CR, the last one ended too) and its line count
# $2, $3: the header of page pg and its count $4; $5: 1 or 2 lines a card;
# $6: a query of (year, abbrev, number, type, l1, l2) in key order (l2 the
# second line of a card); $7: the closing lines, a query of (j, line).
paged() {
    brk() {  # the page break before line $1, or nothing
        echo "CASE WHEN $1 = 0 THEN $FIRST WHEN $1 >= 55 - $H1 AND ($1 - (55 - $H1)) % (55 - $HC) = 0 THEN
          char(12) || (SELECT $CONT FROM (SELECT ($1 - (55 - $H1)) / (55 - $HC) + 2 AS pg)) ELSE '' END"
    }
    FIRST=$1 H1=$2 CONT=$3 HC=$4
    if [ "$5" = 2 ]; then
        row="$(brk "2 * r") || l1 || $NL || $(brk "2 * r + 1") || l2"
    else
        row="$(brk r) || l1"
    fi
    cat <<EOF
.mode list
.headers off
.separator "" "\n\r"
CREATE TEMP TABLE body AS
  SELECT row_number() OVER (ORDER BY year, abbrev, number, type) - 1 AS r, l1, l2 FROM ($6);
SELECT $row FROM body ORDER BY r;
SELECT $(brk "(SELECT $5 * count(*) FROM body) + j") || line FROM ($7) ORDER BY j;
.separator "" ""
SELECT char(12);
EOF
}

# A text in SQL for a line end in a header.
lines() {  # lines TEXT...: the SQL text of these lines, each ended by LF CR
    out="''"
    for l in "$@"; do out="$out || '$l' || $NL"; done
    echo "$out"
}

CARD="printf(' %3d%-2.2s %-25.25s   %s   %8.2f %8.2f %8.2f', number, type, player, cls, p0, p1, p2)"
SETCOL="printf('%2d %-5.5s ', year, abbrev)"
QTY="printf('%5d    %5d    %5d', q0, q1, q2)"
COLS1=" Card       Player Name          Class   Mint   Near Mt  Very Gd "
DASH1=" ----- ------------------------- ----- -------- -------- --------"
COLS2="   Set    Card       Player Name          Class   Mint   Near Mt  Very Gd "
DASH2=" -------- ----- ------------------------- ----- -------- -------- --------"
# An amount as the reports show it: thousands separated, right-aligned.
money() {  # money EXPR WIDTH
    echo "printf('%$2s', printf('%,d', CAST($1 AS INTEGER)) || substr(printf('%.2f', $1), -3))"
}
COUNTED="q0 + q1 + q2 > 0"
# The closing block of the inventory: totals of the counted cards in range.
totals() {  # totals WHERE DASHES
    cat <<EOF
SELECT 0 AS j, '$2' AS line UNION ALL SELECT 1, '' UNION ALL
SELECT 2, '            Mint        Near Mint     Very Good       Total' UNION ALL
SELECT 3, '        ------------- ------------- ------------- --------------' UNION ALL
SELECT 4, 'Values: ' || $(money vm 13) || ' ' || $(money vn 13) || ' ' || $(money vg 13) || ' ' || $(money "vm + vn + vg" 14)
  FROM (SELECT sum(p0 * max(q0, 0)) AS vm, sum(p1 * max(q1, 0)) AS vn, sum(p2 * max(q2, 0)) AS vg FROM cards WHERE $1) UNION ALL
SELECT 5, '  Quan: ' || printf('%13d %13d %13d %14d', sum(q0), sum(q1), sum(q2), sum(q0 + q1 + q2))
  FROM cards WHERE $1
EOF
}
NOTHING="SELECT 0 AS j, '' AS line WHERE 0"
SET="year = 50 AND abbrev = 'BBBBB'"
SETNAME="printf('%-25s', 'Set of 50BBBBB')"
RANGE="year BETWEEN 0 AND 99 AND substr(abbrev, 1, 1) = 'B'"

set_list_sql() {
    h="$(lines "" "") || 'Set List: 50 ' || $SETNAME || printf('  Page [%2d]', pg) || $NL || $(lines "" "$COLS1" "$DASH1")"
    paged "$(echo "$h" | sed 's/pg/1/')" 6 "$h" 6 1 \
        "SELECT year, abbrev, number, type, $CARD AS l1, NULL AS l2 FROM cards WHERE $SET" "$NOTHING"
}
rookies_sql() {
    h="$(lines "" "") || 'Rookie Report For Set: 50 ' || $SETNAME || printf('  Page [%2d]', pg) || $NL || $(lines "" "$COLS1" "$DASH1")"
    paged "$(echo "$h" | sed 's/pg/1/')" 6 "$h" 6 2 \
        "SELECT year, abbrev, number, type, $CARD AS l1, printf('%42s', '') || $QTY AS l2 FROM cards
           WHERE $SET AND cls = 'R'" "$NOTHING"
}
inventory_sql() {
    h="$(lines "" "") || printf(' Card Inventory Page [%2d]', pg) || $NL || $(lines "" "$COLS2" "$DASH2")"
    paged "$(echo "$h" | sed 's/pg/1/')" 6 "$h" 6 2 \
        "SELECT year, abbrev, number, type, ' ' || $SETCOL || substr($CARD, 2) AS l1,
                printf('%51s', '') || $QTY AS l2 FROM cards WHERE $RANGE AND $COUNTED" \
        "$(totals "$RANGE AND $COUNTED" " $(printf '%073d' 0 | tr 0 -)")"
}
summary_sql() {
    h="$(lines "" "") || printf(' Card Inventory Summary Page [%2d]', pg) || $NL || $(lines "" \
        "              Set                 Mint        Near Mint     Very Good" \
        " -- ------------------------- ------------- ------------- -------------")"
    paged "$(echo "$h" | sed 's/pg/1/')" 6 "$h" 6 1 \
        "SELECT year, abbrev, 0 AS number, '' AS type,
                printf(' %2d %-25.25s %-13s %-13s %-13s', year, 'Set of ' || year || abbrev,
                       $(money vm 13), $(money vn 13), $(money vg 13)) AS l1, NULL AS l2
           FROM (SELECT year, abbrev, sum(p0 * max(q0, 0)) AS vm, sum(p1 * max(q1, 0)) AS vn,
                        sum(p2 * max(q2, 0)) AS vg, sum(q0 + q1 + q2) AS q
                   FROM cards WHERE $RANGE AND $COUNTED GROUP BY year, abbrev) WHERE q != 0" \
        "$(totals "$RANGE AND $COUNTED" " $(printf '%070d' 0 | tr 0 -)")"
}
player_sql() {
    first="$(lines "" "" " Report Search For Player:" "" " Smith*                   " "" " Years:  0-99  Sport: B" "" "$COLS2" "$DASH2")"
    h="$(lines "" "") || printf('Player Search Page [%2d]', pg) || $NL || $(lines "" "$COLS2" "$DASH2")"
    paged "$first" 10 "$h" 6 2 \
        "SELECT year, abbrev, number, type, ' ' || $SETCOL || substr($CARD, 2) AS l1,
                printf('%51s', '') || $QTY AS l2 FROM cards WHERE $RANGE AND player LIKE 'SMITH%'" \
        "SELECT 0 AS j, ' $(printf '%073d' 0 | tr 0 -)' AS line"
}

printf '%-36s %12s %12s %8s\n' "report to the printer (ms, median)" "program" "sqlite3" "ratio"
status=0
for report in "set_list:<Alt-R>p<Enter>p" "rookies:<Alt-R>r<Enter>p" "inventory_range_detail:<Alt-R>inn0099bp" \
    "inventory_range_totals:<Alt-R>iny0099bp" "player_lookup_smith:<Alt-R>f0099bsmith*<Enter>p<Esc>"; do
    name=${report%%:*}
    keys=${report#*:}
    case $name in
    set_list) set_list_sql > "$WORK/q.sql" ;;
    rookies) rookies_sql > "$WORK/q.sql" ;;
    inventory_range_detail) inventory_sql > "$WORK/q.sql" ;;
    inventory_range_totals) summary_sql > "$WORK/q.sql" ;;
    player_lookup_smith) player_sql > "$WORK/q.sql" ;;
    esac
    # The same bytes from both, or the comparison means nothing.
    rm -f "$WORK/p.prn"
    VLM_PRINTER="$WORK/p.prn" "$PRINT" "$DATA" "$keys"
    sqlite3 -batch "$DB" < "$WORK/q.sql" > "$WORK/s.prn"
    if ! cmp -s "$WORK/p.prn" "$WORK/s.prn"; then
        echo "$name: the program and sqlite3 wrote different text"
        cmp "$WORK/p.prn" "$WORK/s.prn" | head -n 1
        status=1
        continue
    fi
    : > "$WORK/a"; : > "$WORK/b"
    i=0
    while [ $i -lt "$RUNS" ]; do
        rm -f "$WORK/p.prn"  # untimed, as sqlite3's output file is made by the shell
        t0=$(date +%s%N)
        VLM_PRINTER="$WORK/p.prn" "$PRINT" "$DATA" "$keys"
        t1=$(date +%s%N)
        sqlite3 -batch "$DB" < "$WORK/q.sql" > "$WORK/s.prn"
        t2=$(date +%s%N)
        echo $((t1 - t0)) >> "$WORK/a"
        echo $((t2 - t1)) >> "$WORK/b"
        i=$((i + 1))
    done
    a=$(sort -n "$WORK/a" | sed -n "$(( (RUNS + 1) / 2 ))p")
    b=$(sort -n "$WORK/b" | sed -n "$(( (RUNS + 1) / 2 ))p")
    awk -v n="$name" -v a="$a" -v b="$b" -v s="$(wc -c < "$WORK/p.prn")" \
        'BEGIN { printf "%-36s %12.1f %12.1f %8.2f   (%d bytes)\n", n, a / 1e6, b / 1e6, a / b, s }'
done
echo "(100 sets of 1 000 cards; whole processes, the same bytes from both; goal: ratio 1.0 or less)"
exit $status
