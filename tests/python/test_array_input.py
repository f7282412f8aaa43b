"""train and the measures take any numpy layout of the records: every memory
order, views with gaps, other number types; the result is the same map."""
import numpy as np
import pytest

import somtrain


@pytest.fixture
def records():
    rng = np.random.default_rng(3)
    return rng.normal(size=(700, 6))


def trained(data, threads=None):
    m = somtrain.Map.random(6, 5, np.asarray(data, dtype=np.float64), seed=9)
    m.train(data, iterations=5, beta=3, threads=threads)
    return m.weights.copy()


def layouts(records):
    wide = np.zeros((records.shape[0] * 2, records.shape[1] * 3))
    wide[::2, ::3] = records
    misaligned = np.frombuffer(b"\0" + records.tobytes(), dtype=np.float64, offset=1).reshape(records.shape)
    return {
        "fortran order": np.asfortranarray(records),
        "rows and components with gaps": wide[::2, ::3],
        "rows at a negative stride": records[::-1].copy()[::-1],
        "misaligned storage": misaligned,
        "read-only": np.frombuffer(records.tobytes(), dtype=np.float64).reshape(records.shape),
        "nested lists": records.tolist(),
    }


def test_every_layout_trains_the_same_map(records):
    expected = trained(records)
    for name, data in layouts(records).items():
        np.testing.assert_array_equal(trained(data), expected, err_msg=name)


def test_other_number_types_are_taken_as_float64():
    whole = (np.arange(120, dtype=np.int32) % 7).reshape(20, 6)
    np.testing.assert_array_equal(trained(whole), trained(whole.astype(np.float64)))
    small = np.linspace(0, 1, 120, dtype=np.float32).reshape(20, 6)
    np.testing.assert_array_equal(trained(small), trained(small.astype(np.float64)))


def test_measures_take_any_layout(records):
    m = somtrain.Map.random(4, 4, records, seed=2)
    fortran = np.asfortranarray(records)
    np.testing.assert_array_equal(m.winners(fortran), m.winners(records))
    assert m.quantization_error(fortran) == m.quantization_error(records)
    np.testing.assert_array_equal(m.hits(records[::-1]), m.hits(records))
