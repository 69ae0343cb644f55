"""Signals during a call that waits on a named pipe: the open waits for the
pipe's writer, a read for its data. A signal handler that raises (Ctrl-C's
KeyboardInterrupt) ends the wait with its exception; one that does not
raise lets the wait go on, and the file is read as if nothing happened."""
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import astrokit

# Runs in a fresh interpreter: argv = fifo, call, "open" | "read", "raise" | "quiet".
# The main thread calls astrokit on the pipe; another thread sends it signals
# and, for a handler that does not raise, then writes the file into the pipe.
SCRIPT = textwrap.dedent('''
    import os, signal, sys, threading, time
    import astrokit
    fifo, name, wait, handler = sys.argv[1:5]
    content = open(sys.argv[5], "rb").read()
    call = {
        "read_fits": astrokit.read_fits,
        "read_image_set": astrokit.read_image_set,
        "read_pnm": astrokit.read_pnm,
        "image_kind": astrokit.image_kind,
        "read_raw16": lambda p: astrokit.read_raw16(p, 2),
        "read_ephemeris": lambda p: len(astrokit.read_ephemeris(p)),
    }[name]
    # A writer that writes nothing yet: the call's open finds it, its read waits.
    writer = os.open(fifo, os.O_RDWR) if wait == "read" else None
    if handler == "quiet":
        signal.signal(signal.SIGINT, lambda *a: None)
    main = threading.main_thread().ident

    def other():
        # One Ctrl-C for a handler that raises (a second could come after
        # the call); several for one that does not.
        for _ in range(1 if handler == "raise" else 5):
            time.sleep(0.2 if handler == "raise" else 0.05)
            signal.pthread_kill(main, signal.SIGINT)
        if handler == "quiet":
            fd = writer if writer is not None else os.open(fifo, os.O_WRONLY)
            try:
                os.write(fd, content)
            except BrokenPipeError:
                pass  # the call ended without reading (read_raw16 on a pipe)
            os.close(fd)

    threading.Thread(target=other, daemon=True).start()
    try:
        result = call(fifo)
        print("result", getattr(result, "shape", result))
    except KeyboardInterrupt:
        print("interrupted")
    print(astrokit.parse_equatorial("150.5 -30.25"))
''')


def fits_file(source_dir, tmp_path):
    path = tmp_path / "image.fits"
    astrokit.write_fits(path, np.arange(6, dtype=np.int16).reshape(2, 3))
    return path


def pgm_file(source_dir, tmp_path):
    path = tmp_path / "image.pgm"
    astrokit.write_pgm(path, np.arange(6, dtype=np.uint8).reshape(2, 3))
    return path


def image_set_file(source_dir, tmp_path):
    return source_dir / "samples" / "starfield_set.fits"


EPHEMERIS = "2004 01 05.0 06 00 00 +10 00 00\n2004 01 06.0 06 04 00 +10 30 00\n"


def ephemeris_file(source_dir, tmp_path):
    path = tmp_path / "track.eph"
    path.write_text(EPHEMERIS)
    return path


CASES = [
    ("read_fits", "open", fits_file, "(2, 3)"),
    ("read_fits", "read", fits_file, "(2, 3)"),
    ("read_image_set", "read", image_set_file, "<astrokit"),
    ("read_pnm", "open", pgm_file, "(2, 3)"),
    ("read_pnm", "read", pgm_file, "(2, 3)"),
    ("image_kind", "open", pgm_file, "pnm"),
    ("image_kind", "read", pgm_file, "pnm"),
    ("read_raw16", "open", pgm_file, None),  # a pipe has no size: nothing is read
    ("read_ephemeris", "open", ephemeris_file, "2"),
]


@pytest.mark.parametrize("handler", ["raise", "quiet"])
@pytest.mark.parametrize("name, wait, make, shown", CASES)
def test_signal_during_a_wait_on_a_pipe(tmp_path, source_dir, name, wait, make, shown, handler):
    content = make(source_dir, tmp_path)
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", SCRIPT, str(fifo), name, wait, handler,
                          str(content)], capture_output=True, text=True, timeout=60, env=env)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    if handler == "raise":
        assert lines[0] == "interrupted"
    elif shown is not None:
        assert lines[0].startswith("result " + shown)
    assert lines[1] == str(astrokit.parse_equatorial("150.5 -30.25"))
    assert run.stderr == ""


def test_ephemeris_waiting_for_its_writer_holds_up_no_parsing(tmp_path):
    # The loader's wait for a pipe's writer comes before it takes the lock of
    # the shared parsing state: other threads go on parsing meanwhile.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    loaded = []
    loader = threading.Thread(target=lambda: loaded.append(len(astrokit.read_ephemeris(fifo))))
    loader.start()
    try:
        parsed = []
        parser = threading.Thread(target=lambda: parsed.append(astrokit.parse_date("2004 01 05.5")),
                                  daemon=True)
        parser.start()
        parser.join(10)
        assert parsed == [astrokit.parse_date("2004 01 05.5")]
    finally:
        with open(fifo, "w") as writer:
            writer.write(EPHEMERIS)
        loader.join(10)
    assert loaded == [2]
