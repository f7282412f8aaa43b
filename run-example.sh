#!/usr/bin/env bash
# Builds the programs (somtrain, somtool, and somtrain-mpi and the Python
# module where their libraries are installed: what cmake --install installs;
# not the tests) and trains the bundled colour map (examples/) in
# example-run/: the checkpoints weight.even and weight.odd and the final map
# weight.final are written there, then somtool measures and draws it. The
# build's own lines go to build/example-build.log.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
mkdir -p build
log=build/example-build.log
build() {
  # The target `programs` holds every program the build can make here.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build --target programs
}
echo "building the programs in build/ (the log: $log)"
if ! build > "$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "the build failed; all of its output is in $log" >&2
  exit 1
fi
rm -rf example-run
mkdir -p example-run
cp examples/param.dat example-run/
cd example-run
../build/somtrain ../examples/colors.dat < ../examples/initial.map
echo "trained a 12 x 12 map on 400 colours in 40 iterations: example-run/weight.final"
echo "(checkpoints: example-run/weight.even, example-run/weight.odd)"
if [[ -x ../build/tools/somtool ]]; then
  ../build/tools/somtool quality ../examples/colors.dat
  ../build/tools/somtool plot --kind rgb -o rgb.png
  ../build/tools/somtool plot --kind umatrix -o umatrix.png
  ../build/tools/somtool plot --kind hits -o hits.png ../examples/colors.dat
  echo "pictures: example-run/rgb.png, example-run/umatrix.png, example-run/hits.png"
fi
