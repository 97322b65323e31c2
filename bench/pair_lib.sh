# The pieces that the benchmarks of whole vlmtool processes share,
# read with ". bench/pair_lib.sh" after NAME is set: the arguments
# (BUILD_BENCH_DIR VLMTOOL [RUNS]) as BUILD, TOOL and RUNS, the data folder
# DATA (VLM_BENCH_DIR or BUILD/bench-data, then NAME), fail, and the timing
# of a pair of whole processes and the median of a column of such timings.
set -eu
BUILD=$(cd "$1" && pwd)
TOOL=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
RUNS=${3:-7}
DATA=${VLM_BENCH_DIR:-bench-data}
case $DATA in /*) ;; *) DATA=$BUILD/$DATA ;; esac
DATA=$DATA/$NAME
fail() {
    echo "${NAME}_bench: $*" >&2
    exit 1
}
# One pair of runs: the two wall times in ms and their ratio. A script that
# defines before_run has it called with each command's name first, untimed
# (to lay out an empty folder, say).
pair() {
    if command -v before_run >/dev/null; then before_run "$1"; fi
    t0=$(date +%s%N)
    "$1" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    if command -v before_run >/dev/null; then before_run "$2"; fi
    t2=$(date +%s%N)
    "$2" >/dev/null 2>&1 || true
    t3=$(date +%s%N)
    awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN {printf "%d %d %.3f\n", a / 1e6, b / 1e6, a / (b > 0 ? b : 1)}'
}
column_median() { awk -v n="$1" '{print $n}' "$2" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# RUNS pairs of A and B into FILE: pairs A B FILE.
pairs() {
    : >"$3"
    i=0
    while [ $i -lt "$RUNS" ]; do
        pair "$1" "$2" >>"$3"
        i=$((i + 1))
    done
}
