"""Python threads that use the module at once: the library's state is
process-wide, so their operations take turns under the module's lock, and
each gets the result it would get alone."""
import multiprocessing
import threading

import numpy as np

import somtrain


def workload(seed, rows, cols, dimension):
    data = np.random.default_rng(seed).normal(size=(3000, dimension))
    return data, somtrain.Map.random(rows, cols, data, seed=seed)


def train_copy(initial, data, **keywords):
    m = somtrain.Map(initial.rows, initial.cols, initial.dimension)
    m.weights[:] = initial.weights
    m.train(data, iterations=8, beta=4, **keywords)
    return m.weights.copy()


def run_together(*jobs):
    """Runs the jobs on threads that start at the same moment; their results."""
    barrier = threading.Barrier(len(jobs))
    results = [None] * len(jobs)
    failures = []

    def run(n, job):
        try:
            barrier.wait()
            results[n] = job()
        except BaseException as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=run, args=(n, job)) for n, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures, failures
    return results


def test_two_threads_training_at_once_both_get_their_own_map():
    # Maps of different geometry and dimension, so that neither could pass
    # for the other if their state mixed.
    data_a, start_a = workload(1, 9, 6, 5)
    data_b, start_b = workload(2, 4, 11, 3)
    alone_a = train_copy(start_a, data_a)
    alone_b = train_copy(start_b, data_b)
    for _ in range(3):
        got_a, got_b = run_together(lambda: train_copy(start_a, data_a, threads=2),
                                    lambda: train_copy(start_b, data_b))
        np.testing.assert_array_equal(got_a, alone_a)
        np.testing.assert_array_equal(got_b, alone_b)


def test_training_that_lets_the_library_go_for_progress_keeps_its_state(tmp_path):
    # While progress runs, the library is free for other operations; the
    # training must then take up its own map, parameters and records again.
    data_a, start_a = workload(3, 7, 7, 4)
    data_b, start_b = workload(4, 5, 3, 2)
    (tmp_path / "b.dat").write_text("".join(f"h\nh\n{r[0]:.3f} {r[1]:.3f}\n" for r in data_b))
    alone_a = train_copy(start_a, data_a)
    expected_others = (train_copy(start_b, data_b), start_b.winners(data_b),
                       somtrain.read_data(tmp_path / "b.dat", dimension=2))
    in_progress = threading.Event()
    others_done = threading.Event()

    def wait_for_others(done, total):
        if done == 2:
            in_progress.set()
            others_done.wait()

    def others():
        in_progress.wait()
        results = (train_copy(start_b, data_b), start_b.winners(data_b),
                   somtrain.read_data(tmp_path / "b.dat", dimension=2))
        others_done.set()
        return results

    got_a, got_others = run_together(lambda: train_copy(start_a, data_a, progress=wait_for_others), others)
    np.testing.assert_array_equal(got_a, alone_a)
    for got, expected in zip(got_others, expected_others):
        np.testing.assert_array_equal(got, expected)


def _train_in_child(start, data, queue):
    queue.put((train_copy(start, data), start.winners(data)))


def test_a_process_forked_after_training_trains_the_same_map():
    # OpenMP's threads do not survive a fork (multiprocessing's default start
    # on Linux); the child must still train, on one thread, the same map.
    # Enough work that the parent's loops run on several threads.
    data = np.random.default_rng(5).normal(size=(20000, 6))
    start = somtrain.Map.random(12, 10, data, seed=5)
    expected = train_copy(start, data, threads=4)
    context = multiprocessing.get_context("fork")
    queue = context.Queue()
    child = context.Process(target=_train_in_child, args=(start, data, queue))
    child.start()
    trained, winners = queue.get()
    child.join()
    assert child.exitcode == 0
    np.testing.assert_array_equal(trained, expected)
    np.testing.assert_array_equal(winners, start.winners(data))
