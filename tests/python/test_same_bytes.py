"""A map trained from Python is byte for byte somtrain's weight.final, on any
number of threads, and the initial maps, winners and measures are somtool's."""
import csv
import io
import shutil

import numpy as np
import pytest

import somtrain
from conftest import EXAMPLES, run_somtool, run_somtrain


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
    assert m.topographic_error(data) == float(quality["topographic error"])
    np.testing.assert_array_equal(m.hits(data).ravel(), np.bincount(m.winners(data), minlength=144))
