#!/usr/bin/env bash
# The README's worked example of somtool: converts docs/example/colors.csv,
# makes an initial map, trains it with somtrain, measures it and draws it. Runs
# in somtool-example/ and copies the pictures into docs/ (as the README shows
# them). Needs a build in build/ (./run-example.sh or ./run-tests.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
somtool=$root/build/tools/somtool
somtrain=$root/build/somtrain
rm -rf somtool-example
mkdir somtool-example
cd somtool-example

"$somtool" convert --header --label name --iterations 40 --beta 12 \
    -o colors.dat --param-out param.dat --columns-out columns.csv ../docs/example/colors.csv
"$somtool" check colors.dat
"$somtool" init --rows 12 --cols 12 --seed 1 -o initial.map colors.dat
"$somtrain" colors.dat < initial.map
echo "initial map:"
"$somtool" quality --map initial.map colors.dat
echo "trained map:"
"$somtool" quality colors.dat
"$somtool" bmu -o winners.csv colors.dat
"$somtool" plot --kind rgb --map initial.map --title "Initial map (random, seed 1)" -o initial-rgb.png
"$somtool" plot --kind rgb -o rgb.png
"$somtool" plot --kind umatrix -o umatrix.png
"$somtool" plot --kind hits -o hits.png colors.dat
"$somtool" plot --kind component --columns columns.csv -o components.png
"$somtool" plot --kind labels -o labels.png colors.dat
# The same colours on a hexagonal map (README, "Map kinds").
"$somtool" train ../docs/example/colors.csv --header --label name --rows 12 --cols 12 --iterations 40 \
    --topo hexagonal --neighbourhood gaussian --radius auto --alpha 1 -o colors-hex
(cd colors-hex && "$somtool" plot --kind rgb -o rgb.png && "$somtool" plot --kind umatrix -o umatrix.png)
for picture in initial-rgb rgb umatrix hits components labels; do
    cp "$picture.png" "$root/docs/somtool-$picture.png"
done
for picture in rgb umatrix; do
    cp "colors-hex/$picture.png" "$root/docs/somtool-hexagonal-$picture.png"
done
echo "pictures: docs/somtool-{initial-rgb,rgb,umatrix,hits,components,labels}.png," \
    "docs/somtool-hexagonal-{rgb,umatrix}.png"
