"""Map.predict: new records through a trained map, on maps worked by hand,
and against somtool predict on the same files."""
import subprocess

import numpy as np
import pytest

import somtrain
from conftest import SOMTOOL, write_integer_records, write_parameters


def line_map(values):
    """A map of one row whose nodes have the given one-component weights."""
    m = somtrain.Map(1, len(values), 1)
    m.weights[0, :, 0] = values
    return m


def test_nodes_distances_and_the_majority_label_with_its_tie_rule():
    m = line_map([0, 10, 20])
    # Node 0 wins three training records, two of them "q"; node 1 one "r"
    # and one "s", a tie that "r" wins by coming first; node 2 none, and
    # the unlabelled record (None) counts for nothing.
    training = np.array([[0.0], [1.0], [-1.0], [10.0], [11.0], [19.0]])
    labels = ["q", "p", "q", "r", "s", None]
    nodes, distances, predicted = m.predict(np.array([[2.0], [9.0], [23.0]]), training, labels)
    np.testing.assert_array_equal(nodes, [0, 1, 2])
    np.testing.assert_array_equal(distances, [2.0, 1.0, 3.0])
    assert predicted == ["q", "r", None]


def test_labels_keep_the_objects_they_came_as():
    m = line_map([0, 10])
    nodes, _, predicted = m.predict([[1.0], [8.0]], [[0.0], [9.0], [10.0]], [7, 3, np.int64(3)])
    np.testing.assert_array_equal(nodes, [0, 1])
    assert predicted == [7, 3]
    assert type(predicted[1]) is int


def test_refused_inputs():
    m = line_map([0, 10])
    with pytest.raises(ValueError, match="labels has 1 items; training_data has 2 records"):
        m.predict([[1.0]], [[0.0], [1.0]], ["a"])
    with pytest.raises(ValueError, match="training_data has 2 components per record; the map has 1"):
        m.predict([[1.0]], [[0.0, 1.0]], ["a"])


def test_same_predictions_as_somtool(tmp_path):
    rows = [[0, 0], [1, 0], [9, 10], [10, 9], [0, 1], [10, 10]]
    names = ["a", "a", "b", "b", "a", "b"]
    write_parameters(tmp_path / "param.dat", DIMENSION=2, NumberOfDataInLine=2, NumberOfLines=1,
                     MaxNumberOfData=100, NumberOfIteration=5, MaxMapSize=3, Beta=1)
    with open(tmp_path / "train.dat", "w") as out:
        for n, (record, name) in enumerate(zip(rows, names)):
            out.write(f"record {n}\n{name}\n{record[0]} {record[1]}\n")
    new = [[2, 1], [8, 8], [5, 5]]
    write_integer_records(tmp_path / "new.dat", new, 2, 1)
    m = somtrain.Map.linear(1, 3, np.array(rows, dtype=float))
    m.train(np.array(rows, dtype=float), iterations=5, beta=1)
    m.write(tmp_path / "map.txt")
    run = subprocess.run([SOMTOOL, "predict", "--map", "map.txt", "--labels-from", "train.dat", "new.dat"],
                         cwd=tmp_path, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()[1:]
    # The map file holds six decimals; the same map read back predicts alike.
    back = somtrain.Map.read(tmp_path / "map.txt")
    nodes, distances, predicted = back.predict(np.array(new, dtype=float), np.array(rows, dtype=float), names)
    for line, node, distance, label in zip(lines, nodes, distances, predicted):
        cells = line.split(",")
        assert int(cells[3]) == node
        assert float(cells[4]) == distance
        assert cells[6] == (label or "")
    assert predicted[0] == "a" and predicted[1] == "b"
