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
# With somtool built (it needs cairo and Eigen), also measure and draw the result.
if [[ -x ../build/tools/somtool ]]; then
    ../build/tools/somtool quality ../examples/colors.dat
    ../build/tools/somtool plot --kind rgb -o rgb.png
    ../build/tools/somtool plot --kind umatrix -o umatrix.png
    ../build/tools/somtool plot --kind hits -o hits.png ../examples/colors.dat
    echo "pictures: example-run/rgb.png, example-run/umatrix.png, example-run/hits.png"
fi
