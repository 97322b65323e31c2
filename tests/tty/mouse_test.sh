#!/bin/sh
# The mouse in a real terminal. vlm runs in a tmux with its own mouse on;
# that tmux's client runs in the pane of a second tmux, into which the test
# types the reports a terminal sends for a click or the wheel (SGR form).
# The first tmux reads them as its own mouse events and hands them on to
# vlm (send-keys -M of its mouse bindings) in the form vlm asked for, as a
# user's terminal would. Reports written straight into vlm's pane (SGR and
# X10) come on top. Each target: a menu title, a menu item, a list row
# (twice: chosen), the wheel in a list and in a viewer, a key on the bottom
# line, YES and NO; the mouse given back while suspended and at the end;
# then VLM_MOUSE=0, where vlm asks for nothing and no click does anything.
set -u
VLM="$1"
VLMTOOL="$2"
command -v tmux >/dev/null 2>&1 || { echo "tmux is missing"; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "python3 is missing"; exit 1; }
T=$(mktemp -d)
# Each start has sockets of its own: a server told to go may still answer
# on its socket for a moment, and a new one started there would die with it.
RUNS=0
IN="$T/in0.sock"   # the tmux that runs vlm
OUT="$T/out0.sock" # the tmux whose pane holds the first one's client
trap 'for s in "$T"/*.sock; do [ -S "$s" ] && tmux -S "$s" kill-server 2>/dev/null; done; rm -rf "$T"' EXIT
# A name of its own, so that no other test's signals reach it.
ln -s "$(cd "$(dirname "$VLM")" && pwd)/$(basename "$VLM")" "$T/vlm-mouse-test"

die() {
    echo "FAIL: $*"
    echo "--- screen:"
    cat "$T/screen" 2>/dev/null
    exit 1
}
shot() { tmux -S "$IN" capture-pane -p -t v > "$T/screen" 2>/dev/null; }
# seen TEXT: the screen shows TEXT within 5 seconds; unseen TEXT: it is
# gone within 5 seconds.
seen() {
    n=300
    while [ $n -gt 0 ]; do
        shot
        grep -qF -- "$1" "$T/screen" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
# rows_as FILE: until the screen's rows below the clock's line are FILE's
# (a wheel's scroll is drawn when vlm has read it, after the sleep or not).
rows_as() {
    n=100
    while [ $n -gt 0 ]; do
        shot
        [ "$(sed 1d "$1")" = "$(sed 1d "$T/screen")" ] && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
unseen() {
    n=300
    while [ $n -gt 0 ]; do
        shot
        grep -qF -- "$1" "$T/screen" || return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
keys() { tmux -S "$IN" send-keys -t v "$@"; sleep 0.2; }
typed() { tmux -S "$IN" send-keys -t v -l "$1"; sleep 0.2; }
# The terminal's reports, at column C and row R counted from 0.
sgr() { printf '\033[<%d;%d;%d%s' "$1" $(($2 + 1)) $(($3 + 1)) "$4"; }
# click C R / wheel up|down C R: through the first tmux's own mouse.
click() { tmux -S "$OUT" send-keys -t o -l "$(sgr 0 "$1" "$2" M)$(sgr 0 "$1" "$2" m)"; sleep 0.3; }
wheel() {
    b=64
    [ "$1" = down ] && b=65
    tmux -S "$OUT" send-keys -t o -l "$(sgr $b "$2" "$3" M)"
    sleep 0.3
}
# raw_click C R / raw_x10 C R / raw_wheel up|down C R: the bytes straight
# into vlm's pane, whatever it asked for.
raw_click() { tmux -S "$IN" send-keys -t v -l "$(sgr 0 "$1" "$2" M)$(sgr 0 "$1" "$2" m)"; sleep 0.3; }
raw_x10() {
    tmux -S "$IN" send-keys -t v -l "$(printf '\033[M %b%b' "\\0$(printf %o $(($1 + 33)))" "\\0$(printf %o $(($2 + 33)))")"
    sleep 0.3
}
raw_wheel() {
    b=64
    [ "$1" = down ] && b=65
    tmux -S "$IN" send-keys -t v -l "$(sgr $b "$2" "$3" M)"
    sleep 0.3
}
# bottom LABEL: clicks LABEL where the bottom line shows it.
bottom() {
    shot
    col=$(python3 -c 'import sys; line = open(sys.argv[1], encoding="utf-8").read().split("\n")[24]; i = line.find(sys.argv[2]); print(i + len(sys.argv[2]) // 2 if i >= 0 else -1)' "$T/screen" "$1")
    [ "$col" -ge 0 ] || die "the bottom line shows no '$1'"
    click "$col" 24
}
flags() { tmux -S "$IN" display -p -t v '#{mouse_any_flag} #{mouse_sgr_flag}'; }
# flags_are WANT: whether the flags become WANT within 10 s (a busy machine
# may take a while to stop or resume vlm).
flags_are() {
    n=100
    while [ "$(flags)" != "$1" ] && [ $n -gt 0 ]; do sleep 0.1; n=$((n - 1)); done
    [ "$(flags)" = "$1" ]
}
exit_code() {
    n=50
    while [ ! -s "$T/code" ] && [ $n -gt 0 ]; do sleep 0.1; n=$((n - 1)); done
    cat "$T/code" 2>/dev/null
}

# start ENV...: vlm in an interactive shell of the first tmux (job control,
# for the suspend), its client in the pane of the second.
start() {
    rm -f "$T/code" "$T/pid"
    tmux -S "$IN" kill-server 2>/dev/null
    tmux -S "$OUT" kill-server 2>/dev/null
    RUNS=$((RUNS + 1))
    IN="$T/in$RUNS.sock"
    OUT="$T/out$RUNS.sock"
    tmux -S "$IN" -f /dev/null new-session -d -s v -x 80 -y 25 "env PS1='$ ' sh -i" ||
        die "the first tmux did not start"
    tmux -S "$IN" set-option -g mouse on >/dev/null
    tmux -S "$IN" set-option -g status off >/dev/null
    tmux -S "$IN" set-option -g escape-time 0 >/dev/null
    tmux -S "$OUT" -f /dev/null new-session -d -s o -x 80 -y 25 "TERM=xterm-256color tmux -S '$IN' attach -t v" ||
        die "the second tmux did not start"
    tmux -S "$OUT" set-option -g escape-time 0 >/dev/null
    tmux -S "$OUT" set-option -g status off >/dev/null
    # The shell's prompt in the first tmux, and its client attached in the
    # second, before a key is sent.
    n=300
    until shot && grep -q '\$' "$T/screen" && tmux -S "$OUT" capture-pane -p -t o 2>/dev/null | grep -q '\$'; do
        n=$((n - 1))
        [ $n -gt 0 ] || die "the shell of the first tmux, or its client in the second, did not come"
        sleep 0.1
    done
    # The job's process group is the wrapper's pid, as a Ctrl-Z would stop it.
    keys "cd '$T/coll' && sh -c 'echo \$\$ > \"$T/pid\"; env LANG=C.UTF-8 TERM=xterm-256color $* \"$T/vlm-mouse-test\"; echo \$? > \"$T/code\"'" Enter
    seen "Velmora V2" || die "the program did not start"
}

# Two sets: 91 BTOPP Topps with five cards, 92  FFLEE Fleer with one.
mkdir "$T/coll"
cat > "$T/cards.csv" <<'EOF'
year,abbreviation,set_name,number,type,player,class,price_mint,price_near_mint,price_very_good,quantity_mint,quantity_near_mint,quantity_very_good
91,BTOPP,Topps,1,,Ken Griffey Jr.,,1.00,,,0,,
91,BTOPP,Topps,2,,Bo Jackson,,1.00,,,0,,
91,BTOPP,Topps,3,,Nolan Ryan,,1.00,,,0,,
91,BTOPP,Topps,4,,José Canseco,,1.00,,,0,,
91,BTOPP,Topps,5,,Ken Griffey Sr.,,1.00,,,0,,
92,FFLEE,Fleer,1,,Dave Stewart,,1.00,,,0,,
EOF
"$VLMTOOL" import "$T/cards.csv" "$T/coll" > /dev/null || die "vlmtool import failed"
"$VLMTOOL" export "$T/coll" > "$T/before.csv" || die "vlmtool export failed"

start
flags_are "1 1" || die "vlm did not ask for the mouse in the SGR form: $(flags)"

# A menu title, then a menu item. The titles: INFO 1-4, CARDS 7-11,
# REPORTS 14-20, OPTIONS 23-29.
click 16 0
seen "Print A Card Set" || die "a click on REPORTS did not open it"
click 8 0
seen "Card Inventory" || die "a click on CARDS did not open it"
click 12 2
seen "Available Sets" || die "a click on Card Inventory did not run it"

# A list row: the first click highlights, the second chooses. The page
# rows stand on screen rows 5-20.
seen "92  FFLEE Fleer" || die "the sets are not listed"
click 30 5
click 30 5
seen "Ken Griffey Jr." || die "two clicks on 91 Topps did not open its cards"
seen "91 Topps" || die "the card list is not of 91 Topps"

# The wheel: three rows down to José Canseco; a click on Bo Jackson; the
# search for Ryan. Each takes a "+".
wheel down 30 10
keys +
click 30 6
keys +
keys /
seen "Find:" || die "no search prompt after /"
typed ryan
keys Enter
keys +
# Two clicks on Ken Griffey Sr. open Change Card; ESC on its bottom line
# leaves it.
click 30 9
click 30 9
seen "Change Card" || die "two clicks on a card did not open Change Card"
bottom ESC
unseen "Change Card" || die "ESC on the bottom line did not leave Change Card"
# ESC on the card list's bottom line: back to the sets.
bottom ESC
seen "Available Sets" || die "ESC on the bottom line did not leave the card list"

# NO, then YES on the bottom line, of Delete on 92 Fleer.
click 30 6
keys d
seen "Erase This Card Set" || die "no question after D"
bottom NO
unseen "Erase This Card Set" || die "NO did not answer"
seen "92  FFLEE Fleer" || die "NO deleted the set"
keys d
seen "Erase This Card Set" || die "no question after the second D"
bottom YES
unseen "92  FFLEE Fleer" || die "YES did not delete the set"
bottom ESC
unseen "Available Sets" || die "ESC did not leave the set list"

# The wheel in a viewer: INFO, Instructions, three lines on.
click 2 0
click 4 2
seen "INFORMATION" || die "a click on Instructions did not open the document"
cp "$T/screen" "$T/page0"
wheel down 40 12
# The page's rows (screen rows 3-18 here) three on.
sed -n 7,19p "$T/page0" > "$T/want"
n=100
while [ $n -gt 0 ]; do
    shot
    [ "$(sed -n 4,16p "$T/screen")" = "$(cat "$T/want")" ] && break
    sleep 0.1
    n=$((n - 1))
done
[ $n -gt 0 ] || die "the wheel did not scroll the document by three lines"
wheel up 40 12
rows_as "$T/page0" || die "the wheel up did not scroll the document back"
bottom ESC
unseen "INFORMATION" || die "ESC did not leave the document"

# Reports written straight in: X10 on REPORTS, SGR on OPTIONS.
raw_x10 16 0
seen "Print A Card Set" || die "an X10 click on REPORTS did not open it"
raw_click 25 0
seen "Change Disk" || die "an SGR click on OPTIONS did not open it"

# Suspended, the terminal has the mouse back; resumed, vlm has it again.
kill -TSTP "-$(cat "$T/pid")"
flags_are "0 0" || die "the mouse was not given back while suspended: $(flags)"
keys fg Enter
flags_are "1 1" || die "the mouse was not asked for again on resume: $(flags)"
click 2 0
seen "Simple Gospel" || die "no click after resume"

# Quit by the mouse; the terminal has the mouse back.
click 24 0
click 26 2
[ "$(exit_code)" = 0 ] || die "exit code after a click on Quit: $(exit_code)"
flags_are "0 0" || die "the mouse was not given back at the end: $(flags)"

"$VLMTOOL" export "$T/coll" > "$T/after.csv" || die "vlmtool export failed"
grep -q "^92,FFLEE," "$T/after.csv" && die "92 Fleer is still there"
for row in "1,,Ken Griffey Jr.,,1.00,0.00,0.00,0," "2,,Bo Jackson,,1.00,0.00,0.00,1," \
    "3,,Nolan Ryan,,1.00,0.00,0.00,1," "4,,José Canseco,,1.00,0.00,0.00,1," "5,,Ken Griffey Sr.,,1.00,0.00,0.00,0,"; do
    grep -qF "91,BTOPP,Topps,$row" "$T/after.csv" || { cat "$T/after.csv"; die "card row not as the clicks left it: $row"; }
done

# VLM_MOUSE=0: vlm asks for nothing, so the terminal keeps its own mouse;
# clicks and reports written in anyway do nothing, and type nothing.
cp "$T/after.csv" "$T/kept.csv"
start VLM_MOUSE=0
[ "$(flags)" = "0 0" ] || die "with VLM_MOUSE=0 vlm asked for the mouse: $(flags)"
click 16 0
wheel down 40 12
raw_click 16 0
raw_x10 16 0
raw_wheel up 40 12
raw_wheel down 40 12
sleep 0.3
shot
grep -qF "Instructions" "$T/screen" || die "with VLM_MOUSE=0 INFO did not stay open"
grep -qF "Print A Card Set" "$T/screen" && die "with VLM_MOUSE=0 a click opened REPORTS"
keys Escape c
keys c
seen "Available Sets" || die "with VLM_MOUSE=0 the keys do not work"
raw_click 30 5
raw_click 30 5
keys d
seen "Erase This Card Set" || die "with VLM_MOUSE=0 no question after D"
# The question ends in column 49: YES in 52-54, NO in 58-59.
raw_click 53 24
raw_click 58 24
shot
grep -qF "Erase This Card Set" "$T/screen" || die "with VLM_MOUSE=0 a click answered the question"
keys n
keys Escape
keys Escape o
keys q
[ "$(exit_code)" = 0 ] || die "exit code with VLM_MOUSE=0: $(exit_code)"
"$VLMTOOL" export "$T/coll" > "$T/after0.csv" || die "vlmtool export failed"
cmp -s "$T/kept.csv" "$T/after0.csv" || { diff "$T/kept.csv" "$T/after0.csv"; die "with VLM_MOUSE=0 the clicks changed the collection"; }
echo "the mouse in a real terminal: passed"
