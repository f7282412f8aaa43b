#!/usr/bin/env bash
# The record loader's tests under valgrind's memcheck: no read of memory that
# the loader did not fill, whatever a file's reported size says (files of
# /proc and /sys among them), on the parallel path (three threads) and the
# stream path. Uses the release build of run-tests.sh (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
for test in test_data_files test_data_files_real_end test_number_scanner; do
  echo "valgrind: $test"
  OMP_NUM_THREADS=3 valgrind -q --error-exitcode=99 --leak-check=no "build/tests/$test" --gtest_brief=1
done
