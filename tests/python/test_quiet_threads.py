"""Nothing on descriptor 2, messages through logging, and calls from many
threads at once: the same results as serial calls, each thread's own
messages, and file reads and writes that let other threads run."""
import logging
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import astrokit

EVERY_CALL = textwrap.dedent('''
    import os, sys, tempfile, warnings
    import numpy as np
    import astrokit
    warnings.simplefilter("ignore")
    d = tempfile.mkdtemp()
    p = lambda n: os.path.join(d, n)
    def attempt(fn, *a, **k):
        try:
            fn(*a, **k)
        except (OSError, ValueError, TypeError):
            pass
    u16 = np.arange(12, dtype=np.uint16).reshape(3, 4)
    astrokit.write_fits(p("a.fits"), u16)
    astrokit.read_fits(p("a.fits"))
    astrokit.write_pgm(p("a.pgm"), u16)
    astrokit.read_pnm(p("a.pgm"))
    astrokit.write_eps(p("a.eps"), u16, bits=12)
    astrokit.image_kind(p("a.fits"))
    open(p("e.txt"), "w").write("".join("2000-01-%02d 00:00 10 00 00 +10 00 00\\n" % i
                                         for i in (1, 2, 5)))
    astrokit.read_ephemeris(p("e.txt"))
    astrokit.parse_equatorial(["12 34 56 +05 30 61", "x"], errors="coerce")
    attempt(astrokit.parse_equatorial, "12 34 56 +05 30 61")
    for fn in (astrokit.read_fits, astrokit.read_pnm, astrokit.read_image_set,
               astrokit.read_ephemeris, astrokit.image_kind, astrokit.read_fits):
        attempt(fn, p("missing"))
        attempt(fn, p("a.eps"))
    attempt(astrokit.read_raw16, p("a.pgm"), 3)
    attempt(astrokit.read_raw16, p("missing"), 3)
    attempt(astrokit.write_fits, "/dev/full", u16)
    attempt(astrokit.write_pgm, p("no/such"), u16)
    attempt(astrokit.write_eps, p("no/such"), u16)
    attempt(astrokit.sexagesimal, 1.0, 0.5)
    print("done")
''')


@pytest.mark.parametrize("configure", ["", "import logging; logging.basicConfig(level=logging.CRITICAL)\n"])
def test_nothing_reaches_descriptor_2(configure):
    """Every function, succeeding and failing, in a fresh interpreter whose
    descriptor 2 is a pipe: not one byte may arrive there."""
    run = subprocess.run([sys.executable, "-c", configure + EVERY_CALL], capture_output=True)
    assert run.stdout == b"done\n", run.stderr
    assert run.stderr == b""


def test_progress_and_warnings_go_to_the_logger(tmp_path, caplog):
    path = tmp_path / "a.fits"
    astrokit.write_fits(path, np.zeros((2, 3), np.int16))
    with caplog.at_level(logging.INFO, logger="astrokit"):
        astrokit.read_fits(path)
    records = [(r.name, r.levelname, r.getMessage()) for r in caplog.records]
    assert ("astrokit", "INFO", "reading header...") in records
    assert ("astrokit", "INFO", "read image with extname='', 3 x 2, 2 bytes per pixel") in records
    assert all(level == "INFO" for _, level, _ in records)

    # A card the reader cannot use, in a file it reads all the same: WARNING.
    raw = path.read_bytes()
    end = raw.index(b"END     ")
    bad = raw[:end] + b"CRPIX1  = 'text'".ljust(80) + raw[end:end + 2800] + raw[2880:]
    path.write_bytes(bad)
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="astrokit"):
        astrokit.read_fits(path)
    assert ("astrokit", "WARNING", "invalid or non-existent value for 'CRPIX1' keyword") in [
        (r.name, r.levelname, r.getMessage()) for r in caplog.records]

    # A failed call's problem lines are its exception, not log records.
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="astrokit"):
        with pytest.raises(FileNotFoundError) as err:
            astrokit.read_fits(tmp_path / "missing.fits")
    assert "check_open(): unable to open" in str(err.value)
    assert not [r for r in caplog.records if r.levelno >= logging.WARNING]


def test_logger_has_a_null_handler():
    handlers = logging.getLogger("astrokit").handlers
    assert any(isinstance(h, logging.NullHandler) for h in handlers)


def run_threads(fn, jobs, workers=6):
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(fn, jobs))


def test_text_calls_from_threads_keep_their_own_results_and_messages():
    good = np.array(["%02d %02d %04.1f %+03d 30 00" % (i % 24, i % 60, i % 60, i % 89 - 44)
                     for i in range(2000)])
    serial = astrokit.parse_equatorial(good)
    dates = np.array(["2020-%02d-%02d 12:%02d" % (i % 12 + 1, i % 28 + 1, i % 60)
                      for i in range(2000)])
    serial_dates = astrokit.parse_date(dates)
    bad = {"ra": ("25 00 00 +05 30 00", "invalid secsagesimal RA"),
           "deg": ("360.5 +05 30 00", "degrees >= 360 for RA"),
           "dec": ("12 00 00 +91 00 00", "invalid secsagesimal DEC"),
           "date": ("2020-13-01 00:00", "invalid date (2nd field not valid month)")}

    def job(k):
        kind = list(bad)[k % 4]
        text, message = bad[kind]
        ra, dec = astrokit.parse_equatorial(good)
        same = np.array_equal(ra, serial[0]) and np.array_equal(dec, serial[1])
        same = same and np.array_equal(astrokit.parse_date(dates), serial_dates)
        fn, texts = ((astrokit.parse_date, dates) if kind == "date"
                     else (astrokit.parse_equatorial, good))
        try:
            fn(list(texts[:500]) + [text])
        except ValueError as e:
            return same, str(e).endswith(message)
        return same, False

    assert run_threads(job, range(48)) == [(True, True)] * 48

    ra = np.linspace(0, 6.28, 500)
    want = astrokit.sexagesimal(ra, ra / 5)
    assert all(run_threads(lambda _: np.array_equal(astrokit.sexagesimal(ra, ra / 5), want),
                           range(24)))


def test_file_calls_from_threads(tmp_path):
    paths = []
    for i in range(8):
        e = tmp_path / f"e{i}.txt"
        e.write_text("".join("2000-01-%02d 00:00 10 00 %02d +10 00 00 %d.5\n" % (d, d, i)
                             for d in range(1, 20)))
        paths.append(e)

    def job(k):
        i = k % 8
        eph = astrokit.read_ephemeris(paths[i])
        ok = eph.summary().startswith(f"Ephemeris {paths[i]}:") and eph.mag_av == i + 0.5
        a = (np.arange(600, dtype=np.uint16) * (k + 1)).reshape(20, 30)
        f = tmp_path / f"img{k}.fits"
        astrokit.write_fits(f, a)
        ok = ok and np.array_equal(astrokit.read_fits(f), a)
        astrokit.write_pgm(tmp_path / f"img{k}.pgm", a)
        ok = ok and np.array_equal(astrokit.read_pnm(tmp_path / f"img{k}.pgm"), a)
        try:
            astrokit.read_fits(tmp_path / f"missing{k}.fits")
        except FileNotFoundError as e:
            ok = ok and f"missing{k}.fits" in str(e)
        return ok

    assert all(run_threads(job, range(40)))


@pytest.mark.parametrize("call", ["read_fits", "read_pnm", "read_ephemeris", "write_fits",
                                  "write_pgm", "write_eps"])
def test_file_io_runs_without_the_gil(tmp_path, call):
    """The call opens a FIFO, which blocks until a Python thread opens the
    other end: that thread can only run if the call released the GIL."""
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    a = np.arange(12, dtype=np.uint16).reshape(3, 4)
    src = tmp_path / "src"
    if call == "read_fits":
        astrokit.write_fits(src, a)
    elif call == "read_pnm":
        astrokit.write_pgm(src, a)
    elif call == "read_ephemeris":
        src.write_text("2000-01-01 00:00 10 00 00 +10 00 00\n")
    content = src.read_bytes() if src.exists() else b""
    got = {}

    def other_end():
        if call.startswith("read"):
            with open(fifo, "wb") as f:
                f.write(content)
        else:
            with open(fifo, "rb") as f:
                got["bytes"] = f.read()

    t = threading.Thread(target=other_end, daemon=True)
    t.start()
    fn = getattr(astrokit, call)
    result = fn(fifo) if call.startswith("read") else fn(fifo, a)
    t.join(10)
    assert not t.is_alive()
    if call in ("read_fits", "read_pnm"):
        np.testing.assert_array_equal(result, a)
    elif call == "read_ephemeris":
        assert len(result) == 1
    else:
        assert len(got["bytes"]) > 0


def test_sexagesimal_waits_for_its_lock_without_the_gil():
    """One position formatted while another thread formats a long array: the
    call waits for the formatter's lock, and other Python threads run
    meanwhile."""
    ra = np.linspace(0, 6, 4_000_000)
    started = threading.Event()

    def long_array():
        started.set()
        astrokit.sexagesimal(ra, ra / 5)

    def one_position(times):
        times.append(time.monotonic())
        astrokit.sexagesimal(1.0, 0.5)
        times.append(time.monotonic())

    ticks, span = [], []
    a = threading.Thread(target=long_array)
    a.start()
    started.wait()
    time.sleep(0.05)
    b = threading.Thread(target=one_position, args=(span,))
    b.start()
    while b.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    a.join()
    waited = span[1] - span[0]
    if waited < 0.1:
        pytest.skip("the array was done before the one position waited long")
    # A thread that sleeps 1 ms at a time ticks tens of times meanwhile, even
    # on a busy machine; with the GIL held by the waiting call, not once
    # inside the window.
    ran = sum(span[0] + 0.02 < t < span[1] - 0.02 for t in ticks)
    assert ran >= 3, f"other threads ran {ran} times in {waited:.2f} s"


DAEMONS_AT_EXIT = textwrap.dedent('''
    import atexit, logging, os, sys, tempfile, threading, time
    import numpy as np
    # atexit runs its functions last first: this one runs after astrokit has
    # closed, and the main thread's own calls still work then.
    atexit.register(lambda: print(sys.modules["astrokit"].sexagesimal(0.0, 0.0)))
    import astrokit
    # Progress lines go through a logging handler: Python code inside calls.
    logging.basicConfig(level=logging.INFO, stream=open(os.devnull, "w"))
    path = os.path.join(tempfile.mkdtemp(), "a.fits")
    astrokit.write_fits(path, np.zeros((8, 8), np.uint16))
    calls = {
        "parse_equatorial": lambda: astrokit.parse_equatorial(["12 34 56.7 +05 30 00"] * 2000),
        "sexagesimal": lambda: astrokit.sexagesimal(np.zeros(2000), np.zeros(2000)),
        "read_fits": lambda: astrokit.read_fits(path),
    }
    call = calls[sys.argv[1]]
    def busy():
        while True:
            call()
    for _ in range(4):
        threading.Thread(target=busy, daemon=True).start()
    # And one thread inside a long call without the GIL when the main one ends.
    long = np.full(3_000_000, "12 34 56.7 +05 30 00")
    threading.Thread(target=astrokit.parse_equatorial, args=(long,), daemon=True).start()
    time.sleep(0.2)
    print("done")
''')


@pytest.mark.parametrize("call", ["parse_equatorial", "sexagesimal", "read_fits"])
def test_daemon_threads_inside_calls_at_exit(call):
    """The interpreter exits while daemon threads go in and out of calls,
    with and without the GIL: the process ends normally, with nothing on
    descriptor 2, and the main thread's calls from atexit functions run."""
    run = subprocess.run([sys.executable, "-c", DAEMONS_AT_EXIT, call], capture_output=True,
                         timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"done\n00 00 00.00 +00 00 00.0\n", b"")


@pytest.mark.parametrize("call", ["parse_equatorial", "sexagesimal"])
def test_fork_while_another_thread_holds_a_lock(call):
    """A process forked while another thread is inside a call that holds one
    of the module's locks: the child's own calls do not wait forever for a
    lock that no thread of the child will release."""
    texts = np.array(["12 34 56.7 +05 30 00"] * 200_000)
    ra = np.zeros(1_000_000)
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            if call == "parse_equatorial":
                astrokit.parse_equatorial(texts)
            else:
                astrokit.sexagesimal(ra, ra)

    t = threading.Thread(target=busy)
    t.start()
    try:
        time.sleep(0.2)
        pid = os.fork()
        if pid == 0:  # the child: a hang ends with SIGALRM
            signal.alarm(20)
            astrokit.parse_equatorial("12 34 56.7 +05 30 00")
            astrokit.sexagesimal(1.0, 0.5)
            os._exit(0)
        _, status = os.waitpid(pid, 0)
    finally:
        stop.set()
        t.join()
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"child status {status:#x}"
