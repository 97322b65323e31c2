#!/bin/sh
# Installs the Debian packages one use of Velmora needs, when any is
# missing: run (building and running the program), test, bench, fuzz,
# clang (the tests built by clang) or format (clang-format).
# Runs apt-get only when something is missing.
set -e
RUN="cmake make g++ libncurses-dev ncurses-base"
case "${1:-test}" in
run)    PACKAGES="$RUN" ;;
test)   PACKAGES="$RUN libgtest-dev libgmock-dev tmux python3 man-db groff-base bsdextrautils strace" ;;
bench)  PACKAGES="$RUN libbenchmark-dev libsqlite3-dev sqlite3" ;;
fuzz)   PACKAGES="$RUN clang libclang-rt-dev" ;;
clang)  PACKAGES="$RUN clang" ;;
format) PACKAGES="clang-format" ;;
*)      echo "deps: unknown use '$1' (run, test, bench, fuzz, clang or format)" >&2; exit 2 ;;
esac
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "deps: installing$missing"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
