#!/usr/bin/env bash
# Builds somtrain and trains the bundled colour map (examples/) in
# example-run/: the checkpoints weight.even and weight.odd and the final map
# weight.final are written there.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
rm -rf example-run
mkdir -p example-run
cp examples/param.dat example-run/
cd example-run
../build/somtrain ../examples/colors.dat < ../examples/initial.map
echo "trained map: example-run/weight.final (checkpoints: example-run/weight.even, example-run/weight.odd)"
