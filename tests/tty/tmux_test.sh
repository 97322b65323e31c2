#!/bin/sh
# The real program in a real terminal: tmux runs vlm in an 80 x 25 window,
# the pane shows the menu bar row, a signal ends the program with its exit
# code, and an argument gives the usage text and exit code 7.
set -u
VLM="$1"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
WORK=$(mktemp -d)
# A name of its own, so that its signals reach no other test's program.
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$WORK/vlm-tmux-test"
VLM="$WORK/vlm-tmux-test"
SOCK="$WORK/tmux.sock"
runs=0
# A server of its own for every run: a new session on the socket of a server
# that is still going away fails ("server exited unexpectedly") on a busy machine.
fresh_server() { runs=$((runs + 1)); SOCK="$WORK/tmux$runs.sock"; }
trap 'tmux -S "$SOCK" kill-server 2>/dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; echo "--- pane:"; cat "$WORK/pane" 2>/dev/null; exit 1; }

# start ARGS...: runs vlm in a fresh pane inside $WORK/coll, with the
# variables in $ENVS; its standard error goes to $WORK/err, and $WORK/tty
# says whether the terminal's modes were the same after it as before.
ENVS=""
start() {
    mkdir -p "$WORK/coll"
    rm -f "$WORK/tty" "$WORK/err"
    fresh_server
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$WORK/coll' && s=\$(stty -g); env TERM=xterm-256color $ENVS '$VLM' $* 2> '$WORK/err'; echo \"exit=\$?\" > '$WORK/exit'; [ \"\$(stty -g)\" = \"\$s\" ] && echo same > '$WORK/tty'; sleep 30"
    tmux -S "$SOCK" set-option -g escape-time 0 >/dev/null
}
restored() {  # restored WHEN: the terminal's modes and screen are the user's again
    i=0
    while [ $i -lt 20 ] && [ ! -s "$WORK/tty" ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$WORK/tty" ] || fail "the terminal's modes were not restored $1"
    tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
    grep -q "Velmora V2" "$WORK/pane" && fail "the screen did not come back $1"
    return 0
}
wait_for() {  # wait_for TEXT: until the pane shows TEXT (10 s at most: a loaded machine)
    i=0
    while [ $i -lt 100 ]; do
        tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane" 2>/dev/null
        grep -q "$1" "$WORK/pane" && return 0
        sleep 0.1; i=$((i + 1))
    done
    return 1
}
wait_exit() {
    i=0
    while [ $i -lt 100 ]; do
        [ -s "$WORK/exit" ] && { cat "$WORK/exit"; return 0; }
        sleep 0.1; i=$((i + 1))
    done
    echo "exit=none"
}

send() { tmux -S "$SOCK" send-keys -t vlm "$@"; sleep 0.2; }
launch() {  # launch WHEN: a fresh run of vlm, up to its main screen
    rm -f "$WORK/exit"
    start
    wait_for "Velmora V2" || fail "no menu bar row $1"
}
quit() {  # quit WHEN: Alt-O Q from the main screen ends with exit code 0
    send Escape o; send q
    [ "$(wait_exit)" = "exit=0" ] || fail "exit code after Quit $1: $(cat "$WORK/exit" 2>/dev/null)"
    tmux -S "$SOCK" kill-server
}

# The main screen, then SIGTERM.
start
wait_for "Velmora V2" || fail "no menu bar row"
wait_for "Select" || fail "no status row"  # the last row: the whole screen is out
line=$(head -n 1 "$WORK/pane")
echo "$line" | grep -Eq '^ INFO  CARDS  REPORTS  OPTIONS   Velmora V2 {16}(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-9]{2}-[0-9]{2}-[0-9]{2} [ 1][0-9]:[0-9]{2}[ap]m' \
    || fail "menu bar row: '$line'"
sed -n 2p "$WORK/pane" | grep -q '░░░░░░░░░░' || fail "no desktop"
[ -f "$WORK/coll/FABRV.DAT" ] || fail "FABRV.DAT not created"

# Too small a terminal: a notice, then the screen intact again.
tmux -S "$SOCK" resize-window -t vlm -x 60 -y 20
wait_for "needs a terminal of 80 x 25" || fail "no notice on a small terminal"
tmux -S "$SOCK" resize-window -t vlm -x 80 -y 25
wait_for "Velmora V2" || fail "the screen did not come back after resizing"
sed -n 24p "$WORK/pane" | grep -q "░░░░░░░░░░" && sed -n 25p "$WORK/pane" | grep -q "Select" || fail "desktop not repainted after resizing"

# Suspended by SIGTSTP and resumed with the screen repainted.
pkill -TSTP -f "^$VLM\$" || fail "vlm not running"
sleep 0.5
pkill -CONT -f "^$VLM\$"
wait_for "Velmora V2" || fail "no repaint after SIGCONT"

pkill -TERM -f "^$VLM\$" || fail "vlm not running"
[ "$(wait_exit)" = "exit=143" ] || fail "exit code after SIGTERM: $(cat "$WORK/exit" 2>/dev/null)"
ls "$WORK/coll" | grep -q -- '-journal$' && fail "a journal was left after SIGTERM"
tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
grep -q "Velmora V2" "$WORK/pane" && fail "the screen did not come back"
tmux -S "$SOCK" kill-server

# Alt-1 is F1: the help of the highlighted item; Alt-O then Q quits.
launch "for Alt-1"
tmux -S "$SOCK" send-keys -t vlm Escape 1
wait_for "The INFO menu" || fail "Alt-1 did not show the help of Instructions"
tmux -S "$SOCK" send-keys -t vlm Escape
sleep 0.3
tmux -S "$SOCK" send-keys -t vlm Escape o
wait_for "Quit Program" || fail "Alt-O did not pull down OPTIONS"
tmux -S "$SOCK" send-keys -t vlm q
[ "$(wait_exit)" = "exit=0" ] || fail "exit code after Quit: $(cat "$WORK/exit" 2>/dev/null)"
tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
grep -q "Velmora V2" "$WORK/pane" && fail "the screen did not come back after Quit"
tmux -S "$SOCK" kill-server

# A new collection from scratch, by keys; it is still there next time.
rm -rf "$WORK/coll"
launch "for a new collection"
send Escape c; send c
wait_for "Would You Like To Attemp To Create One" || fail "no question to build the index"
send Enter
wait_for "Add New Set" || fail "no Add New Set form"
send 9 1
wait_for "Add New Abbreviation" || fail "no Add New Abbreviation form"
send b t o p p; send t o p p s; send F10
wait_for "BTOPP  Topps" || fail "the new company is not in the list"
send Enter
send Escape
wait_for " 91  BTOPP Topps" || fail "the new set is not in Available Sets"
send Escape; quit "of the new collection"
[ -f "$WORK/coll/91BTOPP.DAT" ] || fail "no card data file for the new set"
launch "on the second start"
send Escape c; send c
wait_for " 91  BTOPP Topps" || fail "the set is gone on the second start"
# Three cards by keys, one changed, one quantity raised.
send Enter
wait_for "Add New Card" || fail "no Add New Card for a set without cards"
send 1 Enter Enter; send a n n F10
send b o b F10; send c a l F10; send Escape
wait_for "  3   Cal" || fail "the three cards are not in the list"
send Down Enter
wait_for "Change Card" || fail "no Change Card"
send 2 . 5 0 F10
send +
wait_for "  3   Cal  .*0.00     1" || fail "the quantity was not raised"
send Escape; send Escape; quit "the second time"
launch "on the third start"
send Escape c; send c; send Enter
wait_for "  1   Ann  .*0.00     0" || fail "card 1 is not as entered"
grep -q "  2   Bob  .*2.50     0" "$WORK/pane" || fail "card 2 is not as changed"
grep -q "  3   Cal  .*0.00     1" "$WORK/pane" || fail "card 3 lost its quantity"
send Escape; send Escape
# The inventory of the set on the screen, with its pause at the end.
send Escape r; send i
wait_for "List One Card Set Only?" || fail "no inventory question"
send y; send n
wait_for " 91  BTOPP Topps" || fail "no set list for the inventory"
send Enter
wait_for "Printer" || fail "no Printer or Screen choice"
send s
wait_for "Press  ESC  To Exit Or Any Other Key To Continue.." || fail "no pause of the screen report"
grep -q "Card Inventory For: 91 Topps" "$WORK/pane" || fail "no inventory heading on the screen"
grep -q "  3   Cal  " "$WORK/pane" || fail "the counted card is not listed"
grep -q "Values:" "$WORK/pane" || fail "no totals block"
send x
wait_for "Find Player Report" || fail "the menu did not come back after the report"
send Escape; quit "the third time"

# SIGHUP and SIGINT with the card list open: their exit codes, the
# screen given back after SIGINT, no journal left and the cards still there.
for sig in HUP:129 INT:130; do
    launch "before SIG${sig%:*}"
    send Escape c; send c; send Enter
    wait_for "  3   Cal  " || fail "no card list before SIG${sig%:*}"
    pkill -"${sig%:*}" -f "^$VLM\$" || fail "vlm not running"
    [ "$(wait_exit)" = "exit=${sig#*:}" ] || fail "exit code after SIG${sig%:*}: $(cat "$WORK/exit" 2>/dev/null)"
    if [ "${sig%:*}" = INT ]; then
        tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
        grep -q "Velmora V2" "$WORK/pane" && fail "the screen did not come back after SIGINT"
    fi
    ls "$WORK/coll" | grep -q -- '-journal$' && fail "a journal was left after SIG${sig%:*}"
    tmux -S "$SOCK" kill-server
done
launch "after the signals"
send Escape c; send c; send Enter
wait_for "  3   Cal  .*0.00     1" || fail "the cards changed after the signals"
send Escape; send Escape; quit "after the signals"

# INFO / Instructions: the document from the data folder, paged with PgDn.
launch "for the instructions"
send Escape i; send i
wait_for "VELMORA  INSTRUCTIONS" || fail "the instructions did not open"
send PgDn
wait_for "The card list" || fail "PgDn did not page the instructions"
grep -q "VELMORA  INSTRUCTIONS" "$WORK/pane" && fail "the first page is still shown after PgDn"
send Escape
wait_for "Simple Gospel" || fail "the menu did not come back after the document"
quit "from the document test"

# A crash still leaves a working terminal behind.
launch "before SIGSEGV"
pkill -SEGV -f "^$VLM\$" || fail "vlm not running"
code=$(wait_exit)
[ "$code" = "exit=139" ] || fail "exit code after SIGSEGV: $code"
tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
grep -q "Velmora V2" "$WORK/pane" && fail "the screen was not given back after a crash"
tmux -S "$SOCK" kill-server

# Without UTF-8 the desktop falls back to the terminal's line-drawing set.
rm -f "$WORK/exit"
mkdir -p "$WORK/coll"
fresh_server
tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
    "cd '$WORK/coll' && LANG=C LC_ALL=C TERM=xterm-256color '$VLM'; echo \"exit=\$?\" > '$WORK/exit'; sleep 30"
wait_for "Velmora V2" || fail "no menu bar row without UTF-8"
# The line-drawing set is switched in with SO (0x0E): the pull-down's
# corner and sides are "l" and "q" there, the desktop's shade is "a".
tmux -S "$SOCK" capture-pane -p -e -t vlm | sed -n 2p > "$WORK/acs"
grep -q "$(printf '\016')lqqqqqqqqqqqqqqqqqk.*aaaaaaaaaa" "$WORK/acs" || fail "no line drawing without UTF-8"
pkill -TERM -f "^$VLM\$"
[ "$(wait_exit)" = "exit=143" ] || fail "exit code after SIGTERM without UTF-8"
tmux -S "$SOCK" kill-server

# An argument: the usage text, any key, exit code 7.
rm -f "$WORK/exit" "$WORK/coll/FABRV.DAT"
start -h
wait_for "USAGE: VLM" || fail "no usage text"
grep -q "Hit Any Key" "$WORK/pane" || fail "no 'Hit Any Key'"
tmux -S "$SOCK" send-keys -t vlm x
[ "$(wait_exit)" = "exit=7" ] || fail "exit code of the usage: $(cat "$WORK/exit" 2>/dev/null)"
[ -f "$WORK/coll/FABRV.DAT" ] && fail "the usage created FABRV.DAT"
restored "after the usage"
tmux -S "$SOCK" kill-server

# --help and --version: standard output, exit code 0, no screen, no file.
for arg in --help:Usage --version:Velmora; do
    rm -f "$WORK/exit"
    start "${arg%:*}"
    [ "$(wait_exit)" = "exit=0" ] || fail "exit code of ${arg%:*}: $(cat "$WORK/exit" 2>/dev/null)"
    tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
    grep -q "${arg#*:}" "$WORK/pane" || fail "${arg%:*} printed nothing"
    grep -q "Velmora V2" "$WORK/pane" && fail "${arg%:*} drew the screen"
    [ -s "$WORK/err" ] && fail "${arg%:*} wrote on standard error: $(cat "$WORK/err")"
    [ -f "$WORK/coll/FABRV.DAT" ] && fail "${arg%:*} created FABRV.DAT"
    tmux -S "$SOCK" kill-server
done

# What cannot show the screen: one line on standard error, exit code 7,
# at once, nothing created. An unknown terminal, a terminal that cannot
# address the cursor, a standard input or output that is not a terminal.
for case in "no-such-terminal-here:no-such-terminal-here::" "dumb:cannot address the cursor::" \
    "xterm-256color:standard input is not a terminal:</dev/null:" \
    "xterm-256color:standard output is not a terminal:>'$WORK/out':"; do
    t=${case%%:*}; rest=${case#*:}; said=${rest%%:*}; rest=${rest#*:}; redir=${rest%:}
    rm -f "$WORK/exit" "$WORK/out"
    start_env="TERM=$t"
    mkdir -p "$WORK/coll"
    rm -f "$WORK/tty" "$WORK/err"
    fresh_server
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$WORK/coll' && s=\$(stty -g); env $start_env '$VLM' $redir 2> '$WORK/err'; echo \"exit=\$?\" > '$WORK/exit'; [ \"\$(stty -g)\" = \"\$s\" ] && echo same > '$WORK/tty'; sleep 30"
    [ "$(wait_exit)" = "exit=7" ] || fail "exit code for '$said': $(cat "$WORK/exit" 2>/dev/null)"
    [ "$(wc -l < "$WORK/err")" = 1 ] && grep -q "$said" "$WORK/err" || fail "message for '$said': $(cat "$WORK/err")"
    [ -f "$WORK/coll/FABRV.DAT" ] && fail "'$said' created FABRV.DAT"
    [ -s "$WORK/out" ] && fail "'$said' wrote on standard output"
    restored "after '$said'"
    tmux -S "$SOCK" kill-server
done

# Every other signal whose default ends the process: exit code 128 + the
# signal, the terminal's modes and screen given back.
for sig in QUIT:131 USR1:138 USR2:140 ALRM:142 PIPE:141 XCPU:152 VTALRM:154 PROF:155; do
    launch "before SIG${sig%:*}"
    pkill -"${sig%:*}" -f "^$VLM\$" || fail "vlm not running"
    [ "$(wait_exit)" = "exit=${sig#*:}" ] || fail "exit code after SIG${sig%:*}: $(cat "$WORK/exit" 2>/dev/null)"
    restored "after SIG${sig%:*}"
    tmux -S "$SOCK" kill-server
done

# Printing never hangs. The collection has the set 91 BTOPP from above.
print_set() {  # print_set WHEN: REPORTS, Print A Card Set, the set, Printer
    send Escape r; send p
    wait_for " 91  BTOPP Topps" || fail "no set list $1"
    send Enter
    wait_for "Printer" || fail "no Printer or Screen choice $1"
    send p
}
# A length of its own, so that no other test's sleep is taken for this one's.
NAP="1000.$$"
running() { pgrep -f "^sleep $NAP\$" > /dev/null; }
# A command that never ends: the message within its bound of 10 s, the
# command ended, the program goes on.
ENVS="VLM_PRINTER='|sleep $NAP'"
launch "with a printer command that never ends"
print_set "with a command that never ends"
wait_for "Printing - Please Wait" || fail "no printing box"
running || fail "the printer command did not start"
i=0
while [ $i -lt 150 ] && ! grep -q "The Report Was Not Printed" "$WORK/pane"; do
    sleep 0.1; i=$((i + 1)); tmux -S "$SOCK" capture-pane -p -t vlm > "$WORK/pane"
done
grep -q "The Printer Failed" "$WORK/pane" || fail "no message within the bound for a command that never ends"
running && fail "the printer command was not ended"
send Enter
wait_for "Find Player Report" || fail "the menu did not come back after the failed printing"
send Escape; quit "after the failed printing"
# SIGTERM while printing: the command ended, exit code 143 at once.
launch "before SIGTERM while printing"
print_set "before SIGTERM"
wait_for "Printing - Please Wait" || fail "no printing box before SIGTERM"
pkill -TERM -f "^$VLM\$" || fail "vlm not running while printing"
i=0
# Well within the printer's bound of 10 s: the signal ended it.
while [ $i -lt 50 ] && [ ! -s "$WORK/exit" ]; do sleep 0.1; i=$((i + 1)); done
[ "$(cat "$WORK/exit" 2>/dev/null)" = "exit=143" ] || fail "SIGTERM while printing: $(cat "$WORK/exit" 2>/dev/null)"
running && fail "the printer command outlived SIGTERM"
restored "after SIGTERM while printing"
tmux -S "$SOCK" kill-server
# A FIFO without a reader: the message at once, keys work.
mkfifo "$WORK/printer.fifo"
ENVS="VLM_PRINTER='$WORK/printer.fifo'"
launch "with a FIFO as the printer"
print_set "to a FIFO"
wait_for "The Report Was Not Printed" || fail "no message for a FIFO without a reader"
send Enter
send Escape; quit "after the FIFO"
ENVS=""

echo "tmux terminal tests passed"
