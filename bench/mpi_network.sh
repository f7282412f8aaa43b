#!/usr/bin/env bash
# somtrain-mpi over a network with added latency: three hosts as network
# namespaces of this machine (scripts/netns-cluster.sh, one process each,
# TCP over veth links), each link held back by a wirefilter by 0, 0.2, 1 and
# 5 ms in each direction. For each delay: the message latency and bandwidth
# between two hosts (mpi-pingpong; a message crosses two links), and one
# iteration of the map of docs/mpi-model.md (100 x 100 nodes of 64
# components, 2 * 10^4 records) split into its parts by somtrain-mpi-timing,
# its map files compared byte for byte with somtrain's. Needs root.
#
#   bench/mpi_network.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/, WORK_DIR to /tmp/somtrain-mpi-bench (the
# workload is made there once and reused). Every figure is the least of
# REPEATS runs (default 3); the machine may be shared, and wirefilter copies
# every frame through a process of its own, so the bandwidth is that of this
# emulation, not of a network card. wirefilter keeps no delay below 1 ms (0.2
# measures the same as 0 through it: its own cost), and its 1 ms is held to
# the next tick of a millisecond clock: the latency column is what the links
# gave.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="${2:-/tmp/somtrain-mpi-bench}"
repeats=${REPEATS:-3}
threads=${THREADS:-4}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMP_NUM_THREADS=$threads
cluster="$root/scripts/netns-cluster.sh"
name="somnet-bench-$$"
trap '"$cluster" down "$name"' EXIT

"$build/bench/somtrain-workload" "$work/M" 20000 64 64 100 100 2 10 7
cd "$work/M"
rm -f weight.*
"$build/somtrain" data.txt < initial.map
reference=$(cat weight.even weight.odd weight.final | md5sum)

echo "== 3 hosts, one process of $threads threads each; map M (100x100, DIMENSION 64), 20000 records"
echo "   delay: added to each link in each direction (host to host: twice that one way)"
echo "   latency: half the round trip of 8 bytes; bandwidth: 8 MB messages; parts: seconds per iteration"
printf '%-8s %10s %10s %9s %9s %9s %9s %9s %9s  %s\n' delay "lat us" "bw MB/s" iteration search chain counts \
  bcast update bytes
# "none": plain veth links, no wirefilter.
for delay in none 0 0.2 1 5; do
  arguments=()
  [[ $delay != none ]] && arguments=("$delay")
  "$cluster" up "$name" 3 "${arguments[@]}" > /dev/null
  latency="" bandwidth=""
  for ((i = 0; i < repeats; ++i)); do
    # A failed run (mpirun itself crashes now and then as it winds up) is
    # reported and not counted.
    if ! out=$("$cluster" run "$name" 2 "$build/mpi/mpi-pingpong"); then
      echo "run failed: mpi-pingpong" >&2
      continue
    fi
    read -r l b < <(awk '{ printf "%s ", $2 } END { print "" }' <<< "$out")
    latency=$(awk -v a="$l" -v b="$latency" 'BEGIN { print (b == "" || a < b) ? a : b }')
    bandwidth=$(awk -v a="$b" -v b="$bandwidth" 'BEGIN { print (b == "" || a > b) ? a : b }')
  done
  : > timing.txt
  same="same bytes"
  for ((i = 0; i < repeats; ++i)); do
    rm -f weight.*
    if ! "$cluster" run "$name" 3 "$build/mpi/somtrain-mpi-timing" data.txt < initial.map 2> run.txt; then
      echo "run failed: somtrain-mpi-timing" >&2
      continue
    fi
    cat run.txt >> timing.txt
    [[ "$(cat weight.even weight.odd weight.final | md5sum)" == "$reference" ]] || same="DIFFERENT BYTES"
  done
  # The least time of each part over the runs; the iteration is their sum
  # (the timing build ends every part at a barrier).
  awk -v d="$delay" -v l="$latency" -v b="$bandwidth" -v s="$same" \
    '$1 == "part" && (!($4 in v) || $6 < v[$4]) { v[$4] = $6 }
     END { it = v["search"] + v["chain"] + v["counts"] + v["update"] + v["broadcast"] + v["checkpoint"]
           printf "%-8s %10s %10s %9.4f %9.4f %9.4f %9.4f %9.4f %9.4f  %s\n", (d == "none" ? d : d " ms"), l, b, it, v["search"],
             v["chain"], v["counts"], v["broadcast"], v["update"], s }' timing.txt
  "$cluster" down "$name"
done
