#!/usr/bin/env bash
# Runs the trainer's test programs (tests/ and tests/fault/: the library's
# parallel loops, the parallel loader, the checkpoint writer and the trainer's
# own runs) under ThreadSanitizer: clang with LLVM's OpenMP runtime and its
# Archer tool loaded, so that OpenMP's forks, joins and barriers are known to
# the tool. First checks that a deliberate race is reported, so a quiet run
# means something.
set -euo pipefail
cd "$(dirname "$0")/.."
# Archer and the symbolizer are LLVM's own: found beside the clang++ on PATH,
# whatever LLVM version it is.
llvm_bin=$(dirname "$(readlink -f "$(command -v clang++)")")
archer=$llvm_bin/../lib/libarcher.so
[[ -f $archer ]] || { echo "tsan.sh: $archer not found (libomp-dev)" >&2; exit 1; }
export OMP_TOOL_LIBRARIES=$archer
# LLVM's OpenMP runtime is not built with ThreadSanitizer. Its own atomics,
# by which a worker publishes the suspend mutex it has just initialised, are
# invisible to the tool, so without ignore_noninstrumented_modules the first
# pthread_mutex_lock of that mutex by the main thread (both calls inside the
# runtime) is reported as racing with the worker's pthread_mutex_init. The
# option hides only races seen in C-library calls made by uninstrumented
# code; every access of the trainer's own code is still checked, and Archer
# supplies the ordering of OpenMP's forks, joins and barriers.
# The runtime also recycles its own memory blocks between threads under those
# invisible atomics: scripts/tsan/suppressions.txt says which report that
# gives and why it is no race. allocator_may_return_null lets an allocation
# too large to be had fail as it does without the tool, so that the trainer's
# own out-of-memory report is what the tests see.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ignore_noninstrumented_modules=1 allocator_may_return_null=1 suppressions=$PWD/scripts/tsan/suppressions.txt"
[[ -x $llvm_bin/llvm-symbolizer ]] &&
  TSAN_OPTIONS+=" external_symbolizer_path=$llvm_bin/llvm-symbolizer"

cmake --preset tsan >/dev/null
# Every test program of tests/ and tests/fault/ but the fault tests that
# exercise no thread of their own (kills, memory limits, hostile input):
# under the tool they are only slow.
mapfile -t programs < <(ninja -C build-tsan -t targets all |
  sed -n 's/^\(tests\/\(fault\/\)\{0,1\}test_[a-z_]*\): CXX_EXECUTABLE.*/\1/p' |
  grep -v -E '^tests/fault/test_(killed_runs|memory_limits|hostile_inputs)$')
cmake --build --preset tsan --target somtrain "${programs[@]}"

canary=build-tsan/tsan-canary
clang++ -g -O1 -fsanitize=thread -fopenmp=libomp scripts/tsan/canary.cpp -o "$canary"
if "$canary" >/dev/null 2>"$canary.log" || ! grep -q 'ThreadSanitizer: data race' "$canary.log"; then
  echo "tsan.sh: the deliberate race of scripts/tsan/canary.cpp was not reported" >&2
  exit 1
fi

# Two engine tests compare the sign bits of NaN sums, and clang's vectorised
# loop forms s + r as r + s (addpd keeps the NaN of its first operand), so
# under clang they differ from the scalar reference whatever the sanitizer;
# that is no race. They run for the race check alone: a report ends a program
# with ThreadSanitizer's exit code 66, a failed comparison with 1.
nanSign='EngineIterations.SameBitsAsTheReferenceLoops*:EngineIterations.WinnerSumsContinueAcrossShares*'
failed=0
for program in "${programs[@]}"; do
  log=build-tsan/$(basename "$program").log
  filter='*'
  [[ $program == tests/test_engine_iterations ]] && filter="-$nanSign"
  if ! "build-tsan/$program" --gtest_filter="$filter" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "tsan.sh: $program failed" >&2
    failed=1
  fi
done
if [[ " ${programs[*]} " == *" tests/test_engine_iterations "* ]]; then
  status=0
  build-tsan/tests/test_engine_iterations --gtest_filter="$nanSign" >build-tsan/nan-sign.log 2>&1 || status=$?
  if ((status != 0 && status != 1)); then
    tail -n 40 build-tsan/nan-sign.log >&2
    echo "tsan.sh: $nanSign ended with status $status" >&2
    failed=1
  fi
fi
((failed == 0)) || exit 1
echo "tsan.sh: clean (${#programs[@]} test programs)"
