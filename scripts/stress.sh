#!/usr/bin/env bash
# Load test at the limits of memory (not part of CI): a training set of
# several GB of text, and a map of millions of weights. Each run is measured
# with /usr/bin/time -v; the script prints the peak resident memory beside
# the size of what the run must hold (records and their slots, the map
# store), and their ratio.
#
#   scripts/stress.sh [records] [map-rows]      defaults: 20000000 records
#                                                (about 3 GB of text), 1000 rows
# STRESS_DIR picks the scratch directory (default: a new one under /tmp,
# removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-20000000}
rows=${2:-1000}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target somtrain somtrain-workload >/dev/null
work=${STRESS_DIR:-$(mktemp -d /tmp/somtrain-stress.XXXXXX)}
mkdir -p "$work"
somtrain=$PWD/build/somtrain
# The benchmarks' seeded workloads: workload DIR RECORDS DIMENSION PER_LINE
# ROWS COLUMNS ITERATIONS BETA writes DIR/param.dat, DIR/data.txt and
# DIR/initial.map.
workload() { "$PWD/build/bench/somtrain-workload" "$@" 1; }

# measure NAME HELD-BYTES COMMAND...: runs in $work/NAME, prints the figures.
measure() {
  local name=$1 held=$2
  shift 2
  (cd "$work/$name" && /usr/bin/time -v "$@" 2>"$work/$name.time" >/dev/null)
  local peak seconds
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2 * 1024}' "$work/$name.time")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time")
  awk -v n="$name" -v h="$held" -v p="$peak" -v s="$seconds" 'BEGIN {
    printf "%-12s held %8.1f MB  peak RSS %8.1f MB  ratio %.3f  wall %s\n", n, h / 1e6, p / 1e6, p / h, s }'
}

# 1. The training set: `records` records of 16 components against a 10 x 10
#    map, one iteration. Held: 16 doubles and one slot per record.
dimension=16
workload "$work/records" "$records" "$dimension" "$dimension" 10 10 1 1
echo "data text: $(du -h --apparent-size "$work/records/data.txt" | cut -f1) in $work/records/data.txt"
measure "records" $((records * (dimension * 8 + 8))) sh -c "'$somtrain' data.txt < initial.map"
rm -f "$work/records/data.txt" "$work/records/workload.txt"

# 2. The map: rows x 1000 nodes of 8 weights, one iteration on no data, so
#    the store is read, trained and written three times over. Held: the
#    store, three double and two int vectors per node, one distance, and
#    the node tables.
columns=1000
mapDimension=8
nodes=$((rows * columns))
workload "$work/map" 0 "$mapDimension" "$mapDimension" "$rows" "$columns" 1 1
echo "map: $nodes nodes, $((nodes * mapDimension)) weights, $(du -h --apparent-size "$work/map/initial.map" | cut -f1) of text"
measure "map" $((nodes * (mapDimension * (3 * 8 + 2 * 4) + 8 + 5 * 8))) sh -c "'$somtrain' < initial.map"

[[ -n ${STRESS_DIR:-} ]] || rm -rf "$work"
