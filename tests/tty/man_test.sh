#!/bin/sh
# The program's manual page: man reads it without a warning, and it has
# every section and names every variable, key file and exit code that the
# program knows.
set -u
PAGE="$1"
fail() { echo "FAIL: $*"; exit 1; }
command -v man >/dev/null 2>&1 || fail "man is missing"
warnings=$(man --warnings -l "$PAGE" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "warnings from man: $warnings"
text=$(MANWIDTH=80 man -l "$PAGE" 2>/dev/null | col -b)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT SIGNALS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    printf '%s\n' "$text" | grep -q "^$section\$" || fail "no section $section"
done
for word in --help --version VLM_PRINTER ESCDELAY NO_COLOR TERM FABRV.DAT DIRINDEX.DAT vlm.prn vlm.hlp \
    INSTRUCT.shr "128 + signal" SIGTERM SIGHUP "vlmtool(1)"; do
    printf '%s\n' "$text" | grep -q -- "$word" || fail "the page does not name $word"
done
for code in 0 7; do
    printf '%s\n' "$text" | sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' | grep -Eq "^ +$code( |\$)" || fail "no exit code $code"
done
echo "manual page passed"
