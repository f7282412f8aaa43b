"""Every input the command line refuses raises a Python exception with the
command line's message, OSError for files, ValueError for values, MemoryError
for storage, and the process goes on."""
import errno
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import somtrain
from conftest import write_parameters

GOOD = dict(DIMENSION=3, NumberOfDataInLine=3, NumberOfLines=1, MaxNumberOfData=10,
            NumberOfIteration=1, MaxMapSize=5, Beta=1)


@pytest.fixture
def files(tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "cut.dat").write_text("h\nh\n1 2 3\nh\nh\n")
    (tmp_path / "one.dat").write_text("h\nh\n1 2 3\n")
    write_parameters(tmp_path / "good_param.dat", **GOOD)
    (tmp_path / "good.map").write_text("1 1\n0 0\n0.5 0.5 0.5\n")
    (tmp_path / "short_param.dat").write_text("DIMENSION\n3\nNumberOfDataInLine\n")
    write_parameters(tmp_path / "negative_param.dat", **dict(GOOD, DIMENSION=-1))
    write_parameters(tmp_path / "huge_param.dat", **dict(GOOD, NumberOfDataInLine=99999999999))
    (tmp_path / "empty.map").write_text("  \n")
    (tmp_path / "word.map").write_text("1 1\n0 0\n0.5 x 1\n")
    (tmp_path / "huge.map").write_text("99999999999 1\n")
    return tmp_path


def map_of(rows=2, cols=2, dimension=3):
    return somtrain.Map(rows, cols, dimension)


RECORDS = np.ones((4, 3))

REFUSED = [
    # Files the library cannot open, read or write: the OSError of their errno.
    (FileNotFoundError, "nowhere.dat: cannot open: No such file or directory",
     lambda d: somtrain.read_data(d / "nowhere.dat", dimension=3)),
    (IsADirectoryError, "folder: is a directory, not a data file", lambda d: somtrain.read_data(d / "folder", dimension=3)),
    (FileNotFoundError, "param.dat: cannot open: No such file or directory", lambda d: somtrain.read_parameters(d / "param.dat")),
    (FileNotFoundError, "nowhere.map: cannot open: No such file or directory", lambda d: somtrain.Map.read(d / "nowhere.map")),
    (FileNotFoundError, "cannot create a temporary file to write it: No such file or directory",
     lambda d: map_of().write(d / "no" / "such" / "dir.map")),
    # Files the library refuses.
    (ValueError, "cut.dat:4: record 1 is cut short by the end of the file: it has 2 of its 3 lines",
     lambda d: somtrain.read_data(d / "cut.dat", dimension=3)),
    (ValueError, "short_param.dat: has 3 lines; it needs 14", lambda d: somtrain.read_parameters(d / "short_param.dat")),
    (ValueError, "negative_param.dat:2: DIMENSION is -1; it must be 0 or more",
     lambda d: somtrain.read_parameters(d / "negative_param.dat")),
    (ValueError, "huge_param.dat:4: the value of NumberOfDataInLine is outside the 32-bit integer range",
     lambda d: somtrain.read_parameters(d / "huge_param.dat")),
    (ValueError, "empty.map: the map is empty", lambda d: somtrain.Map.read(d / "empty.map")),
    (ValueError, 'word.map: line 3: expected weight 1 of node (0, 0), found "x", which is not a number',
     lambda d: somtrain.Map.read(d / "word.map", dimension=3)),
    (ValueError, "huge.map: line 1: the number of rows is outside the 32-bit integer range",
     lambda d: somtrain.Map.read(d / "huge.map")),
    # Names that hold a NUL, which the system would read only up to it: the
    # file before it is there, and would be taken.
    (ValueError, "holds a NUL character", lambda d: somtrain.read_data(str(d / "one.dat") + "\0.old", dimension=3)),
    (ValueError, "holds a NUL character",
     lambda d: somtrain.read_data([d / "one.dat", os.fsencode(d / "one.dat") + b"\0x"], dimension=3)),
    (ValueError, "holds a NUL character", lambda d: somtrain.read_parameters(str(d / "good_param.dat") + "\0")),
    (ValueError, "holds a NUL character", lambda d: somtrain.Map.read(str(d / "good.map") + "\0.map")),
    (ValueError, "holds a NUL character", lambda d: map_of().write(str(d / "good.map") + "\0.new")),
    # Values that the parameter file could not hold either.
    (ValueError, "dimension is -1; it must be 0 or more", lambda d: somtrain.read_data(d / "cut.dat", dimension=-1)),
    (ValueError, "data_in_line is 0; it must be 1 or more",
     lambda d: somtrain.read_data(d / "cut.dat", dimension=3, data_in_line=0)),
    (ValueError, "lines (2) times data_in_line (2) is 4, more than dimension (3)",
     lambda d: somtrain.read_data(d / "cut.dat", dimension=3, data_in_line=2, lines=2)),
    (ValueError, "data_in_line is 0; it must be 1 or more", lambda d: map_of().write(d / "m.map", data_in_line=0)),
    (ValueError, "rows is -1; it must be 0 or more", lambda d: somtrain.Map(-1, 2, 3)),
    (ValueError, "cols is 4294967296, outside the 32-bit integer range", lambda d: somtrain.Map(1, 2**32, 3)),
    (ValueError, "iterations is -1; it must be 0 or more", lambda d: map_of().train(RECORDS, iterations=-1, beta=1)),
    (ValueError, "beta is 2147483648, outside the 32-bit integer range",
     lambda d: map_of().train(RECORDS, iterations=1, beta=2**31)),
    (ValueError, "threads is 0; it must be 1 or more",
     lambda d: map_of().train(RECORDS, iterations=1, beta=1, threads=0)),
    # Arrays of the wrong shape.
    (ValueError, "data must be a 2-D array of records x components; it has 1 dimensions",
     lambda d: map_of().train(np.ones(3), iterations=1, beta=1)),
    (ValueError, "data has 2 components per record; the map has 3",
     lambda d: map_of().train(np.ones((5, 2)), iterations=1, beta=1)),
    (ValueError, "data has 4 components per record; the map has 3", lambda d: map_of().winners(np.ones((5, 4)))),
    (ValueError, "could not convert string to float", lambda d: map_of().train([["a", "b", "c"]], iterations=1, beta=1)),
    (ValueError, "data holds no record to measure the map with", lambda d: map_of().quantization_error(np.ones((0, 3)))),
    # Initial maps that cannot be drawn.
    (ValueError, "rows is 0; it must be 1 or more", lambda d: somtrain.Map.random(0, 3, RECORDS)),
    (ValueError, "seed must be a whole number from 0 to 2**64 - 1", lambda d: somtrain.Map.random(2, 3, RECORDS, seed=-1)),
    (ValueError, "the data files hold no record to initialise the map from",
     lambda d: somtrain.Map.linear(2, 3, np.ones((0, 3)))),
    (ValueError, "component 1 of the data is not finite",
     lambda d: somtrain.Map.random(2, 3, np.array([[0, np.inf, 0]]))),
    (TypeError, "progress must be callable or None",
     lambda d: map_of().train(RECORDS, iterations=1, beta=1, progress=3)),
]


@pytest.mark.parametrize("kind, message, call", REFUSED, ids=[m for _, m, _ in REFUSED])
def test_refused_input_raises_with_the_message(files, kind, message, call):
    with pytest.raises(kind) as raised:
        call(files)
    assert message in str(raised.value)
    if isinstance(raised.value, OSError):
        assert raised.value.errno == {FileNotFoundError: errno.ENOENT, IsADirectoryError: errno.EISDIR}[kind]
    # The module is fit for work afterwards.
    m = somtrain.Map(1, 2, 3)
    m.train(RECORDS, iterations=1, beta=1)
    assert m.weights.tolist() == [[[0.6, 0.6, 0.6]] * 2]


@pytest.mark.skipif(os.environ.get("SOMTRAIN_SANITIZED") == "1",
                    reason="AddressSanitizer reserves more address space than the limit allows")
def test_a_map_store_too_large_for_memory_raises_memory_error():
    # Under a limit on the address space, the map's weights fit and the map
    # store that training needs beside them (five times as much) does not.
    child = textwrap.dedent("""
        import resource
        import numpy as np
        import somtrain
        m = somtrain.Map(1000, 1000, 50)          # 400 MB of weights
        m.weights[:] = 1.0
        resource.setrlimit(resource.RLIMIT_AS, (1500 << 20, resource.RLIM_INFINITY))
        try:
            m.train(np.ones((2, 50)), iterations=1, beta=0)
        except MemoryError as error:
            print(type(error).__name__, error)
        m = somtrain.Map(2, 2, 50)
        m.train(np.ones((2, 50)), iterations=1, beta=0)
        print("still working", m.weights[0, 0, 0])
    """)
    out = subprocess.run([sys.executable, "-c", child], stdout=subprocess.PIPE, text=True, check=True).stdout
    first, second = out.splitlines()
    assert first.startswith("MemoryError out of memory: cannot allocate the map store of 1000 x 1000 nodes of 50")
    assert second == "still working 0.6"


# Names that hold the words of another kind of failure: the class comes from
# what failed, whatever the names in the message say.
MISLEADING_NAMES = [
    (FileNotFoundError, errno.ENOENT, "out of memory.dat: cannot open: No such file or directory",
     lambda: somtrain.read_data("out of memory.dat", dimension=3)),
    (FileNotFoundError, errno.ENOENT,
     "out of memory/m.map: cannot create a temporary file to write it: No such file or directory",
     lambda: map_of().write("out of memory/m.map")),
    (NotADirectoryError, errno.ENOTDIR, "cut.dat/x.dat: cannot open: Not a directory",
     lambda: somtrain.read_data("cut.dat/x.dat", dimension=3)),
    (ValueError, None, "x: cannot y/cut.dat:4: record 1 is cut short by the end of the file: it has 2 of its 3 lines",
     lambda: somtrain.read_data("x: cannot y/cut.dat", dimension=3)),
]


@pytest.mark.parametrize("kind, number, message, call", MISLEADING_NAMES, ids=[m for _, _, m, _ in MISLEADING_NAMES])
def test_the_kind_of_failure_not_the_words_of_its_message_picks_the_class(files, monkeypatch, kind, number, message,
                                                                          call):
    (files / "x: cannot y").mkdir()
    (files / "x: cannot y" / "cut.dat").write_text((files / "cut.dat").read_text())
    monkeypatch.chdir(files)
    with pytest.raises(Exception) as raised:
        call()
    assert type(raised.value) is kind
    assert str(raised.value) == message
    assert getattr(raised.value, "errno", None) == number
