#!/usr/bin/env bash
# A transcript of somtool and somtrain at work: a fixed list of commands,
# successful and failing, over the bundled example and a small table, each
# with its status, standard output and standard error, and every file they
# wrote. Two builds whose transcripts are the same (diff -r) show the same
# bytes to a user; a change that means to alter nothing is checked so.
#
#   scripts/somtool-transcript.sh BUILD_DIR OUT_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
somtool=$build/tools/somtool
somtrain=$build/somtrain
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/docs/example/colors.csv" colors.csv
printf 'name,a,b,c\nx,1,2,3\ny,4,5,6\nz,7,8,10\nw,0,1,1\n' > small.csv
step=0
# Runs one command; its status and streams go to the transcript.
record() {
    step=$((step + 1))
    local tag
    tag=$(printf '%03d' "$step")
    "$@" > "$out/$tag.out" 2> "$out/$tag.err" < /dev/null
    echo "$? $*" | sed "s#$build#BUILD#g; s#$work#WORK#g" > "$out/$tag.status"
    sed -i "s#$build#BUILD#g; s#$work#WORK#g" "$out/$tag.out" "$out/$tag.err"
}
record "$somtool" --version
record "$somtool" help
for command in init convert quality bmu plot cluster view watch export train check; do
    record "$somtool" help "$command"
done
record "$somtool" convert --header --label name --iterations 8 --beta 4 \
    -o colors.dat --param-out param.dat --columns-out columns.csv colors.csv
record "$somtool" convert --header --label name --scale zscore --columns-out small-columns.csv -o small.dat small.csv
record "$somtool" check colors.dat
record "$somtool" init --rows 6 --cols 7 --seed 3 -o random.map colors.dat
record "$somtool" init --rows 6 --cols 7 --method linear -o initial.map colors.dat
record sh -c "'$somtrain' colors.dat < initial.map"
record "$somtool" quality colors.dat
record "$somtool" quality --map random.map colors.dat
record "$somtool" bmu -o winners.csv colors.dat
record "$somtool" plot --kind rgb -o plot-rgb.png
record "$somtool" plot --kind umatrix -o plot-umatrix.png
record "$somtool" plot --kind component --columns columns.csv -o plot-component.png
record "$somtool" plot --kind component --component 1 --columns columns.csv --original-units -o plot-component-1.png
record "$somtool" plot --kind hits -o plot-hits.png colors.dat
record "$somtool" plot --kind labels -o plot-labels.png colors.dat
record "$somtool" plot --kind umatrix -o umatrix.svg
record "$somtool" cluster --k 3 -o clusters.csv
record "$somtool" cluster --method ward --k 4 -o ward.csv
record "$somtool" cluster --k auto -o auto.csv
record "$somtool" view -o view.html colors.dat
record "$somtool" export --what codebook --columns columns.csv -o export-codebook.csv
record "$somtool" export --what umatrix -o export-umatrix.csv
record "$somtool" export --what hits -o export-hits.csv colors.dat
record "$somtool" export --what bmu -o export-bmu.csv colors.dat
record "$somtool" export --what codebook --format npy --columns columns.csv --original-units -o codebook.npy
record "$somtool" train colors.csv --header --label name --scale minmax --rows 5 --cols 5 -o train-run
# Failures: each a line on standard error and a status.
record "$somtool" init --rows 0 --cols 3 -o bad.map colors.dat
record "$somtool" quality missing.dat
record "$somtool" plot --kind nothing -o x.png
record "$somtool" convert --header --label nope -o x.dat colors.csv
record "$somtool" cluster --k 0
record "$somtool" export --what codebook --format npy -o /nonexistent/dir/x.npy
record "$somtool" frobnicate
record sh -c "'$somtrain' --help < initial.map"
record sh -c "'$somtrain' colors.csv < initial.map"
record sh -c "'$somtrain' colors.dat < /dev/null"
# Every file the commands wrote.
find . -type f | sort | while read -r file; do
    mkdir -p "$out/files/$(dirname "$file")"
    cp "$file" "$out/files/$file"
done
