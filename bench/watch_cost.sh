#!/usr/bin/env bash
# What somtool watch costs the training it follows: the same training run
# alone, beside `somtool watch`, and beside `somtool watch --data` (the
# measures of every map at nice +10 on 2 threads), one after another, several
# times; the least wall time of each and their ratios.
#
#   bench/watch_cost.sh [BUILD_DIR] [RUNS] [RECORDS] [ROWS] [ITERATIONS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
records=${3:-80000}
rows=${4:-50}
iterations=${5:-40}
somtrain=$build/somtrain
somtool=$build/tools/somtool
dir=$(mktemp -d /tmp/watch-cost.XXXXXX)
trap 'rm -rf "$dir"' EXIT
"$build/bench/somtrain-workload" "$dir" "$records" 16 16 "$rows" "$rows" "$iterations" 12 1 >/dev/null
cd "$dir"

# One training, timed: "wall user system" seconds; with a watch beside it
# when arguments are given.
train() {
    local watcher=""
    if (($#)); then
        rm -f watch.err
        "$somtool" watch "$@" >watch.out 2>watch.err &
        watcher=$!
        until grep -q waiting watch.err 2>/dev/null; do sleep 0.05; done
    fi
    local times
    times=$({ TIMEFORMAT='%R %U %S'; time "$somtrain" data.txt <initial.map; } 2>&1)
    if [[ -n $watcher ]]; then
        wait "$watcher"
        tail -n 1 watch.err >&2
    fi
    echo "$times"
}
# The least of the wall times, and the least processor time (user + system).
least() { printf '%s\n' "$@" | awk '{ w = $1; c = $2 + $3; if (NR == 1 || w < lw) lw = w; if (NR == 1 || c < lc) lc = c } END { print lw, lc }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", x / y }'; }

alone=() beside=() measuring=()
for ((r = 0; r < runs; ++r)); do
    alone+=("$(train)")
    beside+=("$(train --param param.dat)")
    measuring+=("$(train --data data.txt)")
done
read -r aw ac <<<"$(least "${alone[@]}")"
read -r bw bc <<<"$(least "${beside[@]}")"
read -r mw mc <<<"$(least "${measuring[@]}")"
echo "training of $records records, $rows x $rows nodes, $iterations iterations; least of $runs runs"
echo "                       wall s  (of alone)   training's processor s  (of alone)"
printf 'alone                 %7.3f              %7.3f\n' "$aw" "$ac"
printf 'beside watch          %7.3f  (%s)      %7.3f  (%s)\n' "$bw" "$(ratio "$bw" "$aw")" "$bc" "$(ratio "$bc" "$ac")"
printf 'beside watch --data   %7.3f  (%s)      %7.3f  (%s)\n' "$mw" "$(ratio "$mw" "$aw")" "$mc" "$(ratio "$mc" "$ac")"
