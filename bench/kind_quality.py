#!/usr/bin/python3
"""Map quality of each map kind of somtool train beside R kohonen's batch som().

For every data set and every kind of map (rectangular or hexagonal grid,
flat or toroidal, bubble or gaussian neighbourhood) it trains one map with

    somtool train --topo T [--toroidal] --neighbourhood F --radius R0,R1'
                  --alpha 1 --iterations N

and maps of the same grid with kohonen's

    som(x, somgrid(xdim = C, ydim = R, topo = T, neighbourhood.fct = F,
        toroidal = ...), rlen = N, radius = c(r0, r1), mode = "batch")

on the very same z-scored numbers (the ones `somtool train --scale zscore`
trained on): several seeds of kohonen's own random start, and one run of
kohonen from somtool's initial map, so that the two rules are also compared
from the same start. Every map is measured by the one code below, from its
node vectors and its own grid:

  q. error   mean Euclidean distance of a record to its winner
  t. error   share of records whose second-best node is not adjacent to the
             best on the map's grid (the 8 nodes around it on a rectangular
             grid, 6 on a hexagonal one, wrapped on a toroidal map)
  purity     share of records whose label is the majority label of their
             winner
  used       nodes that win at least one record

Winners are the smallest squared distance, ties to the first node.

The radius: r0 is kohonen's default, the 2/3 quantile of the grid's
distances over all pairs of nodes, r1 = 0. kohonen's batch radius at
iteration t (from 0) of N is r0 + (r1 - r0) t / N, so it never reaches r1;
somtool's linear schedule reaches its end radius at the last iteration
(t / (N - 1)), so somtool is given R1' = r0 + (r1 - r0) (N - 1) / N and the
two run the same radii. Both take the plain neighbourhood mean each
iteration (kohonen's batch mode; somtool's --alpha 1).

The grids differ in two ways that the table keeps: kohonen's hexagonal grid
shifts its even rows (from 0) by half a node where somtool shifts the odd
ones (a mirror image: the same distances, nodes numbered from the other
side; somtool's initial map is mirrored for kohonen's start), and kohonen's
gaussian on a rectangular grid weighs by the rows-or-columns distance
(max-norm), where somtool's uses the Euclidean distance between the nodes.

Data: iris, breast_cancer and digits of scikit-learn, wines (with its
vintages) of the kohonen package. MiniSom's batch training is not compared:
MiniSom is not packaged in Debian.

    bench/kind_quality.py [--somtool build/tools/somtool] [--work DIR]
                          [--seeds 5] [--iterations 100] [--grid RxC]
                          [--only iris,wines] [--kinds hexagonal-gaussian,...]
                          [--markdown FILE] [--train-option=--init=random ...]

It needs numpy and scikit-learn for this Python and Rscript with the kohonen
package (Debian: python3-sklearn, r-base-core, r-cran-kohonen); without them
it says what is missing and ends with status 0. A somtool without the map
kind options gives kohonen's rows alone. The runs go to --work (default
/tmp/somtrain-kind-quality), outside the source tree.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from map_quality import load_set, missing_tools, read_data_file, read_map_file, write_table  # noqa: E402

GRIDS = {"iris": (8, 8), "wines": (8, 8), "breast_cancer": (10, 10), "digits": (10, 10)}

# (grid, toroidal, neighbourhood), in the order of the table.
KINDS = [(grid, toroidal, neighbourhood)
         for toroidal in (False, True)
         for grid in ("rectangular", "hexagonal")
         for neighbourhood in ("bubble", "gaussian")]

WINES_SCRIPT = r"""
suppressMessages(library(kohonen))
data(wines)
table <- data.frame(label = as.character(vintages), wines, check.names = FALSE)
write.csv(table, commandArgs(trailingOnly = TRUE)[1], row.names = FALSE, quote = FALSE)
"""

KOHONEN_SCRIPT = r"""
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(kohonen))
x <- as.matrix(read.csv(args[1], header = FALSE))
rows <- as.integer(args[2]); cols <- as.integer(args[3])
grid <- somgrid(xdim = cols, ydim = rows, topo = args[4], neighbourhood.fct = args[5],
                toroidal = as.logical(args[6]))
radius <- c(as.numeric(args[7]), as.numeric(args[8]))
rlen <- as.integer(args[9]); seeds <- as.integer(args[10]); out <- args[11]
write.table(unit.distances(grid), sprintf("%s/kohonen-grid.csv", out),
            sep = ",", row.names = FALSE, col.names = FALSE)
fit <- function(seed, init) {
  set.seed(seed)
  if (is.null(init)) som(x, grid = grid, rlen = rlen, radius = radius, mode = "batch")
  else som(x, grid = grid, rlen = rlen, radius = radius, mode = "batch", init = init)
}
for (seed in seq_len(seeds)) {
  write.table(fit(seed, NULL)$codes[[1]], sprintf("%s/kohonen-%d.csv", out, seed),
              sep = ",", row.names = FALSE, col.names = FALSE)
}
if (length(args) > 11) {
  init <- as.matrix(read.csv(args[12], header = FALSE))
  write.table(fit(1, init)$codes[[1]], sprintf("%s/kohonen-same-start.csv", out),
              sep = ",", row.names = FALSE, col.names = FALSE)
}
"""


def kind_name(kind):
    grid, toroidal, neighbourhood = kind
    return grid + "-" + neighbourhood + ("-toroidal" if toroidal else "")


def grid_distances(rows, cols, hexagonal, toroidal, shifted_rows):
    """The grid distance between every two nodes (row-major numbers).

    Rectangular: rows or columns apart, the larger (max-norm). Hexagonal:
    the Euclidean distance between the centres, rows sqrt(3)/2 apart and
    the rows of parity `shifted_rows` (1: odd rows, somtool's grid; 0: even
    rows, kohonen's) half a node to the right. Toroidal: each difference
    wrapped around, the shorter way (on a hexagonal torus of an even number
    of rows this is the nearest of the wrapped copies of the other node).
    """
    import numpy as np
    row = np.repeat(np.arange(rows), cols).astype(float)
    col = np.tile(np.arange(cols), rows).astype(float)
    if hexagonal:
        col = col + 0.5 * (np.arange(rows * cols) // cols % 2 == shifted_rows)
    drow = np.abs(row[:, None] - row[None, :])
    dcol = np.abs(col[:, None] - col[None, :])
    if toroidal:
        drow = np.minimum(drow, rows - drow)
        dcol = np.minimum(dcol, cols - dcol)
    if hexagonal:
        return np.sqrt(dcol ** 2 + 0.75 * drow ** 2)
    return np.maximum(drow, dcol)


def measure(codes, data, labels, distances):
    """Quantization error, topographic error, label purity and nodes used of
    one map: its node vectors and its grid distances."""
    import numpy as np
    squared = ((data[:, None, :] - codes[None, :, :]) ** 2).sum(axis=2)
    order = np.argsort(squared, axis=1, kind="stable")
    winners, seconds = order[:, 0], order[:, 1]
    records = np.arange(len(data))
    error = float(np.sqrt(squared[records, winners]).mean())
    apart = distances[winners, seconds] > 1 + 1e-9
    agreeing = 0
    for node in set(winners.tolist()):
        won = [labels[r] for r in np.flatnonzero(winners == node)]
        agreeing += max(won.count(label) for label in set(won))
    return error, float(apart.mean()), agreeing / len(data), len(set(winners.tolist()))


def mirrored_for_kohonen(codes, rows, cols, kind):
    """somtool's node vectors in kohonen's numbering of the same places: a
    hexagonal grid mirrored left to right (kohonen shifts the other rows)."""
    if kind[0] != "hexagonal":
        return codes
    return codes.reshape(rows, cols, -1)[:, ::-1, :].reshape(rows * cols, -1)


def somtool_has_kinds(somtool):
    done = subprocess.run([somtool, "help", "train"], capture_output=True, text=True)
    return "--topo" in done.stdout and "--neighbourhood" in done.stdout


def write_tables(folder, name):
    """The labelled table of one data set, as a CSV with a header."""
    table = os.path.join(folder, name + ".csv")
    if name == "wines":
        script = os.path.join(folder, "wines.R")
        with open(script, "w") as text:
            text.write(WINES_SCRIPT)
        subprocess.run(["Rscript", script, table], check=True)
    else:
        data, labels = load_set(name)
        write_table(table, data, labels)
    return table


def markdown_table(figures_of, seeds):
    """One row per data set and kind: each trainer's quantization error,
    topographic error and label purity, and how far somtool's quantization
    error lies from the mean of kohonen's own starts."""
    trainers = ["somtool train", "kohonen som(), somtool's start",
                "kohonen som(), mean of %d" % seeds]
    titles = ["`somtool train`", "kohonen, from somtool's start", "kohonen, mean of %d seeds" % seeds]
    titles.append("q. error, somtool against kohonen's mean")
    lines = ["| data, grid | kind, start radius | " + " | ".join(titles) + " |", "|---|---|" + "---|" * len(titles)]
    for (name, grid, kind), by_trainer in figures_of.items():
        cells = [", ".join("%.3f" % v for v in by_trainer[t][:3]) if t in by_trainer else "" for t in trainers]
        cells.append("%+.1f %%" % (100 * (by_trainer[trainers[0]][0] / by_trainer[trainers[2]][0] - 1))
                     if trainers[0] in by_trainer and trainers[2] in by_trainer else "")
        lines.append("| %s, %s | %s | %s |" % (name, grid.replace("x", " × "), kind, " | ".join(cells)))
    return "\n".join(lines) + "\n"


ROW = "%-14s %-7s %-36s %-34s %9s %9s %8s %6s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--somtool", default=os.path.join(here, "..", "build", "tools", "somtool"))
    parser.add_argument("--work", default="/tmp/somtrain-kind-quality")
    parser.add_argument("--seeds", type=int, default=5, help="kohonen runs per map from its own start (seeds 1..N)")
    parser.add_argument("--iterations", type=int, default=100, help="iterations of every run (kohonen's rlen)")
    parser.add_argument("--only", default=",".join(GRIDS), help="data sets, comma-separated")
    parser.add_argument("--kinds", default=",".join(kind_name(k) for k in KINDS),
                        help="kinds, comma-separated, e.g. hexagonal-gaussian,rectangular-bubble-toroidal")
    parser.add_argument("--grid", help="one grid ROWSxCOLS for every data set instead of their own")
    parser.add_argument("--train-option", action="append", default=[],
                        help="an option added to every somtool train (e.g. --train-option=--init=random)")
    parser.add_argument("--markdown", help="also write the table as markdown to this file, one row per data "
                        "set and kind: q. error, t. error, purity of each trainer")
    options = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("kind_quality: skipped, missing " + "; ".join(missing))
        return 0
    import numpy as np
    kinds = [k for k in KINDS if kind_name(k) in options.kinds.split(",")]
    unknown = set(options.kinds.split(",")) - {kind_name(k) for k in KINDS}
    if unknown:
        parser.error("unknown kinds: " + ", ".join(sorted(unknown)))
    with_somtool = somtool_has_kinds(options.somtool)
    if not with_somtool:
        print("kind_quality: %s train has no --topo and --neighbourhood: kohonen's rows alone" % options.somtool)
    os.makedirs(options.work, exist_ok=True)
    header = ("data", "grid", "kind", "trainer", "q. error", "t. error", "purity", "used")
    print(ROW % header)
    # (data, grid, kind) -> {trainer: figures}, in the order they came
    figures_of = {}
    iterations = options.iterations

    def show(name, grid, kind, trainer, figures, used_format="%d"):
        cells = (name, grid, kind, trainer, "%.4f" % figures[0], "%.4f" % figures[1], "%.4f" % figures[2],
                 used_format % figures[3])
        print(ROW % cells)
        figures_of.setdefault((name, grid, kind), {})[trainer] = figures

    for name in options.only.split(","):
        rows, cols = [int(n) for n in options.grid.split("x")] if options.grid else GRIDS[name]
        grid = "%dx%d" % (rows, cols)
        folder = os.path.join(options.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        table = write_tables(folder, name)
        data_file = os.path.join(folder, "data.dat")
        subprocess.run([options.somtool, "convert", table, "--header", "--label", "label", "--scale", "zscore",
                        "-o", data_file], check=True, stderr=subprocess.DEVNULL)
        scaled, labels = read_data_file(data_file)
        # kohonen trains on the numbers somtool trains on, to the last digit.
        matrix = os.path.join(folder, "scaled.csv")
        np.savetxt(matrix, scaled, delimiter=",", fmt="%.17g")
        script = os.path.join(folder, "kohonen.R")
        with open(script, "w") as text:
            text.write(KOHONEN_SCRIPT)
        for kind in kinds:
            topo, toroidal, neighbourhood = kind
            place = os.path.join(folder, kind_name(kind))
            os.makedirs(place)
            ours = grid_distances(rows, cols, topo == "hexagonal", toroidal, 1)
            theirs = grid_distances(rows, cols, topo == "hexagonal", toroidal, 0)
            start = float(np.quantile(ours, 2 / 3))
            end = 0.0
            label = kind_name(kind) + " r %.3g" % start
            same_start = []
            if with_somtool:
                run = os.path.join(place, "somtool")
                # The end radius that makes somtool's radii kohonen's.
                somtool_end = start + (end - start) * (iterations - 1) / iterations
                command = [options.somtool, "train", table, "--header", "--label", "label", "--scale", "zscore",
                           "--rows", str(rows), "--cols", str(cols), "--iterations", str(iterations),
                           "--topo", topo, "--neighbourhood", neighbourhood,
                           "--radius", "%r,%r" % (start, somtool_end), "--alpha", "1", "-o", run]
                if toroidal:
                    command.append("--toroidal")
                command += options.train_option
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                with open(os.path.join(run, "data.dat")) as trained, open(data_file) as converted:
                    if trained.read() != converted.read():
                        raise SystemExit("kind_quality: somtool train scaled %s otherwise than convert" % name)
                codes = read_map_file(os.path.join(run, "weight.final"), scaled.shape[1])
                show(name, grid, label, "somtool train", measure(codes, scaled, labels, ours))
                initial = read_map_file(os.path.join(run, "initial.map"), scaled.shape[1])
                init_file = os.path.join(place, "somtool-start.csv")
                np.savetxt(init_file, mirrored_for_kohonen(initial, rows, cols, kind), delimiter=",", fmt="%.17g")
                same_start = [init_file]
            if rows * cols > len(scaled):
                # som() starts from a sample of the records, one per node.
                print("%-14s %-7s kohonen som(): skipped, the map has more nodes than there are records" % (name, grid))
                continue
            subprocess.run(["Rscript", script, matrix, str(rows), str(cols), topo, neighbourhood,
                            "TRUE" if toroidal else "FALSE", repr(start), repr(end), str(iterations),
                            str(options.seeds), place] + same_start, check=True)
            kohonen_grid = np.loadtxt(os.path.join(place, "kohonen-grid.csv"), delimiter=",", ndmin=2)
            if np.abs(kohonen_grid - theirs).max() > 1e-6:
                raise SystemExit("kind_quality: kohonen's grid %s is not the one measured" % kind_name(kind))
            if same_start:
                codes = np.loadtxt(os.path.join(place, "kohonen-same-start.csv"), delimiter=",", ndmin=2)
                show(name, grid, label, "kohonen som(), somtool's start", measure(codes, scaled, labels, theirs))
            results = [measure(np.loadtxt(os.path.join(place, "kohonen-%d.csv" % s), delimiter=",", ndmin=2),
                               scaled, labels, theirs) for s in range(1, options.seeds + 1)]
            mean = tuple(float(np.mean([r[i] for r in results])) for i in range(4))
            best = (min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results),
                    max(r[3] for r in results))
            show(name, grid, label, "kohonen som(), mean of %d" % options.seeds, mean, "%.1f")
            show(name, grid, label, "kohonen som(), best of %d" % options.seeds, best)
    note = "MiniSom's batch training: not run (MiniSom is not packaged in Debian)."
    print(note)
    if options.markdown:
        with open(options.markdown, "w") as text:
            text.write(markdown_table(figures_of, options.seeds) + "\n" + note + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
