#!/bin/sh
# vlmtool's bash completion, as bash runs it: commands, options, the values
# an option takes, and the set years and abbreviations of a collection.
# Usage: completion_test.sh VLMTOOL
set -eu
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > sets.csv <<'CSV'
year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,quantity_mint,quantity_near_mint,quantity_very_good
91,BTOPP,Topps,1,,A B,,1.00,1.00,1.00,1,0,0
91,FFLEE,Fleer,1,,A B,,1.00,1.00,1.00,1,0,0
2024,BTOPP,Topps,1,,A B,,1.00,1.00,1.00,1,0,0
CSV
mkdir collection
"$tool" import sets.csv collection > /dev/null
"$tool" completion > vlmtool.bash
mkdir -p collection/sub
cd collection
PATH=$(dirname "$tool"):$PATH bash -c '
source ../vlmtool.bash
failed=0
expect() {
    want=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _vlmtool
    got="${COMPREPLY[*]}"
    if [ "$got" != "$want" ]; then echo "[$*]: got \"$got\", want \"$want\""; failed=1; fi
}
expect "value" vlmtool va
expect "import import-prices" vlmtool im
expect "set sport year" vlmtool value --by ""
expect "--condition --csv --chart --cost" vlmtool value --c
expect "--since" vlmtool movers --s
expect "91 2024" vlmtool history ""
expect "BTOPP FFLEE" vlmtool history 91 ""
expect "BTOPP" vlmtool history 2024 ""
expect "sub" vlmtool movers --since 2024-01-01 s
expect "sub" vlmtool check s
expect "" vlmtool history 91 BTOPP ""
# An option of two values: a year, then an abbreviation of that year, then the operands.
expect "91 2024" vlmtool needed --set ""
expect "BTOPP FFLEE" vlmtool needed --set 91 ""
expect "BTOPP" vlmtool needed --set 2024 B
expect "sub" vlmtool needed --set 91 BTOPP s
expect "sub" vlmtool needed --csv --set 91 BTOPP --condition m s
exit $failed
'
echo "completion: all cases passed"
