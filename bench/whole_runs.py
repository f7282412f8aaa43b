#!/usr/bin/env python3
"""Whole runs of somtrain side by side: seconds per iteration of each trainer
binary on each workload, as users start it (the environment as it is, so the
runtime's default thread count unless OMP_NUM_THREADS is set; checkpoints
written), as (t(N) - t(0)) / N with t(0) a run of no iteration (loading, the
initial map, weight.final). The runs of the binaries alternate, so that a
change in the machine's load falls on all of them; each figure is the least
of --repeats.

    bench/whole_runs.py [--repeats 3] --trainer NAME=PATH [--trainer ...] WORKLOAD_DIR...

A workload folder is one that somtrain-workload made (param.dat, data.txt,
initial.map); it is left as it is: every run takes place in a folder of its
own beside a copy of param.dat. Run it under taskset to confine the runs to
some cores.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def parameter_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def with_iterations(lines, iterations):
    """param.dat's lines with NumberOfIteration set to `iterations`."""
    out = list(lines)
    label = next(i for i, line in enumerate(out) if line.startswith("NumberOfIteration"))
    out[label + 1] = str(iterations)
    return "\n".join(out)


def run_folder(root, workload, name, iterations):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "param.dat"), "w", encoding="utf-8") as f:
        f.write(with_iterations(parameter_lines(os.path.join(workload, "param.dat")), iterations))
    for file in ("data.txt", "initial.map"):
        os.symlink(os.path.join(workload, file), os.path.join(folder, file))
    return folder


def timed_run(trainer, folder):
    with open(os.path.join(folder, "initial.map"), "rb") as start:
        began = time.perf_counter()
        subprocess.run([trainer, "data.txt"], cwd=folder, stdin=start, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - began


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--trainer", action="append", required=True, help="NAME=PATH")
    parser.add_argument("workloads", nargs="+")
    args = parser.parse_args()
    trainers = [t.split("=", 1) for t in args.trainer]
    print("%-10s %10s" % ("workload", "iterations") + "".join(" %14s" % name for name, _ in trainers) +
          "".join(" %10s" % ("%s/%s" % (trainers[0][0], name)) for name, _ in trainers[1:]))
    for workload in args.workloads:
        workload = os.path.abspath(workload)
        lines = parameter_lines(os.path.join(workload, "param.dat"))
        label = next(i for i, line in enumerate(lines) if line.startswith("NumberOfIteration"))
        iterations = int(lines[label + 1])
        root = tempfile.mkdtemp(prefix="whole-runs-")
        try:
            full = run_folder(root, workload, "full", iterations)
            none = run_folder(root, workload, "none", 0)
            best = {name: [float("inf"), float("inf")] for name, _ in trainers}
            for _ in range(args.repeats):
                for name, trainer in trainers:
                    best[name][0] = min(best[name][0], timed_run(trainer, full))
                    best[name][1] = min(best[name][1], timed_run(trainer, none))
            per = {name: (b[0] - b[1]) / iterations for name, b in best.items()}
            first = per[trainers[0][0]]
            print("%-10s %10d" % (os.path.basename(workload), iterations) +
                  "".join(" %14.5f" % per[name] for name, _ in trainers) +
                  "".join(" %10.2f" % (first / per[name]) for name, _ in trainers[1:]))
            sys.stdout.flush()
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    main()
