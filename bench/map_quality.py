#!/usr/bin/python3
"""Map quality of somtool train's defaults beside R kohonen's som().

On four labelled data sets bundled with scikit-learn (iris, wine,
breast_cancer, digits) it trains one map with `somtool train` and its default
options (only --header --label --scale zscore --rows --cols), and maps of the
same grid with kohonen's som() (its defaults, rectangular grid, several
seeds) on the very same z-scored numbers, and measures every map the same
way:

  quantization error  mean Euclidean distance of a record to its winner
  label purity        share of records whose label is the majority label
                      of their winner
  nodes used          nodes that win at least one record

    bench/map_quality.py [--somtool build/tools/somtool] [--work DIR]
                         [--seeds 5] [--grid RxC] [--only iris,wine]
                         [--train-option=--beta=8 ...]

It needs numpy and scikit-learn for this Python and Rscript with the kohonen
package (Debian: python3-sklearn, r-base-core, r-cran-kohonen); without them
it says what is missing and ends with status 0. The runs go to --work
(default /tmp/somtrain-map-quality), outside the source tree.
"""

import argparse
import os
import shutil
import subprocess
import sys

GRIDS = {"iris": (8, 8), "wine": (8, 8), "breast_cancer": (10, 10), "digits": (10, 10)}

KOHONEN_SCRIPT = r"""
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(kohonen))
x <- as.matrix(read.csv(args[1], header = FALSE))
rows <- as.integer(args[2]); cols <- as.integer(args[3])
for (seed in seq_len(as.integer(args[4]))) {
  set.seed(seed)
  m <- som(x, grid = somgrid(xdim = cols, ydim = rows, topo = "rectangular"))
  write.table(m$codes[[1]], sprintf("%s/kohonen-%d.csv", args[5], seed),
              sep = ",", row.names = FALSE, col.names = FALSE)
}
"""


def missing_tools():
    missing = []
    try:
        import numpy  # noqa: F401
        import sklearn  # noqa: F401
    except ImportError:
        missing.append("numpy and scikit-learn for " + sys.executable + " (python3-sklearn)")
    if shutil.which("Rscript") is None:
        missing.append("Rscript (r-base-core)")
    elif subprocess.run(["Rscript", "-e", "library(kohonen)"], capture_output=True).returncode != 0:
        missing.append("R's kohonen package (r-cran-kohonen)")
    return missing


def load_set(name):
    from sklearn import datasets
    loaded = getattr(datasets, "load_" + name)()
    return loaded.data, [str(loaded.target_names[t]) for t in loaded.target]


def write_table(path, data, labels):
    with open(path, "w") as table:
        table.write(",".join(["label"] + ["x%d" % (k + 1) for k in range(data.shape[1])]) + "\n")
        for row, label in zip(data, labels):
            table.write(",".join([label] + [repr(float(v)) for v in row]) + "\n")


def read_data_file(path):
    """The records and labels of a data file that somtool convert wrote."""
    import numpy as np
    with open(path) as data:
        lines = data.read().split("\n")
    records, labels = [], []
    for r in range(0, len(lines) - 2, 3):
        labels.append(lines[r + 1].strip())
        records.append([float(v) for v in lines[r + 2].split()])
    return np.array(records), labels


def read_map_file(path, dimension):
    """The node vectors of a map file, row-major; the words of a map's
    topology after the sizes ("8 8 hexagonal toroidal") are passed over."""
    import numpy as np
    words = open(path).read().split()
    rows, cols = int(words[0]), int(words[1])
    first = 2
    while first < len(words) and words[first].isalpha():
        first += 1
    numbers = np.array([float(w) for w in words[first:]]).reshape(rows * cols, dimension + 2)
    return numbers[:, 2:]


def measure(codes, data, labels):
    import numpy as np
    squared = ((data[:, None, :] - codes[None, :, :]) ** 2).sum(axis=2)
    winners = squared.argmin(axis=1)
    error = float(np.sqrt(squared[np.arange(len(data)), winners]).mean())
    agreeing = 0
    for node in set(winners.tolist()):
        won = [labels[r] for r in np.flatnonzero(winners == node)]
        agreeing += max(won.count(label) for label in set(won))
    return error, agreeing / len(data), len(set(winners.tolist()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--somtool", default=os.path.join(here, "..", "build", "tools", "somtool"))
    parser.add_argument("--work", default="/tmp/somtrain-map-quality")
    parser.add_argument("--seeds", type=int, default=5, help="kohonen runs per data set (seeds 1..N)")
    parser.add_argument("--train-option", action="append", default=[],
                        help="an option added to every somtool train (e.g. --train-option=--init=random)")
    parser.add_argument("--only", default=",".join(GRIDS), help="data sets, comma-separated")
    parser.add_argument("--no-kohonen", action="store_true", help="somtool's maps alone")
    parser.add_argument("--grid", help="one grid ROWSxCOLS for every data set instead of their own")
    options = parser.parse_args()
    missing = missing_tools()
    if missing:
        print("map_quality: skipped, missing " + "; ".join(missing))
        return 0
    import numpy as np
    os.makedirs(options.work, exist_ok=True)
    print("%-14s %-7s %-24s %10s %8s %6s" % ("data", "grid", "trainer", "q. error", "purity", "used"))
    for name in options.only.split(","):
        rows, cols = [int(n) for n in options.grid.split("x")] if options.grid else GRIDS[name]
        folder = os.path.join(options.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        data, labels = load_set(name)
        table = os.path.join(folder, name + ".csv")
        write_table(table, data, labels)
        run = os.path.join(folder, "somtool")
        command = [options.somtool, "train", table, "--header", "--label", "label", "--scale", "zscore",
                   "--rows", str(rows), "--cols", str(cols), "-o", run] + options.train_option
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        scaled, scaled_labels = read_data_file(os.path.join(run, "data.dat"))
        grid = "%dx%d" % (rows, cols)
        codes = read_map_file(os.path.join(run, "weight.final"), scaled.shape[1])
        print("%-14s %-7s %-24s %10.4f %8.4f %6d" % ((name, grid, "somtool train") + measure(codes, scaled, scaled_labels)))
        if options.no_kohonen:
            continue
        if rows * cols > len(scaled):
            # som() starts from a sample of the records, one per node.
            print("%-14s %-7s kohonen som(): skipped, the map has more nodes than there are records" % (name, grid))
            continue
        # kohonen trains on the numbers somtool trained on, to the last digit.
        matrix = os.path.join(folder, "scaled.csv")
        np.savetxt(matrix, scaled, delimiter=",", fmt="%.17g")
        script = os.path.join(folder, "kohonen.R")
        with open(script, "w") as text:
            text.write(KOHONEN_SCRIPT)
        subprocess.run(["Rscript", script, matrix, str(rows), str(cols), str(options.seeds), folder], check=True)
        results = [measure(np.loadtxt(os.path.join(folder, "kohonen-%d.csv" % s), delimiter=",", ndmin=2),
                           scaled, scaled_labels) for s in range(1, options.seeds + 1)]
        mean = tuple(float(np.mean([r[i] for r in results])) for i in range(3))
        best = (min(r[0] for r in results), max(r[1] for r in results), max(r[2] for r in results))
        print("%-14s %-7s %-24s %10.4f %8.4f %6.1f" % ((name, grid, "kohonen som(), mean of %d" % options.seeds) + mean))
        print("%-14s %-7s %-24s %10.4f %8.4f %6d" % ((name, grid, "kohonen som(), best of %d" % options.seeds) + best))
    return 0


if __name__ == "__main__":
    sys.exit(main())
