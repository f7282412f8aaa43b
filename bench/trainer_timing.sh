#!/usr/bin/env bash
# Seconds per iteration of whole runs: somtrain as users start it (the
# runtime's default thread count, checkpoints written) beside R's kohonen
# (som() in "pbatch" mode on every core), on the benchmark workloads, in one
# run of this script so that the ratios compare like with like.
#
#   bench/trainer_timing.sh [--build build] [--only W1,W3] [--runs 3] [--work DIR] [--no-kohonen]
#
# A run's figure leaves out what does not repeat per iteration (loading,
# start-up): (T(N + 1) - T(1)) / N, with T(k) the least wall time of --runs
# runs of k iterations. kohonen's figure is formed the same way from its
# own som() calls on the same records (read once, outside the timing). W6's
# map of 250000 nodes is beyond kohonen (it keeps a distance table of every
# pair of nodes), so it is left out there. Where Rscript or kohonen is
# missing, the kohonen column says so.
set -euo pipefail

build=build
only="W1,W2,W3,W4,W5,W6"
runs=3
work=/tmp/somtrain-trainer-timing
skip_kohonen=no
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-kohonen) skip_kohonen=yes; shift ;;
    *) echo "trainer_timing.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
somtrain=$build/somtrain
workload=$build/bench/somtrain-workload
for program in "$somtrain" "$workload"; do
  [ -x "$program" ] || { echo "trainer_timing.sh: $program is not built" >&2; exit 2; }
done

# name records dimension per-line rows columns iterations beta (as somtrain-bench)
workloads="W1 20000 16 16 30 30 20 10
W2 100000 64 64 50 50 10 15
W3 10000 8 8 100 100 10 30
W4 60000 784 28 20 20 5 5
W5 1000000 32 16 40 40 50 20
W6 5000 16 16 500 500 3 100"

have_kohonen=no
if [ "$skip_kohonen" = no ] && command -v Rscript >/dev/null && Rscript -e 'suppressMessages(library(kohonen))' >/dev/null 2>&1; then
  have_kohonen=yes
fi

# The least of `runs` wall times of somtrain with `iterations` iterations.
least_somtrain() {
  local dir=$1 iterations=$2 best="" t
  awk -v n="$iterations" 'prev ~ /^NumberOfIteration/ {print n; prev=$0; next} {print; prev=$0}' \
    "$dir/param.dat" > "$dir/run/param.dat"
  for _ in $(seq "$runs"); do
    t=$(cd "$dir/run" && start=$(date +%s.%N) && "$somtrain" ../data.txt < ../initial.map > /dev/null &&
      end=$(date +%s.%N) && awk -v a="$end" -v b="$start" 'BEGIN {printf "%.6f", a - b}')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

kohonen_script='
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(kohonen))
dimension <- as.integer(args[2]); rows <- as.integer(args[3]); cols <- as.integer(args[4])
n <- as.integer(args[5]); runs <- as.integer(args[6])
lines <- readLines(args[1])
numbers <- lines[grepl("^[-0-9.]", lines)]
x <- matrix(scan(text = numbers, quiet = TRUE), ncol = dimension, byrow = TRUE)
grid <- somgrid(rows, cols, "rectangular")
least <- function(iterations) {
  best <- Inf
  for (r in seq_len(runs)) {
    set.seed(r)
    t <- system.time(som(x, grid, rlen = iterations, mode = "pbatch", cores = parallel::detectCores()))[["elapsed"]]
    best <- min(best, t)
  }
  best
}
cat(sprintf("%.6f\n", (least(n + 1) - least(1)) / n))
'

printf "%-4s %10s %10s %8s   (seconds per iteration, least of %s; %s)\n" workload somtrain kohonen ratio "$runs" "$(nproc) cores"
echo "$workloads" | while read -r name records dimension perline rows columns iterations beta; do
  case ",$only," in *",$name,"*) ;; *) continue ;; esac
  dir=$work/$name
  mkdir -p "$dir/run"
  "$workload" "$dir" "$records" "$dimension" "$perline" "$rows" "$columns" "$iterations" "$beta" 1
  one=$(least_somtrain "$dir" 1)
  many=$(least_somtrain "$dir" $((iterations + 1)))
  ours=$(awk -v a="$many" -v b="$one" -v n="$iterations" 'BEGIN {printf "%.6f", (a - b) / n}')
  theirs="-"
  ratio="-"
  if [ "$have_kohonen" = no ]; then
    theirs="not run"
  elif [ "$name" = W6 ]; then
    theirs="too big"
  else
    theirs=$(Rscript -e "$kohonen_script" "$dir/data.txt" "$dimension" "$rows" "$columns" "$iterations" "$runs")
    ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN {if (b > 0) printf "%.1fx", a / b; else print "-"}')
  fi
  printf "%-4s %10s %10s %8s\n" "$name" "$ours" "$theirs" "$ratio"
done
