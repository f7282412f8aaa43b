#!/usr/bin/python3
"""What the Python module adds to somtrain's seconds per iteration.

    PYTHONPATH=build/python bench/python_overhead.py [--build build] [--only W1,W2]
        [--threads N] [--repeats N] [--dir /tmp/somtrain-bench]

On the benchmark's workloads W1 and W2 (the files of somtrain-bench, made by
build/bench/somtrain-workload), side by side in one run, each figure the
least of several runs:
  - C++: the iterations alone (calculateChange, changeWeight) in
    build/bench/somtrain-engine-loop, seconds per iteration;
  - somtrain: (time of the whole run - time of the same run with 0
    iterations) / iterations, so that loading the text is not counted (its
    iterations also format and write a checkpoint each);
  - Python: time of map.train on the records as read_data gives them,
    divided by the iterations, with and without a progress callback.
Then the set-up of train on a 10^6 x 32 array: what passes before the
first iteration begins (the array is taken in place, no text is written).
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import time

import numpy as np

import somtrain

# As in somtrain-bench: records, DIMENSION, values per line, rows, columns,
# iterations, Beta; the same seed, so the files are the same.
WORKLOADS = {
    "W1": (20000, 16, 16, 30, 30, 20, 10),
    "W2": (100000, 64, 64, 50, 50, 10, 15),
}
SEED = 20261218


def least_time(run, repeats):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def somtrain_run(binary, directory, threads):
    environment = dict(os.environ, OMP_NUM_THREADS=str(threads))
    with open(directory / "initial.map", "rb") as stdin:
        subprocess.run([binary, "data.txt"], cwd=directory, stdin=stdin, env=environment, check=True)


def engine_loop(binary, directory, threads):
    environment = dict(os.environ, OMP_NUM_THREADS=str(threads))
    return float(subprocess.run([binary, str(directory)], env=environment, check=True,
                                stdout=subprocess.PIPE, text=True).stdout)


def without_iterations(directory):
    """A copy of the workload whose param.dat asks for no iteration."""
    empty = directory.parent / (directory.name + "-0")
    empty.mkdir(exist_ok=True)
    lines = (directory / "param.dat").read_text().splitlines()
    lines[9] = "0"
    (empty / "param.dat").write_text("\n".join(lines) + "\n")
    for name in ("data.txt", "initial.map"):
        if not (empty / name).exists():
            os.symlink(directory / name, empty / name)
    return empty


def measure(name, arguments):
    records, dimension, per_line, rows, cols, iterations, beta = WORKLOADS[name]
    directory = pathlib.Path(arguments.dir) / name
    subprocess.run([str(pathlib.Path(arguments.build) / "bench" / "somtrain-workload"), str(directory),
                    *map(str, WORKLOADS[name]), str(SEED)], check=True)
    binary = str(pathlib.Path(arguments.build).resolve() / "somtrain")
    loop = str(pathlib.Path(arguments.build).resolve() / "bench" / "somtrain-engine-loop")
    empty = without_iterations(directory)
    p = somtrain.read_parameters(directory / "param.dat")
    data = somtrain.read_data(directory / "data.txt", dimension=p["DIMENSION"],
                              data_in_line=p["NumberOfDataInLine"], lines=p["NumberOfLines"])
    start = somtrain.Map.read(directory / "initial.map")

    def python_train(progress=None):
        m = somtrain.Map(start.rows, start.cols, start.dimension)
        m.weights[:] = start.weights
        m.train(data, iterations=iterations, beta=beta, threads=arguments.threads, progress=progress)
        return m

    # The same bytes, as the tests show; checked here on the workload too.
    python_train().write(directory / "python.map", data_in_line=per_line)
    somtrain_run(binary, directory, arguments.threads)
    same = (directory / "python.map").read_bytes() == (directory / "weight.final").read_bytes()

    best = {"C++": None, "somtrain": None, "somtrain 0": None, "python": None, "python+progress": None}
    per_iteration = {"C++"}  # runs that time their iterations themselves
    runs = {
        "C++": lambda: engine_loop(loop, directory, arguments.threads),
        "somtrain": lambda: somtrain_run(binary, directory, arguments.threads),
        "somtrain 0": lambda: somtrain_run(binary, empty, arguments.threads),
        "python": python_train,
        "python+progress": lambda: python_train(progress=lambda done, total: None),
    }
    # Round after round, so that each kind of run meets the same load.
    for _ in range(arguments.repeats):
        for kind, run in runs.items():
            took = run() if kind in per_iteration else least_time(run, 1)
            best[kind] = took if best[kind] is None else min(best[kind], took)
    engine = best["C++"]
    cli = (best["somtrain"] - best["somtrain 0"]) / iterations
    python = best["python"] / iterations
    progress = best["python+progress"] / iterations
    print(f"{name}: {records} records, DIMENSION {dimension}, {rows}x{cols} map, {iterations} iterations, "
          f"{arguments.threads} threads; same bytes: {'yes' if same else 'NO'}")
    print(f"  s/iteration: C++ loop {engine:.5f}, somtrain {cli:.5f} (run {best['somtrain']:.3f} s, of it "
          f"{best['somtrain 0']:.3f} s without iterations), Python {python:.5f}, Python with progress {progress:.5f}")
    print(f"  Python / C++ loop {python / engine:.3f}, with progress {progress / engine:.3f}; "
          f"Python / somtrain {python / cli:.3f}, with progress {progress / cli:.3f}")
    shutil.rmtree(empty)


def start_up(arguments):
    data = np.random.default_rng(1).normal(size=(1_000_000, 32))
    m = somtrain.Map.random(10, 10, data[:1000], seed=1)
    set_up = least_time(lambda: m.train(data, iterations=0, beta=3, threads=arguments.threads), arguments.repeats)
    first = {}

    def first_iteration():
        began = time.perf_counter()

        def stop(done, total):
            first["took"] = time.perf_counter() - began
            raise StopIteration

        try:
            m.train(data, iterations=10, beta=3, threads=arguments.threads, progress=stop)
        except StopIteration:
            pass
        return first["took"]

    through_first = min(first_iteration() for _ in range(arguments.repeats))
    print(f"train on a 10^6 x 32 array (10x10 map): set-up before the first iteration {set_up:.4f} s; "
          f"call to the end of the first iteration {through_first:.4f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--dir", default="/tmp/somtrain-bench")
    parser.add_argument("--only", default="W1,W2")
    parser.add_argument("--threads", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    for name in arguments.only.split(","):
        measure(name, arguments)
    start_up(arguments)


if __name__ == "__main__":
    main()
