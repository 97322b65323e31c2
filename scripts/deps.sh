#!/bin/sh
# Installs the Debian packages that building and testing Velmora need, when
# any is missing. Runs apt-get only when something is missing.
set -e
PACKAGES="cmake make g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libsqlite3-dev tmux python3"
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
