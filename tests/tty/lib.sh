# What the terminal tests share, sourced by each (". "$HERE/lib.sh"):
# a work folder removed at the end, a tmux server of its own for every
# start of vlm, keys, and waits that poll the pane for what they expect.
#
#   WORK          the work folder (removed by the trap, with every tmux
#                 server started in it); at_exit CMD adds to its clean-up
#   HERE, LIB     this folder and attack_lib.py, the record writer
#   fail MSG      says FAIL (PART): MSG and the last pane seen, ends the script
#   vlm_start ... starts vlm in a fresh tmux server; sets SOCK, VLM_EXIT
#   keys K...     tmux keys to the pane; typed TEXT: TEXT as it is
#   esc           a lone Escape, not the start of an Alt key
#   wait_for TEXT, wait_gone TEXT, shown TEXT, vlm_wait_end, vlm_signal SIG
#
# Waits poll every 0.05 s and give up after TTY_WAIT seconds (30 unless
# set; three times that under AddressSanitizer): on a busy machine a slow
# step is waited for, and a step that never comes still ends the test.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
LIB="$HERE/attack_lib.py"
WORK=$(mktemp -d)
TTY_WAIT=${TTY_WAIT:-30}
[ -n "${ASAN_OPTIONS:-}" ] && TTY_WAIT=$((TTY_WAIT * 3))
TTY_POLLS=$((TTY_WAIT * 20))
PANE="$WORK/pane"
PART=${PART:-}
VLM_EXIT="$WORK/exit"
AT_EXIT=""
at_exit() { AT_EXIT="$AT_EXIT
$1"; }
tty_cleanup() {
    for s in "$WORK"/run/*/sock; do
        [ -S "$s" ] && tmux -S "$s" kill-server 2> /dev/null
    done
    eval "$AT_EXIT"
    chmod -R u+w "$WORK" 2> /dev/null
    rm -rf "$WORK"
}
trap tty_cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM
mkdir "$WORK/run"

fail() {
    echo "FAIL${PART:+ ($PART)}: $*"
    [ -s "$PANE" ] && { echo "--- pane:"; cat "$PANE"; }
    exit 1
}
# A path made absolute, so that it still holds after a cd.
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
# A pause of MS milliseconds.
sleep_ms() { sleep "$(($1 / 1000)).$(printf %03d $(($1 % 1000)))"; }
# Python with attack_lib imported as a, and struct and sys.
py() {
    python3 -c "import struct, sys; sys.path.insert(0, '$HERE'); import attack_lib as a
$1"
}
# in_group ROUND ROUNDS: whether ROUND (1 to ROUNDS) is one of this run's,
# GROUP being "G/N" (the G-th of N runs of consecutive rounds; 1/1 unless set).
in_group() {
    _g=${GROUP%/*} _n=${GROUP#*/}
    [ $(($1 - 1)) -ge $(((_g - 1) * $2 / _n)) ] && [ $(($1 - 1)) -lt $((_g * $2 / _n)) ]
}
GROUP=${GROUP:-1/1}
need_tmux() { command -v tmux > /dev/null 2>&1 || fail "tmux is missing"; }

# vlm_start [-d DIR] [-e NAME=VALUE]... [-o ERRFILE] [-x EXITFILE] [-t] [-n]
#           [-r REDIRECTION] [ARG...]
# Runs $VLM in an 80 x 25 pane of a tmux server of its own (a new session
# on the socket of a server that is still going away fails on a busy
# machine), in DIR ($WORK/coll, made when missing), with TERM=xterm-256color
# and the variables given; its standard error goes to ERRFILE ($WORK/err),
# its exit status to EXITFILE ($WORK/exit, removed first). The program runs
# through a link of its own, so that vlm_signal reaches this run only.
# -t: $WORK/tty says "same" when the terminal's modes after the program are
# the ones before it. -r: a redirection of its standard input or output.
# Unless -n, returns once the main screen is up (fails the test if not).
# Sets SOCK (the server's socket), VLM_EXIT and VLM_RUN (the link).
vlm_start() {
    dir="$WORK/coll" envs="" err="$WORK/err" VLM_EXIT="$WORK/exit" modes="" nowait="" redir=""
    OPTIND=1
    while getopts d:e:o:x:tnr: opt; do
        case $opt in
        d) dir="$OPTARG" ;;
        e) envs="$envs ${OPTARG%%=*}='${OPTARG#*=}'" ;;
        o) err="$OPTARG" ;;
        x) VLM_EXIT="$OPTARG" ;;
        t) modes=1 ;;
        n) nowait=1 ;;
        r) redir="$OPTARG" ;;
        *) fail "vlm_start: no option -$opt" ;;
        esac
    done
    shift $((OPTIND - 1))
    run=$(mktemp -d "$WORK/run/XXXXXX")
    SOCK="$run/sock"
    VLM_RUN="$run/vlm"
    ln -s "$(absolute "$VLM")" "$VLM_RUN"
    mkdir -p "$dir"
    rm -f "$VLM_EXIT" "$WORK/tty"
    check=""
    [ -n "$modes" ] && check="[ \"\$(stty -g)\" = \"\$s\" ] && echo same > '$WORK/tty';"
    tmux -S "$SOCK" -f /dev/null new-session -d -s vlm -x 80 -y 25 \
        "cd '$dir' && s=\$(stty -g); env TERM=xterm-256color $envs '$VLM_RUN' $* $redir 2> '$err'; echo \$? > '$VLM_EXIT'; $check sleep 60" ||
        fail "tmux did not start"
    tmux -S "$SOCK" set-option -g escape-time 0 > /dev/null
    [ -n "$nowait" ] || wait_for "Velmora V2" || fail "vlm in $dir: no main screen"
}
# The server of the last start, gone with its pane.
vlm_stop() { tmux -S "$SOCK" kill-server 2> /dev/null; }

keys() { tmux -S "$SOCK" send-keys -t vlm "$@"; }
typed() { tmux -S "$SOCK" send-keys -t vlm -l "$1"; }
# A lone Escape: the program takes Esc and a key that follows within its
# ESCDELAY (25 ms) as Alt and that key. Where the Escape's effect can be
# seen, wait for it instead (keys Escape; wait_for ...); this pause is for
# the places where nothing on the screen tells.
esc() { keys Escape; sleep 0.3; }

# The pane as it is now, in $PANE.
capture() { tmux -S "$SOCK" capture-pane -p -t vlm > "$PANE" 2> /dev/null; }
# wait_for TEXT: until the pane shows TEXT (a grep pattern). Returns 1 after
# TTY_WAIT seconds, or 2 at once when the program has ended without it.
wait_for() {
    i=0
    while [ $i -lt $TTY_POLLS ]; do
        capture
        grep -q -- "$1" "$PANE" && return 0
        if [ -s "$VLM_EXIT" ]; then
            capture
            grep -q -- "$1" "$PANE" && return 0
            return 2
        fi
        sleep 0.05
        i=$((i + 1))
    done
    return 1
}
# wait_gone TEXT: until the pane no longer shows TEXT (1 and 2 as wait_for).
wait_gone() {
    i=0
    while [ $i -lt $TTY_POLLS ]; do
        capture
        grep -q -- "$1" "$PANE" || return 0
        [ -s "$VLM_EXIT" ] && return 2
        sleep 0.05
        i=$((i + 1))
    done
    return 1
}
# shown TEXT WHAT: wait_for TEXT, or fail saying WHAT did not come.
shown() {
    wait_for "$1"
    case $? in
    0) ;;
    2) fail "$2 (vlm ended, exit status $(cat "$VLM_EXIT"), before the pane showed '$1')" ;;
    *) fail "$2 (the pane did not show '$1' within $TTY_WAIT s)" ;;
    esac
}
# vlm_wait_end: until the program of the last start has ended; prints
# "exit=N", or "exit=none" after TTY_WAIT seconds.
vlm_wait_end() {
    i=0
    while [ $i -lt $TTY_POLLS ] && [ ! -s "$VLM_EXIT" ]; do
        sleep 0.05
        i=$((i + 1))
    done
    if [ -s "$VLM_EXIT" ]; then echo "exit=$(cat "$VLM_EXIT")"; else echo "exit=none"; fi
}
# vlm_signal SIG: sends SIG to the program of the last start; fails when
# it is not running.
vlm_signal() { pkill -"$1" -f "^$VLM_RUN( |\$)"; }
