"""Maps of other topologies in the Python face: the topology read from and
written to map files, kept by copies and pickles, followed by umatrix,
distance_map and topographic_error (worked by hand), and the keywords of
train() checked as `somtool train` checks its options."""
import copy
import pickle

import numpy as np
import pytest

import somtrain


def hexagonal_map():
    """The 2 x 3 hexagonal map, odd rows half a node to the right:
         0   1   2
           3   4   5
    neighbours 0: 1 3; 1: 0 2 3 4; 2: 1 4 5; 3: 0 1 4; 4: 1 2 3 5; 5: 2 4."""
    m = somtrain.Map(2, 3, 1, topo="hexagonal")
    m.weights[:, :, 0] = [[0, 1, 3], [2, 6, 10]]
    return m


NODES = "0 0\n0.000000\n0 1\n1.000000\n0 2\n3.000000\n1 0\n2.000000\n1 1\n6.000000\n1 2\n10.000000\n"


@pytest.mark.parametrize("topo, toroidal, size_line", [
    ("rectangular", False, "2 3\n"),
    ("hexagonal", False, "2 3 hexagonal\n"),
    ("rectangular", True, "2 3 rectangular toroidal\n"),
    ("hexagonal", True, "2 3 hexagonal toroidal\n"),
])
def test_topology_travels_in_the_size_line(tmp_path, topo, toroidal, size_line):
    m = somtrain.Map(2, 3, 1, topo=topo, toroidal=toroidal)
    m.weights[:, :, 0] = [[0, 1, 3], [2, 6, 10]]
    m.write(tmp_path / "out.map")
    assert (tmp_path / "out.map").read_text() == size_line + NODES
    back = somtrain.Map.read(tmp_path / "out.map")
    assert (back.topo, back.toroidal) == (topo, toroidal)
    for kept in (copy.copy(back), copy.deepcopy(back), pickle.loads(pickle.dumps(back))):
        assert (kept.topo, kept.toroidal) == (topo, toroidal)
        np.testing.assert_array_equal(kept.weights, m.weights)


def test_new_maps_take_the_topology_asked_for():
    data = np.array([[0.0, 1.0], [1.0, 0.0], [0.5, 0.5]])
    for made in (somtrain.Map.random(4, 3, data, topo="hexagonal", toroidal=True),
                 somtrain.Map.linear(4, 3, data, topo="hexagonal", toroidal=True)):
        assert (made.topo, made.toroidal) == ("hexagonal", True)
        assert repr(made) == "somtrain.Map(rows=4, cols=3, dimension=2, topo='hexagonal', toroidal=True)"
    # A map made after maps of another topology has the plain one.
    plain = somtrain.Map.random(4, 3, data)
    assert (plain.topo, plain.toroidal) == ("rectangular", False)
    assert repr(plain) == "somtrain.Map(rows=4, cols=3, dimension=2)"
    with pytest.raises(ValueError, match="topo: expected one of rectangular, hexagonal, got 'hex'"):
        somtrain.Map(2, 2, 1, topo="hex")
    with pytest.raises(ValueError, match="a toroidal hexagonal map has an even number of rows, not 3"):
        somtrain.Map.random(3, 3, data, topo="hexagonal", toroidal=True)


def test_a_plain_state_of_four_items_still_loads():
    m = somtrain.Map.__new__(somtrain.Map)
    m.__setstate__((1, 2, 1, np.array([[[1.0], [2.0]]])))
    assert (m.topo, m.toroidal) == ("rectangular", False)
    assert m.weights[0, 1, 0] == 2.0


def test_umatrix_and_distance_map_over_the_six_neighbours():
    m = hexagonal_map()
    # U0 = (1 + 2) / 2; U1 = (1 + 2 + 1 + 5) / 4; U2 = (2 + 3 + 7) / 3;
    # U3 = (2 + 1 + 4) / 3; U4 = (5 + 3 + 4 + 4) / 4; U5 = (7 + 4) / 2.
    expected = np.array([[1.5, 2.25, 4.0], [7 / 3, 4.0, 5.5]])
    np.testing.assert_array_equal(m.umatrix(), expected)
    np.testing.assert_array_equal(m.distance_map(scaling=None), expected)
    np.testing.assert_array_equal(m.distance_map(), expected / 5.5)
    # The winners are the nearest nodes whatever the grid.
    np.testing.assert_array_equal(m.winners(np.array([[1.8], [2.9], [7.5]])), [3, 2, 4])


def test_umatrix_of_a_toroidal_map_counts_each_neighbour_once():
    m = somtrain.Map(2, 3, 1, toroidal=True)
    m.weights[:, :, 0] = [[0, 1, 4], [9, 16, 25]]
    # Above and below a node is the same node. U0 over 1, 2, 3; U2 over
    # 0, 1, 5; U4 over 1, 3, 5.
    u = m.umatrix()
    assert u[0, 0] == 14 / 3
    assert u[0, 2] == 28 / 3
    assert u[1, 1] == 31 / 3


def test_topographic_error_by_the_grids_adjacency():
    data = np.array([[1.8], [0.9], [7.5], [4.4], [1.4], [2.9]])
    # Only the record at 2.9 (winner node 2, second node 3, sqrt 3 apart)
    # has best nodes that are not neighbours; the same by either count.
    m = hexagonal_map()
    assert m.topographic_error(data) == 1 / 6
    assert m.topographic_error(data, adjacency=4) == 1 / 6
    # On a ring of three the first and last node are neighbours.
    ring = somtrain.Map(1, 3, 1, toroidal=True)
    ring.weights[0, :, 0] = [0, 10, 1]
    line = somtrain.Map(1, 3, 1)
    line.weights[0, :, 0] = [0, 10, 1]
    records = np.array([[0.0], [9.0]])
    assert ring.topographic_error(records) == 0.0
    assert line.topographic_error(records) == 0.5


def test_training_keywords_are_checked():
    data = np.array([[0.0], [1.0], [5.0]])
    m = hexagonal_map()
    before = m.weights.copy()
    cases = [
        (dict(topo="rectangular"), "the map: a hexagonal map, but topo asks for a rectangular one"),
        (dict(toroidal=True), "the map: a flat map, but toroidal asks for a toroidal one"),
        (dict(neighbourhood="cone"), "neighbourhood: expected one of box, bubble, gaussian, got 'cone'"),
        (dict(radius=-1), r"radius: expected auto, R0 or R0,R1 \(radii of 0 or more\), got '-1.0'"),
        (dict(radius="far"), "radius: expected auto"),
        (dict(radius=(3, 1, 0)), r"radius: expected 'auto', R0 or \(R0, R1\)"),
        (dict(alpha=0.5), "alpha: expected one of falling, 1, got '0.5'"),
    ]
    for keywords, message in cases:
        with pytest.raises(ValueError, match=message):
            m.train(data, 2, 1, **keywords)
    np.testing.assert_array_equal(m.weights, before)
    # The map's own topology named, and every accepted form of the others.
    for keywords in (dict(topo="hexagonal", toroidal=False), dict(radius="auto"), dict(radius=2.5),
                     dict(radius=(2, 0.5)), dict(radius=[2, 0.5]), dict(alpha=1), dict(alpha="1"),
                     dict(neighbourhood="gaussian"), dict(neighbourhood="bubble")):
        m.train(data, 1, 1, **keywords)
        assert (m.topo, m.toroidal) == ("hexagonal", False)


def test_the_default_keywords_train_as_before():
    data = np.array([[0.0, 0.5], [1.0, 2.0], [5.0, 1.0], [2.0, 2.0]])
    start = somtrain.Map.random(2, 3, data, seed=4)
    plain, named = copy.deepcopy(start), copy.deepcopy(start)
    plain.train(data, 3, 1)
    named.train(data, 3, 1, neighbourhood="box", radius=None, alpha="falling")
    np.testing.assert_array_equal(plain.weights, named.weights)
    assert not np.array_equal(plain.weights, start.weights)


def test_the_kind_reaches_the_training():
    data = np.array([[0.0, 0.5], [1.0, 2.0], [5.0, 1.0], [2.0, 2.0], [4.0, 0.0], [3.0, 3.0]])
    start = somtrain.Map.random(4, 3, data, seed=4, topo="hexagonal")
    box, gaussian, mean = copy.deepcopy(start), copy.deepcopy(start), copy.deepcopy(start)
    box.train(data, 4, 2)
    gaussian.train(data, 4, 2, neighbourhood="gaussian", radius=(2, 0.5))
    mean.train(data, 4, 2, neighbourhood="gaussian", radius=(2, 0.5), alpha=1)
    assert not np.array_equal(gaussian.weights, box.weights)
    assert not np.array_equal(mean.weights, gaussian.weights)
    # The same kind again gives the same bytes.
    again = copy.deepcopy(start)
    again.train(data, 4, 2, neighbourhood="gaussian", radius=(2, 0.5))
    np.testing.assert_array_equal(again.weights, gaussian.weights)
