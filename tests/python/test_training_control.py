"""What train does besides training: progress after every iteration, a
clean end at the end of an iteration on Ctrl-C or an exception from
progress, and the GIL free for other threads meanwhile."""
import os
import select
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import somtrain

# How long a test waits for an event before it fails: far beyond what the
# event takes, also on a busy machine of two cores.
DEADLINE = 240


@pytest.fixture
def start():
    rng = np.random.default_rng(11)
    data = rng.normal(size=(2000, 4))
    return data, somtrain.Map.random(8, 7, data, seed=4)


def copy_of(m):
    other = somtrain.Map(m.rows, m.cols, m.dimension)
    other.weights[:] = m.weights
    return other


def snapshots(start, iterations):
    """The weights after each iteration of one run, as progress sees them."""
    data, m = start
    seen = []
    m = copy_of(m)
    m.train(data, iterations=iterations, beta=3,
            progress=lambda done, total: seen.append((done, total, m.weights.copy())))
    return m, seen


def test_progress_sees_every_iteration_as_it_ends(start):
    data, initial = start
    m, seen = snapshots(start, 6)
    assert [(done, total) for done, total, _ in seen] == [(k, 6) for k in range(1, 7)]
    np.testing.assert_array_equal(seen[-1][2], m.weights)
    plain = copy_of(initial)
    plain.train(data, iterations=6, beta=3)
    np.testing.assert_array_equal(plain.weights, m.weights)
    assert not np.array_equal(seen[0][2], seen[1][2])


class Stop(Exception):
    pass


def test_an_exception_from_progress_ends_training_after_that_iteration(start):
    data, initial = start
    _, seen = snapshots(start, 6)

    def stop_at_three(done, total):
        if done == 3:
            raise Stop()

    m = copy_of(initial)
    with pytest.raises(Stop):
        m.train(data, iterations=6, beta=3, progress=stop_at_three)
    np.testing.assert_array_equal(m.weights, seen[2][2])


def test_progress_may_use_the_module(start):
    data, initial = start
    errors = []
    m = copy_of(initial)
    other = somtrain.Map.random(3, 3, data, seed=8)
    m.train(data, iterations=4, beta=3,
            progress=lambda done, total: errors.append((m.quantization_error(data), other.winners(data[:5]))))
    assert len(errors) == 4
    plain = copy_of(initial)
    plain.train(data, iterations=4, beta=3)
    np.testing.assert_array_equal(plain.weights, m.weights)


INTERRUPTED_RUN = textwrap.dedent("""
    import sys
    import threading
    import time
    import numpy as np
    import somtrain

    data = np.random.default_rng(1).normal(size=(20000, 8))
    iterations = 20000
    m = somtrain.Map.random(20, 20, data, seed=1)

    # "training" is printed once train() runs: with forced switches off, the
    # announcing thread holds the GIL only where the main thread lets it go,
    # and after `entering` is set that is inside train(), so an interrupt
    # sent on the line cannot land before the training has begun.
    entering = False
    def announce():
        while not entering:
            time.sleep(0.001)
        print("training", flush=True)
    sys.setswitchinterval(1000)
    threading.Thread(target=announce, daemon=True).start()
    try:
        entering = True
        m.train(data, iterations=iterations, beta=10)
        print("finished without an interruption")
        sys.exit(1)
    except KeyboardInterrupt:
        pass
    sys.setswitchinterval(0.005)
    interrupted = m.weights.copy()

    # The same run again, stopped at the first iteration whose weights are
    # those the interrupted map holds.
    class Found(Exception):
        pass
    found = []
    replay = somtrain.Map.random(20, 20, data, seed=1)
    def compare(done, total):
        if np.array_equal(replay.weights, interrupted):
            found.append(done)
            raise Found()
    try:
        replay.train(data, iterations=iterations, beta=10, progress=compare)
    except Found:
        pass
    # The module is free again.
    assert replay.winners(data[:3]).shape == (3,)
    print("matches iteration", found[0] if found else None, "of", iterations)
""")


def test_ctrl_c_ends_training_at_the_end_of_an_iteration():
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_RUN], stdout=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([child.stdout], [], [], DEADLINE)
        assert ready, f"the child did not say within {DEADLINE} s that its training had begun"
        assert child.stdout.readline() == "training\n"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=DEADLINE)
    finally:
        child.kill()
    assert child.returncode == 0, out
    words = out.split()
    assert words[:2] == ["matches", "iteration"] and words[2] != "None", out
    assert 1 <= int(words[2]) < 20000


def test_the_gil_is_free_while_training(start):
    data, initial = start
    big = np.tile(data, (20, 1))
    ticks = [0]
    running = threading.Event()
    stop = threading.Event()

    def tick():
        running.set()
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.0005)  # lets the GIL go; nothing else would

    interval = sys.getswitchinterval()
    # No forced switches: the ticking thread runs only where the GIL is let
    # go. A training holds it for none of its time if a tick falls inside it;
    # trainings follow one another until one does (a busy machine may not
    # run the ticker during the first), up to the deadline.
    sys.setswitchinterval(1000)
    ticked_inside = False
    try:
        ticker = threading.Thread(target=tick)
        ticker.start()
        running.wait()
        deadline = time.monotonic() + DEADLINE
        while not ticked_inside and time.monotonic() < deadline:
            m = copy_of(initial)
            before = ticks[0]
            m.train(big, iterations=100, beta=3)  # about a second here, against ticks of 0.5 ms
            ticked_inside = ticks[0] > before
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        ticker.join()
    assert ticked_inside, f"no other thread ran during a training in {DEADLINE} s of trainings: train() holds the GIL"
