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

seconds() { date +%s.%N; }
# One training, timed; with a watch beside it when arguments are given.
train() {
    local watcher=""
    if (($#)); then
        rm -f watch.err
        "$somtool" watch "$@" >watch.out 2>watch.err &
        watcher=$!
        until grep -q waiting watch.err 2>/dev/null; do sleep 0.05; done
    fi
    local start end
    start=$(seconds)
    "$somtrain" data.txt <initial.map
    end=$(seconds)
    if [[ -n $watcher ]]; then
        wait "$watcher"
        tail -n 1 watch.err >&2
    fi
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
least() { printf '%s\n' "$@" | sort -g | head -n 1; }

alone=() beside=() measuring=()
for ((r = 0; r < runs; ++r)); do
    alone+=("$(train)")
    beside+=("$(train --param param.dat)")
    measuring+=("$(train --data data.txt)")
done
a=$(least "${alone[@]}") b=$(least "${beside[@]}") m=$(least "${measuring[@]}")
echo "training of $records records, $rows x $rows nodes, $iterations iterations; least of $runs runs"
printf 'alone                  %8.3f s\n' "$a"
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { print x / y }'; }
printf 'beside watch           %8.3f s  (%.3f of alone)\n' "$b" "$(ratio "$b" "$a")"
printf 'beside watch --data    %8.3f s  (%.3f of alone)\n' "$m" "$(ratio "$m" "$a")"
