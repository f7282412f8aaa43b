"""read_data, read_parameters, Map.read and map.write: the files as the
command line reads and writes them."""
import errno
import os
import stat

import numpy as np
import pytest

import somtrain
from conftest import write_parameters

# The number scanner's values, from its definition (values shown as the
# shortest decimal text of each double).
SCANNED = [
    ("1 2 3", [1.0, 2.0, 3.0]),
    ("x1,y-2;z3", [1.0, -2.0, 3.0]),
    ("+5", [5.0]),
    (".5", [5.0]),
    ("-.5", [-0.5]),
    ("-", [-0.0]),
    ("3--4", [3.0, -0.0, -4.0]),
    ("1e-3", [1.0, -3.0]),
    ("1.2.3", [1.2, 3.0]),
    ("0.3 0.6 0.7 0.05", [0.30000000000000004, 0.6000000000000001, 0.7000000000000001, 0.05000000000000001]),
    ("0.123 2.675 0.0001", [0.12300000000000001, 2.6750000000000003, 0.00010000000000000003]),
    ("abc", []),
]


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.uint64)


def test_read_data_takes_the_scanners_values(tmp_path):
    path = tmp_path / "scanned.dat"
    path.write_text("".join(f"h\nh\n{text}\n" for text, _ in SCANNED))
    records = somtrain.read_data(path, dimension=4)
    assert records.shape == (len(SCANNED), 4)
    for record, (text, values) in zip(records, SCANNED):
        # Components that no number reaches are 0.
        expected = values + [0.0] * (4 - len(values))
        np.testing.assert_array_equal(bits(record), bits(expected), err_msg=text)


EIGHT_LINES = "head 1\nhead 2 99\n1 2 3\n4 5 6\nh\nh\n7 8 9\n10 11 12\n"


@pytest.mark.parametrize("most, expected", [
    (None, [[1, 2, 3, 4, 5, 6], [7, 8, 9, 10, 11, 12]]),
    (1, [[1, 2, 3, 4, 5, 6]]),
    (0, np.zeros((0, 6))),
])
def test_read_data_follows_the_record_layout(tmp_path, most, expected):
    path = tmp_path / "eight.dat"
    path.write_text(EIGHT_LINES)
    records = somtrain.read_data([path], dimension=6, data_in_line=3, lines=2, max_records=most)
    assert records.dtype == np.float64 and records.shape == np.shape(expected)
    np.testing.assert_array_equal(records, expected)


def test_read_parameters_gives_the_seven_values(tmp_path):
    write_parameters(tmp_path / "param.dat", DIMENSION="6", NumberOfDataInLine="  3 values",
                     NumberOfLines="+2", MaxNumberOfData="0500", NumberOfIteration="100",
                     MaxMapSize="40", Beta="8")
    assert somtrain.read_parameters(tmp_path / "param.dat") == dict(
        DIMENSION=6, NumberOfDataInLine=3, NumberOfLines=2, MaxNumberOfData=500,
        NumberOfIteration=100, MaxMapSize=40, Beta=8)


def test_write_lays_out_weights_as_the_trainer(tmp_path):
    m = somtrain.Map(1, 2, 5)
    m.weights[0, 0] = [0.1, 0.2, 0.3, 0.4, 0.5]
    m.weights[0, 1] = [1, 2, 3, 4, 5]
    m.write(tmp_path / "a.map", data_in_line=2)
    assert (tmp_path / "a.map").read_text() == (
        "1 2\n0 0\n0.100000 0.200000\n0.300000 0.400000\n0.500000 0 1\n"
        "1.000000 2.000000\n3.000000 4.000000\n5.000000 ")
    # Without data_in_line every node's weights share one line.
    single = somtrain.Map(1, 1, 3)
    single.weights[0, 0] = [0.5, -0.25, 2]
    single.write(tmp_path / "b.map")
    assert (tmp_path / "b.map").read_text() == "1 1\n0 0\n0.500000 -0.250000 2.000000\n"


# The text of a 1 x 1 map of weights 0.5 and -0.25, as the trainer writes it.
SMALL_MAP_TEXT = "1 1\n0 0\n0.500000 -0.250000\n"


def small_map():
    m = somtrain.Map(1, 1, 2)
    m.weights[0, 0] = [0.5, -0.25]
    return m


def test_write_follows_links_to_the_file_it_replaces(tmp_path):
    (tmp_path / "maps").mkdir()
    (tmp_path / "maps" / "old.map").write_text("old")
    (tmp_path / "to-old.map").symlink_to("maps/old.map")
    (tmp_path / "to-new.map").symlink_to("maps/new.map")
    for link, target in (("to-old.map", "old.map"), ("to-new.map", "new.map")):
        small_map().write(tmp_path / link)
        assert (tmp_path / link).is_symlink(), link
        assert (tmp_path / "maps" / target).read_text() == SMALL_MAP_TEXT, link
    assert sorted(os.listdir(tmp_path / "maps")) == ["new.map", "old.map"]


def test_write_into_a_fifo_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    # Open for reading first, so that the write does not wait for a reader.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        small_map().write(fifo)
        assert os.read(reader, 4096).decode() == SMALL_MAP_TEXT
    finally:
        os.close(reader)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)


def test_write_to_a_full_device_raises(tmp_path):
    (tmp_path / "full").symlink_to("/dev/full")
    with pytest.raises(OSError) as raised:
        small_map().write(tmp_path / "full")
    assert raised.value.errno == errno.ENOSPC
    assert str(raised.value).endswith("full: cannot write: No space left on device")
    assert (tmp_path / "full").is_symlink()


def test_read_takes_any_layout_and_a_checkpoint(tmp_path):
    layouts = {
        "writer.map": "2 1\n0 0\n0.5 -1e-3 +2\n1 0\n3 4 5\n",
        "one_line.map": "2 1 9 9 0.5 -1e-3 +2 9 9 3 4 5",
        "checkpoint": "# 7\n2 1\n0 0\n0.5 -1e-3 +2\n1 0\n3 4 5\n",
    }
    for name, text in layouts.items():
        (tmp_path / name).write_text(text)
        m = somtrain.Map.read(tmp_path / name)
        assert (m.rows, m.cols, m.dimension) == (2, 1, 3), name
        np.testing.assert_array_equal(m.weights, [[[0.5, -0.001, 2]], [[3, 4, 5]]], err_msg=name)
    with pytest.raises(ValueError, match="holds 12 numbers, fewer than the 14 of a 2 x 1 map of 4 weights"):
        somtrain.Map.read(tmp_path / "writer.map", dimension=4)


def test_round_trip_keeps_six_digits(tmp_path):
    m = somtrain.Map(1, 3, 2)
    m.weights[0] = [[-0.0, -0.0000001], [0.0000001, 0.1234567], [12.25, -7]]
    m.write(tmp_path / "m.map", data_in_line=1)
    back = somtrain.Map.read(tmp_path / "m.map")
    np.testing.assert_array_equal(bits(back.weights.ravel()), bits([-0.0, -0.0, 0.0, 0.123457, 12.25, -7]))


def test_weights_are_a_view_of_the_map(tmp_path):
    m = somtrain.Map(2, 2, 1)
    view = m.weights
    view[1, 1, 0] = 3.5
    assert m.weights[1, 1, 0] == 3.5 and np.shares_memory(view, m.weights)
    m.write(tmp_path / "m.map")
    assert (tmp_path / "m.map").read_text().endswith("1 1\n3.500000\n")
    # Training changes the weights a view shows, in place: with one record
    # 1.0 in every box, iteration 0 moves w to (1 - w) * 0.6 + w.
    m.train(np.array([[1.0]]), iterations=1, beta=5)
    np.testing.assert_array_equal(view[..., 0], [[0.6, 0.6], [0.6, 2.0]])
