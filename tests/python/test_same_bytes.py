"""A map trained from Python is byte for byte somtrain's weight.final, on any
number of threads, and the initial maps, winners and measures are somtool's;
so is the map of `somtool train` on a table."""
import csv
import io
import os
import pickle
import shutil
import subprocess
import sys

import numpy as np
import pytest

import somtrain
from conftest import EXAMPLES, run_somtool, run_somtrain, write_parameters


@pytest.mark.parametrize("threads", [None, 1, 2, 3, 8])
def test_bundled_example_gives_somtrains_final_map(tmp_path, colours, threads):
    p, data, initial = colours
    shutil.copy(EXAMPLES / "param.dat", tmp_path / "param.dat")
    expected = run_somtrain(tmp_path, [EXAMPLES / "colors.dat"], initial)

    m = somtrain.Map.read(initial)
    m.train(data, iterations=p["NumberOfIteration"], beta=p["Beta"], threads=threads)
    m.write(tmp_path / "python.map", data_in_line=p["NumberOfDataInLine"])
    assert (tmp_path / "python.map").read_bytes() == expected


@pytest.mark.parametrize("threads", [1, 4])
def test_array_never_written_as_text_gives_the_same_bytes(integer_workload, threads):
    # The records go to somtrain as text and to Python as the array they came
    # from; whole numbers read back exactly, so the maps must agree.
    p, records, directory = integer_workload
    expected = run_somtrain(directory, [directory / "data.dat"], directory / "initial.map")
    m = somtrain.Map.read(directory / "initial.map")
    m.train(records, iterations=p["NumberOfIteration"], beta=p["Beta"], threads=threads)
    m.write(directory / "python.map", data_in_line=p["NumberOfDataInLine"])
    assert (directory / "python.map").read_bytes() == expected


def test_records_spread_over_several_files_train_as_their_concatenation(integer_workload):
    p, records, directory = integer_workload
    halves = [directory / "first.dat", directory / "second.dat"]
    data_text = (directory / "data.dat").read_text().splitlines(keepends=True)
    cut = 4 * 1000  # four lines a record
    halves[0].write_text("".join(data_text[:cut]))
    halves[1].write_text("".join(data_text[cut:]))
    expected = run_somtrain(directory, halves, directory / "initial.map")
    read = somtrain.read_data(halves, dimension=5, data_in_line=2, lines=2)
    np.testing.assert_array_equal(read, records)
    m = somtrain.Map.read(directory / "initial.map")
    m.train(read, iterations=p["NumberOfIteration"], beta=p["Beta"])
    m.write(directory / "python.map", data_in_line=2)
    assert (directory / "python.map").read_bytes() == expected


@pytest.mark.parametrize("method", ["random", "linear"])
def test_initial_maps_are_somtool_inits(integer_workload, method):
    p, records, directory = integer_workload
    arguments = ["init", "--rows", 7, "--cols", 4, "--method", method, "-o", "tool.map", "data.dat"]
    if method == "random":
        arguments += ["--seed", 12345678901234]
    run_somtool(*arguments, cwd=directory)
    if method == "random":
        m = somtrain.Map.random(7, 4, records, seed=12345678901234)
    else:
        m = somtrain.Map.linear(7, 4, records)
    m.write(directory / "python.map", data_in_line=p["NumberOfDataInLine"])
    assert (directory / "python.map").read_bytes() == (directory / "tool.map").read_bytes()


def test_winners_and_measures_are_somtools(tmp_path, colours):
    p, data, initial = colours
    shutil.copy(EXAMPLES / "param.dat", tmp_path / "param.dat")
    run_somtrain(tmp_path, [EXAMPLES / "colors.dat"], initial)
    # The map as somtool reads it: weight.final at six digits.
    m = somtrain.Map.read(tmp_path / "weight.final")

    rows = list(csv.DictReader(io.StringIO(run_somtool("bmu", EXAMPLES / "colors.dat", cwd=tmp_path))))
    assert len(rows) == len(data)
    places = m.winners(data, coordinates=True)
    np.testing.assert_array_equal(places, [[int(r["row"]), int(r["col"])] for r in rows])
    np.testing.assert_array_equal(m.winners(data), places[:, 0] * m.cols + places[:, 1])

    quality = dict(line.split(": ") for line in
                   run_somtool("quality", EXAMPLES / "colors.dat", cwd=tmp_path).splitlines())
    assert m.quantization_error(data) == float(quality["quantization error"])
    value, adjacency = quality["topographic error"].split(" ", 1)
    assert adjacency == "(8 neighbours)" and m.topographic_error(data) == float(value)
    by_rows = dict(line.split(": ") for line in
                   run_somtool("quality", "--adjacency", "4", EXAMPLES / "colors.dat", cwd=tmp_path).splitlines())
    value, adjacency = by_rows["topographic error"].split(" ", 1)
    assert adjacency == "(4 neighbours)" and m.topographic_error(data, adjacency=4) == float(value)
    dead = int((m.hits(data) == 0).sum())
    assert quality["dead nodes"] == f"{dead} of 144"
    np.testing.assert_array_equal(m.hits(data).ravel(), np.bincount(m.winners(data), minlength=144))


# Loads a library that changes the interpreter thread's floating-point state
# when it is loaded (as a module built with -ffast-math does), then trains
# and writes the map; prints MXCSR as the thread has it afterwards.
CALLER_STATE_SCRIPT = """
import ctypes, sys
shim = ctypes.CDLL(sys.argv[1])
import somtrain
directory, dimension, iterations, beta = sys.argv[2], *map(int, sys.argv[3:6])
data = somtrain.read_data(directory + "/data.dat", dimension=dimension, data_in_line=dimension, lines=1)
m = somtrain.Map.read(directory + "/initial.map")
m.train(data, iterations=iterations, beta=beta)
m.write(directory + "/python.map", data_in_line=dimension)
print(shim.callerArithmeticState())
"""

FLUSH_TO_ZERO, DENORMALS_ARE_ZERO, ROUNDING_BITS, TOWARD_ZERO = 0x8000, 0x0040, 0x6000, 0x6000


def subnormal_squares_run(directory):
    """A 1 x 2 map and two records where the first record's winner is
    decided by subnormal squares (1e-320 against 4e-320): flushed to zero
    they tie and node 0 takes both records."""
    write_parameters(directory / "param.dat", DIMENSION=2, NumberOfDataInLine=2, NumberOfLines=1,
                     MaxNumberOfData=10, NumberOfIteration=1, MaxMapSize=4, Beta=0)
    (directory / "data.dat").write_text("A\n-\n0 0\nB\n-\n0." + "0" * 159 + "3 1\n")
    (directory / "initial.map").write_text("1 2\n0 0\n2e-160 0\n0 1\n1e-160 0\n")
    return 2, 1, 0


def example_run(directory):
    shutil.copy(EXAMPLES / "param.dat", directory / "param.dat")
    shutil.copy(EXAMPLES / "colors.dat", directory / "data.dat")
    shutil.copy(EXAMPLES / "initial.map", directory / "initial.map")
    p = somtrain.read_parameters(EXAMPLES / "param.dat")
    return p["DIMENSION"], p["NumberOfIteration"], p["Beta"]


@pytest.mark.parametrize("shim_variable, bits", [
    ("SOMTRAIN_FLUSH_TO_ZERO_SHIM", FLUSH_TO_ZERO | DENORMALS_ARE_ZERO),
    ("SOMTRAIN_TOWARD_ZERO_SHIM", TOWARD_ZERO)], ids=["flush-to-zero", "toward-zero"])
@pytest.mark.parametrize("run", [subnormal_squares_run, example_run])
def test_caller_floating_point_state_changes_no_byte(tmp_path, shim_variable, bits, run):
    shim = os.environ.get(shim_variable)
    if shim is None:
        pytest.skip(f"{shim_variable} names no library (the tests' build sets it)")
    dimension, iterations, beta = run(tmp_path)
    expected = run_somtrain(tmp_path, [tmp_path / "data.dat"], tmp_path / "initial.map")
    if run is subnormal_squares_run:
        # Worked by hand: node 1 takes A and stays at 0 in its second
        # component, node 0 takes B alone and moves 0.6 of the way to its 1.
        assert expected == b"1 2\n0 0\n0.000000 0.600000\n0 1\n0.000000 0.000000\n"
    result = subprocess.run([sys.executable, "-c", CALLER_STATE_SCRIPT, shim, str(tmp_path),
                             str(dimension), str(iterations), str(beta)],
                            check=True, stdout=subprocess.PIPE, text=True)
    assert (tmp_path / "python.map").read_bytes() == expected
    # The interpreter's thread has its own state back.
    state = int(result.stdout)
    mask = FLUSH_TO_ZERO | DENORMALS_ARE_ZERO | ROUNDING_BITS
    assert state & mask == bits


@pytest.mark.parametrize("threads", [1, 3])
def test_somtool_train_on_a_labelled_table_is_pythons_map(tmp_path, threads):
    # somtool train converts the table, starts from the linear map and
    # trains; Python reads the converted records with their labels, makes
    # the same initial map, takes it through pickle and trains it.
    rng = np.random.default_rng(20261219)
    kinds = [f"kind {n % 3}" for n in range(45)]
    with open(tmp_path / "table.csv", "w") as out:
        out.write("x,y,z,kind\n")
        for n, kind in enumerate(kinds):
            x, y, z = rng.integers(-50, 50, size=3) + 40 * (n % 3)
            out.write(f"{x},{y},{z},{kind}\n")
    run_somtool("train", "table.csv", "--header", "--label", "kind", "--rows", 4, "--cols", 5,
                "--iterations", 12, "-o", "run", cwd=tmp_path)
    run = tmp_path / "run"
    p = somtrain.read_parameters(run / "param.dat")
    assert (p["NumberOfIteration"], p["Beta"]) == (12, 3)  # 12 asked for; 5 * 5 // 8 = 3

    records, labels = somtrain.read_data(run / "data.dat", dimension=p["DIMENSION"], labels=True)
    assert labels == kinds
    somtrain.Map.linear(4, 5, records).write(tmp_path / "initial.map", data_in_line=p["NumberOfDataInLine"])
    assert (tmp_path / "initial.map").read_bytes() == (run / "initial.map").read_bytes()
    m = pickle.loads(pickle.dumps(somtrain.Map.read(tmp_path / "initial.map")))
    m.train(records, iterations=p["NumberOfIteration"], beta=p["Beta"], threads=threads)
    m.write(tmp_path / "python.map", data_in_line=p["NumberOfDataInLine"])
    assert (tmp_path / "python.map").read_bytes() == (run / "weight.final").read_bytes()
