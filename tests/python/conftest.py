"""Helpers shared by the tests of the Python face: the programs of the
build, the bundled example, and the files of a somtrain run."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOMTRAIN = os.environ.get("SOMTRAIN_BINARY", "somtrain")
SOMTOOL = os.environ.get("SOMTOOL_BINARY", "somtool")
SOURCE_DIR = pathlib.Path(os.environ.get("SOMTRAIN_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLES = SOURCE_DIR / "examples"

PARAMETER_NAMES = ("DIMENSION", "NumberOfDataInLine", "NumberOfLines", "MaxNumberOfData",
                   "NumberOfIteration", "MaxMapSize", "Beta")


def write_parameters(path, **values):
    """A param.dat of the seven values given by name."""
    lines = []
    for name in PARAMETER_NAMES:
        lines += [name, str(values[name])]
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def write_integer_records(path, records, data_in_line, lines):
    """A data file of whole-numbered records, which the scanner reads exactly."""
    with open(path, "w") as out:
        for n, record in enumerate(records):
            out.write(f"record {n}\n-\n")
            for first in range(0, lines * data_in_line, data_in_line):
                out.write(" ".join(str(int(v)) for v in record[first:first + data_in_line]) + "\n")


def run_somtrain(directory, data_files, initial_map):
    """Runs the trainer in `directory` (which holds its param.dat) and
    returns the bytes of its weight.final."""
    with open(initial_map, "rb") as stdin:
        subprocess.run([SOMTRAIN, *map(str, data_files)], cwd=directory, stdin=stdin, check=True)
    return (pathlib.Path(directory) / "weight.final").read_bytes()


def run_somtool(*arguments, cwd):
    result = subprocess.run([SOMTOOL, *map(str, arguments)], cwd=cwd, check=True,
                            stdout=subprocess.PIPE, text=True)
    return result.stdout


@pytest.fixture
def colours():
    """The bundled example: its parameters, records and initial map path."""
    import somtrain
    p = somtrain.read_parameters(EXAMPLES / "param.dat")
    data = somtrain.read_data(EXAMPLES / "colors.dat", dimension=p["DIMENSION"],
                              data_in_line=p["NumberOfDataInLine"], lines=p["NumberOfLines"],
                              max_records=p["MaxNumberOfData"])
    return p, data, EXAMPLES / "initial.map"


@pytest.fixture
def integer_workload(tmp_path):
    """Seeded whole-numbered records of 5 components, written 2 to a line
    (so map files end in a blank), with param.dat and a random initial map."""
    import somtrain
    rng = np.random.default_rng(20261218)
    records = rng.integers(-500, 500, size=(3000, 5)).astype(np.float64)
    p = dict(DIMENSION=5, NumberOfDataInLine=2, NumberOfLines=2, MaxNumberOfData=100000,
             NumberOfIteration=6, MaxMapSize=20, Beta=4)
    write_parameters(tmp_path / "param.dat", **p)
    # The fifth component is on no data line; the loader gives it 0.
    records[:, 4] = 0.0
    write_integer_records(tmp_path / "data.dat", records, p["NumberOfDataInLine"], p["NumberOfLines"])
    initial = somtrain.Map.random(9, 13, records, seed=5)
    initial.write(tmp_path / "initial.map", data_in_line=p["NumberOfDataInLine"])
    return p, records, tmp_path
