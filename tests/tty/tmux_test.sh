#!/bin/sh
# The real program in a real terminal: tmux runs vlm in an 80 x 25 window.
#   tmux_test.sh VLM [PART]
# Parts, each a test of its own (all, one after another, when none is named):
#   screen      the menu bar row, a small terminal, SIGTSTP without job
#               control, SIGTERM, Alt-1, a crash, the line-drawing set
#               without UTF-8
#   suspend     SIGTSTP under a shell's job control, then fg
#   startup     an argument, --help and --version, what cannot show the screen
#   signals     every other signal whose default ends the process
#   collection  a collection made by keys, kept over starts; SIGHUP and
#               SIGINT with the card list open; the instructions
#   printing    a printer command that never ends, SIGTERM while printing,
#               a FIFO without a reader
VLM="$1"
PART="${2:-}"
. "$(dirname "$0")/lib.sh"
need_tmux

launch() {  # launch WHEN [vlm_start options]: a fresh run of vlm, up to its main screen
    when="$1"; shift
    vlm_start -n -t "$@"
    shown "Velmora V2" "no menu bar row $when"
}
quit() {  # quit WHEN: Alt-O Q from the main screen ends with exit code 0
    keys Escape o; shown "Quit Program" "Alt-O did not pull down OPTIONS $when"
    keys q
    [ "$(vlm_wait_end)" = "exit=0" ] || fail "exit code after Quit $when: $(cat "$VLM_EXIT" 2>/dev/null)"
    vlm_stop
}
restored() {  # restored WHEN: the terminal's modes and screen are the user's again
    i=0
    while [ $i -lt $TTY_POLLS ] && [ ! -s "$WORK/tty" ]; do sleep 0.05; i=$((i + 1)); done
    [ -s "$WORK/tty" ] || fail "the terminal's modes were not restored $1"
    capture
    grep -q "Velmora V2" "$PANE" && fail "the screen did not come back $1"
    return 0
}
# The program ended by SIG gives exit code CODE and the screen back.
signalled() {  # signalled SIG CODE WHEN
    vlm_signal "$1" || fail "vlm not running $3"
    [ "$(vlm_wait_end)" = "exit=$2" ] || fail "exit code after SIG$1 $3: $(cat "$VLM_EXIT" 2>/dev/null)"
}
# The card list of the only set, from the main screen.
card_list() {  # card_list WHEN
    keys Escape c; shown "Card Inventory" "no CARDS menu $1"
    keys c; shown "Available Sets" "no set list $1"
    keys Enter; shown "> Cards <" "no card list $1"
}
# Back from the card list to the main screen.
leave_card_list() {
    keys Escape; shown "Available Sets" "Esc did not leave the card list"
    keys Escape; wait_gone "Available Sets" || fail "Esc did not leave the set list"
}

part_screen() {
    # The main screen, then SIGTERM.
    launch ""
    shown "Select" "no status row"  # the last row: the whole screen is out
    line=$(head -n 1 "$PANE")
    echo "$line" | grep -Eq '^ INFO  CARDS  REPORTS  OPTIONS   Velmora V2 {16}(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [0-9]{2}-[0-9]{2}-[0-9]{2} [ 1][0-9]:[0-9]{2}[ap]m' \
        || fail "menu bar row: '$line'"
    sed -n 2p "$PANE" | grep -q '░░░░░░░░░░' || fail "no desktop"
    [ -f "$WORK/coll/FABRV.DAT" ] || fail "FABRV.DAT not created"

    # Too small a terminal: a notice, then the screen intact again.
    tmux -S "$SOCK" resize-window -t vlm -x 60 -y 20
    shown "needs a terminal of 80 x 25" "no notice on a small terminal"
    tmux -S "$SOCK" resize-window -t vlm -x 80 -y 25
    shown "Velmora V2" "the screen did not come back after resizing"
    shown "Select" "the status row did not come back after resizing"
    sed -n 24p "$PANE" | grep -q "░░░░░░░░░░" && sed -n 25p "$PANE" | grep -q "Select" || fail "desktop not repainted after resizing"

    # SIGTSTP and SIGCONT with no shell to take the job: it runs on, drawn.
    vlm_signal TSTP || fail "vlm not running"
    vlm_signal CONT
    shown "Velmora V2" "no screen after SIGTSTP and SIGCONT"

    signalled TERM 143 ""
    ls "$WORK/coll" | grep -q -- '-journal$' && fail "a journal was left after SIGTERM"
    capture
    grep -q "Velmora V2" "$PANE" && fail "the screen did not come back"
    vlm_stop

    # Alt-1 is F1: the help of the highlighted item; Alt-O then Q quits.
    launch "for Alt-1"
    keys Escape 1
    shown "The INFO menu" "Alt-1 did not show the help of Instructions"
    keys Escape
    wait_gone "The INFO menu" || fail "Esc did not close the help"
    quit "after the help"
    capture
    grep -q "Velmora V2" "$PANE" && fail "the screen did not come back after Quit"

    # A crash still leaves a working terminal behind.
    launch "before SIGSEGV"
    signalled SEGV 139 ""
    capture
    grep -q "Velmora V2" "$PANE" && fail "the screen was not given back after a crash"
    vlm_stop

    # Without UTF-8 the desktop falls back to the terminal's line-drawing set.
    launch "without UTF-8" -e LANG=C -e LC_ALL=C
    # The line-drawing set is switched in with SO (0x0E): the pull-down's
    # corner and sides are "l" and "q" there, the desktop's shade is "a".
    tmux -S "$SOCK" capture-pane -p -e -t vlm | sed -n 2p > "$WORK/acs"
    grep -q "$(printf '\016')lqqqqqqqqqqqqqqqqqk.*aaaaaaaaaa" "$WORK/acs" || fail "no line drawing without UTF-8"
    signalled TERM 143 "without UTF-8"
    vlm_stop
}

part_suspend() {
    # Under a shell with job control, SIGTSTP gives the user the terminal
    # back (the shell's prompt, no screen of ours), and fg repaints it.
    run=$(mktemp -d "$WORK/run/XXXXXX")
    SOCK="$run/sock"
    VLM_EXIT="$run/code"
    mkdir -p "$WORK/coll"
    ln -s "$(absolute "$VLM")" "$run/vlm"
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 "env PS1='prompt> ' sh -i" || fail "tmux did not start"
    tmux -S "$SOCK" set-option -g escape-time 0 > /dev/null
    wait_for "prompt>" || fail "no shell prompt"
    # The job's process group is the wrapper's pid, as a Ctrl-Z would stop it.
    keys "cd '$WORK/coll' && sh -c 'echo \$\$ > \"$run/pid\"; TERM=xterm-256color \"$run/vlm\"; echo \$? > \"$VLM_EXIT\"'" Enter
    wait_for "Velmora V2" || fail "vlm did not start under the shell"
    group=$(cat "$run/pid")
    # Whether every process of the job is stopped (state T).
    stopped() { ps -e -o pgid=,stat= | awk -v g="$group" '$1 == g && $2 !~ /^T/ { n++ } $1 == g { all++ } END { exit !(all > 0 && n == 0) }'; }
    kill -TSTP "-$group"
    wait_gone "Velmora V2" || fail "the screen was not given back on SIGTSTP"
    i=0
    while [ $i -lt $TTY_POLLS ] && ! stopped; do sleep 0.05; i=$((i + 1)); done
    stopped || fail "vlm did not stop on SIGTSTP: $(ps -e -o pgid=,stat=,comm= | awk -v g="$group" '$1 == g')"
    [ -s "$VLM_EXIT" ] && fail "vlm ended on SIGTSTP: $(cat "$VLM_EXIT")"
    keys fg Enter
    shown "Velmora V2" "no repaint after fg"
    shown "Select" "the status row was not repainted after fg"
    keys Escape o; shown "Quit Program" "Alt-O did not pull down OPTIONS after fg"
    keys q
    i=0
    while [ $i -lt $TTY_POLLS ] && [ ! -s "$VLM_EXIT" ]; do sleep 0.05; i=$((i + 1)); done
    [ "$(cat "$VLM_EXIT" 2>/dev/null)" = 0 ] || fail "exit code after Quit following fg: $(cat "$VLM_EXIT" 2>/dev/null)"
    vlm_stop
}

part_startup() {
    # An argument: the usage text, any key, exit code 7.
    vlm_start -n -t -- -h
    shown "USAGE: VLM" "no usage text"
    grep -q "Hit Any Key" "$PANE" || fail "no 'Hit Any Key'"
    keys x
    [ "$(vlm_wait_end)" = "exit=7" ] || fail "exit code of the usage: $(cat "$VLM_EXIT" 2>/dev/null)"
    [ -f "$WORK/coll/FABRV.DAT" ] && fail "the usage created FABRV.DAT"
    restored "after the usage"
    vlm_stop

    # --help and --version: standard output, exit code 0, no screen, no file.
    for arg in --help:Usage --version:Velmora; do
        vlm_start -n -- "${arg%:*}"
        [ "$(vlm_wait_end)" = "exit=0" ] || fail "exit code of ${arg%:*}: $(cat "$VLM_EXIT" 2>/dev/null)"
        capture
        grep -q "${arg#*:}" "$PANE" || fail "${arg%:*} printed nothing"
        grep -q "Velmora V2" "$PANE" && fail "${arg%:*} drew the screen"
        [ -s "$WORK/err" ] && fail "${arg%:*} wrote on standard error: $(cat "$WORK/err")"
        [ -f "$WORK/coll/FABRV.DAT" ] && fail "${arg%:*} created FABRV.DAT"
        vlm_stop
    done

    # What cannot show the screen: one line on standard error, exit code 7,
    # at once, nothing created. An unknown terminal, a terminal that cannot
    # address the cursor, a standard input or output that is not a terminal.
    for case in "no-such-terminal-here:no-such-terminal-here::" "dumb:cannot address the cursor::" \
        "xterm-256color:standard input is not a terminal:</dev/null:" \
        "xterm-256color:standard output is not a terminal:>'$WORK/out':"; do
        t=${case%%:*}; rest=${case#*:}; said=${rest%%:*}; rest=${rest#*:}; redir=${rest%:}
        rm -f "$WORK/out"
        vlm_start -n -t -e "TERM=$t" -r "$redir"
        [ "$(vlm_wait_end)" = "exit=7" ] || fail "exit code for '$said': $(cat "$VLM_EXIT" 2>/dev/null)"
        [ "$(wc -l < "$WORK/err")" = 1 ] && grep -q "$said" "$WORK/err" || fail "message for '$said': $(cat "$WORK/err")"
        [ -f "$WORK/coll/FABRV.DAT" ] && fail "'$said' created FABRV.DAT"
        [ -s "$WORK/out" ] && fail "'$said' wrote on standard output"
        restored "after '$said'"
        vlm_stop
    done
}

part_signals() {
    # Every other signal whose default ends the process: exit code 128 + the
    # signal, the terminal's modes and screen given back.
    for sig in QUIT:131 USR1:138 USR2:140 ALRM:142 PIPE:141 XCPU:152 VTALRM:154 PROF:155; do
        launch "before SIG${sig%:*}"
        signalled "${sig%:*}" "${sig#*:}" ""
        restored "after SIG${sig%:*}"
        vlm_stop
    done
}

part_collection() {
    # A new collection from scratch, by keys; it is still there next time.
    launch "for a new collection"
    keys Escape c; shown "Card Inventory" "no CARDS menu"
    keys c
    shown "Would You Like To Attemp To Create One" "no question to build the index"
    keys Enter
    shown "Add New Set" "no Add New Set form"
    keys 9 1
    shown "Add New Abbreviation" "no Add New Abbreviation form"
    keys b t o p p; keys t o p p s; keys F10
    shown "BTOPP  Topps" "the new company is not in the list"
    keys Enter
    shown "Name: Topps" "the company was not taken into Add New Set"
    keys Escape
    shown " 91  BTOPP Topps" "the new set is not in Available Sets"
    keys Escape; wait_gone "Available Sets" || fail "Esc did not leave the set list"
    quit "of the new collection"
    [ -f "$WORK/coll/91BTOPP.DAT" ] || fail "no card data file for the new set"
    launch "on the second start"
    keys Escape c; shown "Card Inventory" "no CARDS menu"
    keys c
    shown " 91  BTOPP Topps" "the set is gone on the second start"
    # Three cards by keys, one changed, one quantity raised.
    keys Enter
    shown "Add New Card" "no Add New Card for a set without cards"
    keys 1 Enter Enter; keys a n n F10
    keys b o b F10; keys c a l F10
    shown "Card Num#:   4" "the three cards were not added"
    keys Escape
    shown "  3   Cal" "the three cards are not in the list"
    keys Down Enter
    shown "Change Card" "no Change Card"
    keys 2 . 5 0 F10
    wait_gone "Change Card" || fail "F10 did not end Change Card"
    keys +
    shown "  3   Cal  .*0.00     1" "the quantity was not raised"
    leave_card_list
    quit "the second time"
    launch "on the third start"
    card_list "on the third start"
    shown "  1   Ann  .*0.00     0" "card 1 is not as entered"
    grep -q "  2   Bob  .*2.50     0" "$PANE" || fail "card 2 is not as changed"
    grep -q "  3   Cal  .*0.00     1" "$PANE" || fail "card 3 lost its quantity"
    leave_card_list
    # The inventory of the set on the screen, with its pause at the end.
    keys Escape r; shown "Inventory List" "no REPORTS menu"
    keys i
    shown "List One Card Set Only?" "no inventory question"
    keys y; keys n
    shown " 91  BTOPP Topps" "no set list for the inventory"
    keys Enter
    shown "Printer" "no Printer or Screen choice"
    keys s
    shown "Press  ESC  To Exit Or Any Other Key To Continue.." "no pause of the screen report"
    grep -q "Card Inventory For: 91 Topps" "$PANE" || fail "no inventory heading on the screen"
    grep -q "  3   Cal  " "$PANE" || fail "the counted card is not listed"
    grep -q "Values:" "$PANE" || fail "no totals block"
    keys x
    shown "Find Player Report" "the menu did not come back after the report"
    esc; quit "the third time"

    # SIGHUP and SIGINT with the card list open: their exit codes, the
    # screen given back after SIGINT, no journal left and the cards still there.
    for sig in HUP:129 INT:130; do
        launch "before SIG${sig%:*}"
        card_list "before SIG${sig%:*}"
        shown "  3   Cal  " "no card list before SIG${sig%:*}"
        signalled "${sig%:*}" "${sig#*:}" ""
        if [ "${sig%:*}" = INT ]; then
            capture
            grep -q "Velmora V2" "$PANE" && fail "the screen did not come back after SIGINT"
        fi
        ls "$WORK/coll" | grep -q -- '-journal$' && fail "a journal was left after SIG${sig%:*}"
        vlm_stop
    done
    launch "after the signals"
    card_list "after the signals"
    shown "  3   Cal  .*0.00     1" "the cards changed after the signals"
    leave_card_list
    quit "after the signals"

    # INFO / Instructions: the document from the data folder, paged with PgDn.
    launch "for the instructions"
    keys Escape i; shown "Simple Gospel" "no INFO menu"
    keys i
    shown "VELMORA  INSTRUCTIONS" "the instructions did not open"
    keys PgDn
    shown "The card list" "PgDn did not page the instructions"
    grep -q "VELMORA  INSTRUCTIONS" "$PANE" && fail "the first page is still shown after PgDn"
    keys Escape
    wait_gone "The card list" || fail "Esc did not close the document"
    shown "Simple Gospel" "the menu did not come back after the document"
    quit "from the document test"
}

part_printing() {
    # Printing never hangs. The collection has the set 91 BTOPP of 3 cards.
    python3 "$LIB" make "$WORK/coll" 3
    print_set() {  # print_set WHEN: REPORTS, Print A Card Set, the set, Printer
        keys Escape r; shown "Print A Card Set" "no REPORTS menu $1"
        keys p
        shown " 91  BTOPP Topps" "no set list $1"
        keys Enter
        shown "Printer" "no Printer or Screen choice $1"
        keys p
    }
    # A length of its own, so that no other test's sleep is taken for this one's.
    NAP="1000.$$"
    running() { pgrep -f "^sleep $NAP\$" > /dev/null; }
    # A command that never ends: the message within its bound of 10 s, the
    # command ended, the program goes on.
    launch "with a printer command that never ends" -e "VLM_PRINTER=|sleep $NAP"
    print_set "with a command that never ends"
    shown "Printing - Please Wait" "no printing box"
    running || fail "the printer command did not start"
    i=0
    while [ $i -lt 300 ] && ! grep -q "The Report Was Not Printed" "$PANE"; do
        sleep 0.05; i=$((i + 1)); capture
    done
    grep -q "The Printer Failed" "$PANE" || fail "no message within the bound for a command that never ends"
    running && fail "the printer command was not ended"
    keys Enter
    shown "Find Player Report" "the menu did not come back after the failed printing"
    esc; quit "after the failed printing"
    # SIGTERM while printing: the command ended, exit code 143 at once.
    launch "before SIGTERM while printing" -e "VLM_PRINTER=|sleep $NAP"
    print_set "before SIGTERM"
    shown "Printing - Please Wait" "no printing box before SIGTERM"
    vlm_signal TERM || fail "vlm not running while printing"
    i=0
    # Well within the printer's bound of 10 s: the signal ended it.
    while [ $i -lt 100 ] && [ ! -s "$VLM_EXIT" ]; do sleep 0.05; i=$((i + 1)); done
    [ "$(cat "$VLM_EXIT" 2>/dev/null)" = 143 ] || fail "SIGTERM while printing: $(cat "$VLM_EXIT" 2>/dev/null)"
    running && fail "the printer command outlived SIGTERM"
    restored "after SIGTERM while printing"
    vlm_stop
    # A FIFO without a reader: the message at once, keys work.
    mkfifo "$WORK/printer.fifo"
    launch "with a FIFO as the printer" -e "VLM_PRINTER=$WORK/printer.fifo"
    print_set "to a FIFO"
    shown "The Report Was Not Printed" "no message for a FIFO without a reader"
    keys Enter
    shown "Find Player Report" "the menu did not come back after the message"
    esc; quit "after the FIFO"
}

PARTS="screen suspend startup signals collection printing"
case " $PARTS " in
*" ${PART:-screen} "*) ;;
*) fail "no part '$PART'" ;;
esac
for p in ${PART:-$PARTS}; do
    rm -rf "$WORK/coll"
    "part_$p"
done
echo "tmux terminal tests passed: ${PART:-$PARTS}"
