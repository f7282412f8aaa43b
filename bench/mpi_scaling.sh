#!/usr/bin/env bash
# Strong scaling of somtrain-mpi on this machine: the same 15 cores split as
# processes x threads (1x15, 3x5, 5x3, 15x1) on the workloads W2 and W4, side
# by side with somtrain on 15 threads, every run's map files compared byte for
# byte with somtrain's. Then the time of each part of an iteration per process
# count, from the timing build (somtrain-mpi-timing), which ends every part at
# a barrier.
#
#   bench/mpi_scaling.sh [BUILD_DIR] [WORK_DIR] [WORKLOAD...]
#
# BUILD_DIR defaults to build/, WORK_DIR to /tmp/somtrain-mpi-bench (the
# seeded workloads are generated there once and reused). Each wall time is the
# shortest of REPEATS runs (default 3); the machine may be shared.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="${2:-/tmp/somtrain-mpi-bench}"
only=("${@:3}")
mkdir -p "$work"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
splits=("1 15" "3 5" "5 3" "15 1")
repeats=${REPEATS:-3}

# name records DIMENSION per-line rows columns iterations Beta; M is the map
# of docs/mpi-model.md (100 x 100 nodes of 64 components, radius 10 and 9) on
# few records, for the constants of the parts that do not shrink with more
# processes.
workloads=(
  "W2 100000 64 64 50 50 10 15"
  "W4 60000 784 28 20 20 5 5"
  "M 20000 64 64 100 100 2 10"
)

# The files of a workload (param.dat, data.txt, initial.map), made by the
# benchmarks' generator once and reused.
prepare() {
  local name=$1
  shift
  "$build/bench/somtrain-workload" "$work/$name" "$@" 7
}

seconds() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# Runs "$@" REPEATS times in the working directory; prints the shortest time
# of the runs that succeeded (a failed run is reported and not counted, and
# the map files are those of the last run that succeeded).
timed() {
  local best="" start took
  for ((i = 0; i < repeats; ++i)); do
    rm -f weight.*
    start=$(seconds)
    if "$@" < initial.map; then
      took=$(minus "$(seconds)" "$start")
      best=$(least "$took" "$best")
      mkdir -p .last && rm -f .last/* && cp weight.* .last/ 2>/dev/null || true
    else
      echo "run failed: $*" >&2
    fi
  done
  rm -f weight.*
  cp .last/weight.* . 2>/dev/null || true
  echo "${best:-nan}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

maps() { cat weight.even weight.odd weight.final 2>/dev/null | md5sum | cut -d' ' -f1; }

# What starting and ending costs: somtrain-mpi on no data, with no iteration
# and a map of no node (MPI's start-up and wind-up on P processes).
echo "== start-up and wind-up: somtrain-mpi with nothing to do"
prepare empty 0 1 1 0 0 0 0
cd "$work/empty"
for split in "${splits[@]}"; do
  read -r p t <<< "$split"
  printf '%-22s %8.2f s\n' "mpirun -np $p" \
    "$(OMP_NUM_THREADS=$t timed mpirun -q --oversubscribe --bind-to none -np "$p" "$build/mpi/somtrain-mpi")"
done
cd - > /dev/null

for w in "${workloads[@]}"; do
  read -r name records dimension perLine rows columns iterations beta <<< "$w"
  if ((${#only[@]})) && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  prepare $w
  cd "$work/$name"
  echo "== $name: $records records, DIMENSION $dimension, ${rows}x$columns map, $iterations iterations, Beta $beta"
  single=$(OMP_NUM_THREADS=15 timed "$build/somtrain" data.txt)
  reference=$(maps)
  printf '%-22s %8.2f s\n' "somtrain 15 threads" "$single"
  for split in "${splits[@]}"; do
    read -r p t <<< "$split"
    took=$(OMP_NUM_THREADS=$t timed mpirun -q --oversubscribe --bind-to none -np "$p" "$build/mpi/somtrain-mpi" data.txt)
    same=$([[ "$(maps)" == "$reference" ]] && echo "same bytes" || echo "DIFFERENT BYTES")
    printf '%-22s %8.2f s   %sx the speed of somtrain   %s\n' "somtrain-mpi ${p}x$t" "$took" "$(ratio "$single" "$took")" "$same"
  done
  echo "-- parts, seconds per iteration (load: once), slowest process, shortest of $repeats runs of somtrain-mpi-timing;"
  echo "   peak memory in MB of rank 0 and of the largest and smallest other process"
  printf '%-8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n' "PxT" load search chain counts update bcast checkpt \
    "mem r0" "mem max" "mem min"
  for split in "${splits[@]}"; do
    read -r p t <<< "$split"
    : > timing.txt
    for ((i = 0; i < repeats; ++i)); do
      rm -f weight.*
      OMP_NUM_THREADS=$t mpirun -q --oversubscribe --bind-to none -np "$p" "$build/mpi/somtrain-mpi-timing" data.txt \
        < initial.map 2>> timing.txt
    done
    # The shortest time of each part over the runs.
    awk -v s="${p}x$t" '$1 == "part" && (!($4 in v) || $6 < v[$4]) { v[$4] = $6 }
      $1 == "memory" { m0 = $4; mx = $5; mn = $6 }
      END { printf "%-8s %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.1f %8.1f %8.1f\n", s, v["load"], v["search"],
            v["chain"], v["counts"], v["update"], v["broadcast"], v["checkpoint"], m0 / 1024, mx / 1024, mn / 1024 }' \
      timing.txt
  done
  cd - > /dev/null
done
