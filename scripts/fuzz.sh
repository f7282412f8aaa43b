#!/usr/bin/env bash
# Builds the fuzz targets (the "fuzz" preset: clang, libFuzzer, ASan + UBSan)
# and runs each for the given number of seconds (default 30), starting from
# the seed corpus in fuzz/corpus/<target>. New inputs go to a scratch corpus,
# so the repository's seeds stay as they are. A finding stops the script with
# a non-zero status and leaves the input as crash-*/leak-* in the scratch dir.
#
#   scripts/fuzz.sh [seconds] [target...]     targets: parameters data_file map winner_search columns table
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(parameters data_file map winner_search columns table)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=${FUZZ_WORK_DIR:-$(mktemp -d /tmp/somtrain-fuzz.XXXXXX)}
root=$PWD
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  echo "fuzz_$t: ${seconds} s"
  if ! "$root/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
       -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$work/$t-" \
       "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
    tail -n 40 "$work/$t.log" >&2
    echo "fuzz_$t: finding; input and log kept in $work" >&2
    status=1
    continue
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$work/$t.log"
done
if ((status == 0)) && [[ -z ${FUZZ_WORK_DIR:-} ]]; then rm -rf "$work"; fi
exit "$status"
