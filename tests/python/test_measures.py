"""winners, quantization_error, topographic_error, umatrix and hits on small
maps worked by hand."""
import math

import numpy as np
import pytest

import somtrain


def line_map(values):
    """A map of one row whose nodes have the given one-component weights."""
    m = somtrain.Map(1, len(values), 1)
    m.weights[0, :, 0] = values
    return m


def test_winners_take_the_nearest_node_and_ties_go_first():
    m = somtrain.Map(2, 3, 2)
    m.weights[:] = [[[0, 0], [5, 5], [9, 9]], [[5, 5], [1, 1], [9, 9]]]
    data = np.array([[0.1, 0], [5, 5], [9.5, 9.5], [1.2, 0.9], [7, 7]])
    # [5, 5] lies on nodes (0, 1) and (1, 0), and [7, 7] at 8 from (0, 1),
    # (0, 2) and (1, 0) alike: the first in row-major order wins.
    np.testing.assert_array_equal(m.winners(data), [0, 1, 2, 4, 1])
    np.testing.assert_array_equal(m.winners(data, coordinates=True), [[0, 0], [0, 1], [0, 2], [1, 1], [0, 1]])


def test_a_nan_at_node_zero_wins_and_elsewhere_never():
    m = line_map([np.nan, 1, 2])
    np.testing.assert_array_equal(m.winners(np.array([[2.0]])), [0])
    m = line_map([5, np.nan, 2])
    np.testing.assert_array_equal(m.winners(np.array([[1.0]])), [2])


def test_quantization_error_is_the_mean_distance_to_the_winner():
    m = somtrain.Map(1, 2, 2)
    m.weights[0] = [[0, 0], [10, 10]]
    data = np.array([[3.0, 4.0], [10.0, 9.0]])
    assert m.quantization_error(data) == (5.0 + 1.0) / 2


def test_topographic_error_counts_best_pairs_that_are_not_neighbours():
    # 2 x 2 map: every pair of nodes lies in the box of radius 1; by rows and
    # columns alone the diagonals are not neighbours.
    m = somtrain.Map(2, 2, 1)
    m.weights[..., 0] = [[0, 10], [1, 20]]
    # 0.2: best (0,0), second (1,0), neighbours.  9: best (0,1), second (1,0),
    # a diagonal.  16: best (1,1), second (0,1), neighbours.  0.6: (1,0) then (0,0).
    data = np.array([[0.2], [9.0], [16.0], [0.6]])
    assert m.topographic_error(data) == 0.0
    assert m.topographic_error(data, adjacency=8) == 0.0
    assert m.topographic_error(data, adjacency=4) == 1 / 4
    assert somtrain.Map(1, 1, 1).topographic_error(data) == 0.0
    # 1 x 3 line 0, 10, 1: record 0 has its second two columns away, an error
    # by either count; record 9 has (0,2) next to its best (0,1).
    line = line_map([0, 10, 1])
    assert line.topographic_error(np.array([[0.0], [9.0]])) == 1 / 2
    assert line.topographic_error(np.array([[0.0], [9.0]]), adjacency=4) == 1 / 2
    with pytest.raises(ValueError, match="adjacency must be 8 .* or 4 .*, got 6"):
        m.topographic_error(data, adjacency=6)


def test_umatrix_is_the_mean_distance_to_the_four_neighbours():
    np.testing.assert_array_equal(line_map([0, 3, 7]).umatrix(), [[3.0, 3.5, 4.0]])
    m = somtrain.Map(2, 2, 2)
    m.weights[:] = [[[0, 0], [3, 4]], [[0, 1], [6, 8]]]
    # (0,0): to (0,1) 5, to (1,0) 1.  (0,1): 5 and 5.  (1,0): 1 and sqrt(36 + 49).
    # (1,1): to (0,1) 5, to (1,0) sqrt(85).
    np.testing.assert_array_equal(m.umatrix(), [[3.0, 5.0], [(1 + math.sqrt(85)) / 2, (5 + math.sqrt(85)) / 2]])
    assert somtrain.Map(1, 1, 4).umatrix().tolist() == [[0.0]]


def test_hits_count_the_records_each_node_wins():
    m = line_map([0, 10, 20])
    hits = m.hits(np.array([[1.0], [19.0], [2.0], [-5.0]]))
    assert hits.shape == (1, 3) and hits.tolist() == [[3, 0, 1]]


@pytest.mark.parametrize("measure", ["winners", "quantization_error", "topographic_error", "hits"])
def test_a_map_of_no_node_has_no_winner(measure):
    with pytest.raises(ValueError, match=r"the map has no node \(0 rows, 4 columns\)"):
        getattr(somtrain.Map(0, 4, 2), measure)(np.zeros((3, 2)))
