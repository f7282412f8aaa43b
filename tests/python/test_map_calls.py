"""The calls a user of other self-organizing-map libraries reaches for:
winner, distance_map, labels_map, win_map, activation_response,
quantization, pickling and copying, and the labels read_data gives, on maps
worked by hand."""
import collections
import copy
import pickle

import numpy as np
import pytest

import somtrain
from conftest import EXAMPLES


def square_map():
    """A 2 x 2 map of one component: 0 1 in the first row, 3 7 in the second.

    U-matrix by hand, each node's mean distance to the nodes of its row and
    column: (0,0) to 1 and 3: 2; (0,1) to 0 and 7: 3.5; (1,0) to 0 and 7:
    3.5; (1,1) to 1 and 3: 5.
    """
    m = somtrain.Map(2, 2, 1)
    m.weights[:, :, 0] = [[0.0, 1.0], [3.0, 7.0]]
    return m


# Winners: 0.2 and -4 by (0,0); 0.9 by (0,1); 2.0 lies 1 from both 1 and 3,
# a tie that the first node in row-major order, (0,1), takes; 2.9 by (1,0);
# 6 by (1,1).
RECORDS = np.array([[0.2], [0.9], [2.0], [2.9], [6.0], [-4.0]])
LABELS = ["a", "b", "a", 3, None, "a"]


def test_winner_of_one_record_with_the_tie_rule():
    m = square_map()
    places = [m.winner(record) for record in RECORDS]
    assert places == [(0, 0), (0, 1), (0, 1), (1, 0), (1, 1), (0, 0)]
    assert all(type(r) is int and type(c) is int for r, c in places)
    # A list or a scalar-typed array is a record as well.
    assert m.winner([6.5]) == (1, 1)
    assert m.winner(np.array([2.9], dtype=np.float32)) == (1, 0)


@pytest.mark.parametrize("scaling, expected", [
    ("max", [[0.4, 0.7], [0.7, 1.0]]),
    ("mean", [[0.4, 0.7], [0.7, 1.0]]),
    (None, [[2.0, 3.5], [3.5, 5.0]]),
])
def test_distance_map_of_the_square_map(scaling, expected):
    np.testing.assert_allclose(square_map().distance_map(scaling=scaling), expected, rtol=0, atol=1e-15)


def test_distance_map_is_scaled_by_default_and_stays_zero_where_all_weights_agree():
    np.testing.assert_allclose(square_map().distance_map(), [[0.4, 0.7], [0.7, 1.0]], rtol=0, atol=1e-15)
    flat = somtrain.Map(2, 3, 2)
    flat.weights[:] = 4.0
    np.testing.assert_array_equal(flat.distance_map(), np.zeros((2, 3)))
    np.testing.assert_array_equal(somtrain.Map(1, 1, 2).distance_map(), [[0.0]])


def test_labels_map_counts_each_nodes_labels():
    got = square_map().labels_map(RECORDS, LABELS)
    assert got == {(0, 0): collections.Counter({"a": 2}),
                   (0, 1): collections.Counter({"b": 1, "a": 1}),
                   (1, 0): collections.Counter({3: 1}),
                   (1, 1): collections.Counter({None: 1})}
    assert all(isinstance(counts, collections.Counter) for counts in got.values())
    # The nodes come in the order of their first record.
    assert list(got) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    # A node that wins nothing is not in it.
    assert square_map().labels_map(RECORDS[:2], ["x", "y"]) == {(0, 0): collections.Counter({"x": 1}),
                                                                (0, 1): collections.Counter({"y": 1})}


def test_win_map_gives_records_or_their_indices():
    m = square_map()
    assert m.win_map(RECORDS, return_indices=True) == {(0, 0): [0, 5], (0, 1): [1, 2], (1, 0): [3], (1, 1): [4]}
    won = m.win_map(RECORDS)
    assert list(won) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    assert [[float(r[0]) for r in won[place]] for place in won] == [[0.2, -4.0], [0.9, 2.0], [2.9], [6.0]]
    assert all(r.shape == (1,) and r.dtype == np.float64 for records in won.values() for r in records)


def test_activation_response_and_quantization():
    m = square_map()
    response = m.activation_response(RECORDS)
    np.testing.assert_array_equal(response, [[2, 2], [1, 1]])
    assert response.dtype == np.int64
    np.testing.assert_array_equal(m.quantization(RECORDS), [[0.0], [1.0], [1.0], [3.0], [7.0], [0.0]])
    two = somtrain.Map(1, 2, 2)
    two.weights[0] = [[0.0, 10.0], [5.0, -1.0]]
    np.testing.assert_array_equal(two.quantization([[4.0, 0.0], [1.0, 9.0]]), [[5.0, -1.0], [0.0, 10.0]])


def test_no_record_gives_empty_answers():
    m = square_map()
    none = np.empty((0, 1))
    assert m.labels_map(none, []) == {} and m.win_map(none) == {}
    np.testing.assert_array_equal(m.activation_response(none), np.zeros((2, 2)))
    assert m.quantization(none).shape == (0, 1)


def test_a_record_with_nan_is_given_a_winner_as_training_gives_it():
    # Training takes records with NaN components as they come; so do the
    # calls on one record.
    m = square_map()
    record = [float("nan")]
    assert m.winner(record) == tuple(m.winners([record], coordinates=True)[0])
    assert m.win_map([record], return_indices=True) == {m.winner(record): [0]}


@pytest.mark.parametrize("call, error, message", [
    (lambda m: m.winner([[1.0]]), ValueError, "record must be a 1-D array"),
    (lambda m: m.winner([1.0, 2.0]), ValueError, "record has 2 components; the map has 1"),
    (lambda m: m.winner([]), ValueError, "record has 0 components; the map has 1"),
    (lambda m: m.winner("one"), ValueError, "could not convert"),
    (lambda m: somtrain.Map(0, 2, 1).winner([1.0]), ValueError, "the map has no node"),
    (lambda m: m.distance_map(scaling="sum"), ValueError, "scaling='sum' is not offered"),
    (lambda m: m.distance_map(scaling="maximum"), ValueError, "scaling must be 'max', 'mean' or None"),
    (lambda m: m.distance_map(scaling=1), TypeError, "scaling must be"),
    (lambda m: m.labels_map(RECORDS, ["a"]), ValueError, "labels has 1 items; data has 6 records"),
    (lambda m: m.labels_map(RECORDS, 7), TypeError, "labels must be a sequence"),
    (lambda m: m.labels_map(RECORDS[:3], "abc"), TypeError, "labels must be a sequence"),
    (lambda m: m.labels_map([1.0, 2.0], ["a", "b"]), ValueError, "must be a 2-D array"),
    (lambda m: m.win_map(np.ones((3, 2))), ValueError, "data has 2 components per record; the map has 1"),
    (lambda m: m.quantization([["x"]]), ValueError, "could not convert"),
    (lambda m: m.activation_response(np.ones(4)), ValueError, "must be a 2-D array"),
])
def test_refused_inputs(call, error, message):
    with pytest.raises(error, match=message):
        call(square_map())


def trained_colours():
    p = somtrain.read_parameters(EXAMPLES / "param.dat")
    data = somtrain.read_data(EXAMPLES / "colors.dat", dimension=p["DIMENSION"])
    m = somtrain.Map.read(EXAMPLES / "initial.map")
    m.train(data, iterations=3, beta=p["Beta"])
    return m, data


def test_pickle_round_trip_keeps_every_weights_bytes_and_the_map_file(tmp_path):
    m, _ = trained_colours()
    back = pickle.loads(pickle.dumps(m))
    assert (back.rows, back.cols, back.dimension) == (m.rows, m.cols, m.dimension)
    assert back.weights.tobytes() == m.weights.tobytes()
    m.write(tmp_path / "before.map")
    back.write(tmp_path / "after.map")
    assert (tmp_path / "after.map").read_bytes() == (tmp_path / "before.map").read_bytes()
    empty = pickle.loads(pickle.dumps(somtrain.Map(0, 3, 2)))
    assert (empty.rows, empty.cols, empty.dimension) == (0, 3, 2)


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_a_copy_has_the_same_weights_and_storage_of_its_own(make_copy):
    m, data = trained_colours()
    before = m.weights.copy()
    twin = make_copy(m)
    assert twin.weights.tobytes() == m.weights.tobytes()
    twin.train(data, iterations=2, beta=1)
    assert not np.array_equal(twin.weights, before)
    np.testing.assert_array_equal(m.weights, before)


@pytest.mark.parametrize("state, message", [
    ((2, 2, 1), "a map's state is"),
    ((2, 2, 1, np.zeros((2, 1, 1))), "weights of another shape"),
    ((2, 2, 1, np.zeros((2, 2))), "weights of another shape"),
])
def test_a_state_of_another_shape_is_refused(state, message):
    # As pickle makes the map: an object not yet set up, then its state.
    m = somtrain.Map.__new__(somtrain.Map)
    with pytest.raises(ValueError, match=message):
        m.__setstate__(state)


def test_read_data_gives_the_header_lines_labels(tmp_path):
    # Records of 4 components on 2 lines; the label is the second header
    # line without its line end and the blanks around it.
    (tmp_path / "first.dat").write_text("record 0\n  setosa \t\n1 2\n3 4\n"
                                        "record 1\r\nvirginica\r\n5 6\r\n7 8\r\n"
                                        "record 2\n\n9 9\n9 9\n"
                                        "record 3\nbeyond max_records\n0 0\n0 0\n")
    (tmp_path / "second.dat").write_text("r\nsetosa versicolor\n0 0\n1 1\nr\nlast\n5 5\n5 5\n")
    records, labels = somtrain.read_data([tmp_path / "first.dat", tmp_path / "second.dat"], dimension=4,
                                         data_in_line=2, lines=2, max_records=3, labels=True)
    np.testing.assert_array_equal(records, [[1, 2, 3, 4], [5, 6, 7, 8], [9, 9, 9, 9], [0, 0, 1, 1], [5, 5, 5, 5]])
    assert labels == ["setosa", "virginica", "", "setosa versicolor", "last"]
    # Without labels=True, the records alone, as before.
    np.testing.assert_array_equal(somtrain.read_data(tmp_path / "second.dat", dimension=4, data_in_line=2),
                                  [[0, 0, 1, 1], [5, 5, 5, 5]])


def test_labels_read_go_into_labels_map(tmp_path):
    (tmp_path / "data.dat").write_text("a\nlow\n0.1\nb\nlow\n0.3\nc\nhigh\n6.5\nd\nmid\n3\n")
    records, labels = somtrain.read_data(tmp_path / "data.dat", dimension=1, labels=True)
    assert square_map().labels_map(records, labels) == {(0, 0): collections.Counter({"low": 2}),
                                                        (1, 1): collections.Counter({"high": 1}),
                                                        (1, 0): collections.Counter({"mid": 1})}
