# The measuring code of bench/kind_quality.py, which every map of its table
# (somtool's and kohonen's) goes through: the grids' distances and the
# measures, on small cases worked by hand.
import math
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import kind_quality  # noqa: E402

ROOT3 = math.sqrt(3.0)
ROOT7 = math.sqrt(7.0)


# (rows, cols, hexagonal, toroidal, shifted rows, node a, node b, distance)
DISTANCE_CASES = [
    # 2 x 3 hexagonal, odd rows shifted: centres (0,0) (1,0) (2,0) / (.5,h) (1.5,h) (2.5,h)
    (2, 3, True, False, 1, 0, 3, 1.0),
    (2, 3, True, False, 1, 0, 4, ROOT3),
    (2, 3, True, False, 1, 0, 5, ROOT7),
    (2, 3, True, False, 1, 1, 3, 1.0),
    (2, 3, True, False, 1, 1, 4, 1.0),
    (2, 3, True, False, 1, 2, 3, ROOT3),
    (2, 3, True, False, 1, 0, 2, 2.0),
    # the same grid with the even rows shifted: (.5,0) (1.5,0) (2.5,0) / (0,h) (1,h) (2,h)
    (2, 3, True, False, 0, 0, 3, 1.0),
    (2, 3, True, False, 0, 0, 4, 1.0),
    (2, 3, True, False, 0, 0, 5, ROOT3),
    (2, 3, True, False, 0, 2, 3, ROOT7),
    # rectangular: rows or columns apart, the larger
    (3, 4, False, False, 1, 0, 5, 1.0),
    (3, 4, False, False, 0, 0, 11, 3.0),
    (3, 4, False, False, 1, 1, 9, 2.0),
    # rectangular 4 x 3 torus: each edge wraps to the opposite one
    (4, 3, False, True, 1, 0, 9, 1.0),   # (0,0)-(3,0): 3 rows apart, 1 the other way
    (4, 3, False, True, 1, 0, 2, 1.0),   # (0,0)-(0,2)
    (4, 3, False, True, 1, 0, 11, 1.0),  # (0,0)-(3,2): both wrapped
    (4, 3, False, True, 1, 0, 7, 2.0),   # (0,0)-(2,1): 2 rows either way
    # hexagonal 4 x 4 torus, odd rows shifted
    (4, 4, True, True, 1, 0, 12, 1.0),   # (0,0) to (.5,3h): 1 row and half a node across the seam
    (4, 4, True, True, 1, 0, 15, 1.0),   # (0,0) to (3.5,3h): both seams
    (4, 4, True, True, 1, 0, 3, 1.0),    # (0,0) to (3,0)
    (4, 4, True, True, 1, 0, 13, ROOT3),  # (0,0) to (1.5,3h)
    (4, 4, True, True, 1, 0, 8, ROOT3),  # (0,0) to (0,2h): 2 rows either way
    (4, 4, True, True, 1, 0, 10, ROOT7),  # (0,0) to (2,2h): 2 rows and 2 columns either way
]


@pytest.mark.parametrize("rows,cols,hexagonal,toroidal,shifted,a,b,expected", DISTANCE_CASES)
def test_grid_distances_worked_by_hand(rows, cols, hexagonal, toroidal, shifted, a, b, expected):
    distances = kind_quality.grid_distances(rows, cols, hexagonal, toroidal, shifted)
    assert distances.shape == (rows * cols, rows * cols)
    assert distances[a, b] == pytest.approx(expected, abs=1e-12)
    assert distances[b, a] == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("rows,cols,hexagonal,toroidal,neighbours", [
    (6, 6, False, False, 8), (6, 6, True, False, 6), (6, 6, False, True, 8), (6, 6, True, True, 6)])
def test_adjacency_counts(rows, cols, hexagonal, toroidal, neighbours):
    # Every inner node (every node of a torus) has its grid's neighbours at
    # distance 1; a corner of a flat grid fewer.
    distances = kind_quality.grid_distances(rows, cols, hexagonal, toroidal, 1)
    adjacent = (np.abs(distances - 1.0) < 1e-9).sum(axis=1)
    inner = 2 * cols + 2
    assert adjacent[inner] == neighbours
    assert adjacent[0] == (neighbours if toroidal else (3 if not hexagonal else 2))


@pytest.mark.parametrize("rows,cols,toroidal", [(2, 3, False), (5, 4, False), (4, 6, True)])
def test_mirrored_start_keeps_every_distance(rows, cols, toroidal):
    # somtool's hexagonal map, mirrored into kohonen's numbering, has every
    # two nodes as far apart as they were.
    nodes = rows * cols
    places = kind_quality.mirrored_for_kohonen(np.arange(nodes, dtype=float).reshape(nodes, 1),
                                               rows, cols, ("hexagonal", toroidal, "bubble"))
    where = places[:, 0].astype(int)  # kohonen's node k holds somtool's node where[k]
    ours = kind_quality.grid_distances(rows, cols, True, toroidal, 1)
    theirs = kind_quality.grid_distances(rows, cols, True, toroidal, 0)
    assert sorted(where.tolist()) == list(range(nodes))
    assert np.allclose(theirs, ours[np.ix_(where, where)], atol=1e-12)
    assert not np.allclose(theirs, ours, atol=1e-12)


def test_measures_worked_by_hand():
    # A 1 x 3 map whose middle node is far away: nodes 0 and 2 are close in
    # the data but two apart on the grid.
    codes = np.array([[0.0], [10.0], [1.0]])
    data = np.array([[0.4], [9.0], [0.8], [0.1], [0.5]])
    labels = ["a", "a", "b", "b", "a"]
    distances = kind_quality.grid_distances(1, 3, False, False, 1)
    error, topographic, purity, used = kind_quality.measure(codes, data, labels, distances)
    # winners 0, 1, 2, 0, 0 (0.5 is as far from node 0 as from node 2: the
    # first node wins); second-best nodes 2, 2, 0, 2, 2.
    assert error == pytest.approx((0.4 + 1.0 + 0.2 + 0.1 + 0.5) / 5, abs=1e-12)
    # every record but the one of node 1 (whose second best, 2, is next to it)
    assert topographic == pytest.approx(4 / 5)
    # node 0: a, b, a (2 agree); node 1: a; node 2: b
    assert purity == pytest.approx(4 / 5)
    assert used == 3


def test_measures_follow_the_grid():
    # The same map and records on a torus of 1 x 3: nodes 0 and 2 meet
    # across the seam, so no record's second best is apart from its best.
    codes = np.array([[0.0], [10.0], [1.0]])
    data = np.array([[0.4], [9.0], [0.8]])
    distances = kind_quality.grid_distances(1, 3, False, True, 1)
    assert kind_quality.measure(codes, data, ["a", "a", "b"], distances)[1] == 0.0
