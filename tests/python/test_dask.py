"""astrokit.dask on a local cluster of two worker processes.

The cluster results are compared with the same work done serially in this
process through the plain astrokit functions.
"""

import os
import signal
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import astrokit
import astrokit.dask as akd
import dask

distributed = pytest.importorskip("distributed")
fits = pytest.importorskip("astropy.io.fits")


@pytest.fixture(scope="module")
def client():
    with akd.local_cluster(2) as cluster, distributed.Client(cluster) as c:
        yield c


# ---------------------------------------------------------------- catalogs

ACCEPTED = [
    "12 34 56.7 +05 30 00",
    "150.5 -30.25",
    "05:00:00 -00:30:00",
    "150.5 +05 30 00",
    "23 59 60 +89 59 60",
    "00 00 00.0 -89 00 00",
]
REJECTED = [
    "25 00 00 +05 30 00",
    "12 34 61 +05 30 00",
    "360.0 +05 30 00",
    "12 34 56 +90 00 00",
    "hello",
]


def serial_radec(texts):
    """Each text through the one-text parser; NaN where it is refused."""
    out = []
    for t in texts:
        try:
            out.append(astrokit.parse_equatorial(t) if isinstance(t, str) else (np.nan, np.nan))
        except ValueError:
            out.append((np.nan, np.nan))
    return np.array([p[0] for p in out]), np.array([p[1] for p in out])


@pytest.fixture(scope="module")
def catalog(tmp_path_factory):
    """Three CSV files; the first has no text at all in its first rows, so
    its column looks numeric to a reader that guesses types from a sample."""
    rng = np.random.default_rng(15)
    pool = ACCEPTED + REJECTED + [None]
    d = tmp_path_factory.mktemp("catalog")
    frames = []
    n = 0
    for k, rows in enumerate((300, 250, 180)):
        texts = [pool[i] for i in rng.integers(0, len(pool), rows)]
        if k == 0:
            texts[:120] = [None] * 120
        frame = pd.DataFrame({"id": np.arange(n, n + rows), "pos": texts, "mag": rng.random(rows)})
        frame.to_csv(d / f"part{k}.csv", index=False)
        frames.append(frame)
        n += rows
    return d, pd.concat(frames, ignore_index=True)


def test_read_catalog_equals_serial_parse(client, catalog):
    d, table = catalog
    frame = akd.read_catalog(str(d / "part*.csv"), "pos", blocksize=2000)
    assert frame.npartitions > 3  # several partitions per file
    assert list(frame.columns) == ["id", "pos", "mag", "ra", "dec"]
    assert (frame.dtypes[["ra", "dec"]] == np.float64).all()
    got = client.compute(frame).result()
    assert got["id"].tolist() == table["id"].tolist()  # order kept
    ra, dec = serial_radec(table["pos"].tolist())
    np.testing.assert_array_equal(got["ra"].to_numpy(), ra)
    np.testing.assert_array_equal(got["dec"].to_numpy(), dec)
    assert np.isnan(ra).any() and not np.isnan(ra).all()


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_read_catalog_is_lazy(monkeypatch, catalog):
    d, table = catalog
    calls = []
    parse = astrokit.parse_equatorial

    def counting(texts, errors="raise"):
        calls.append(len(texts))
        return parse(texts, errors=errors)

    monkeypatch.setattr(astrokit, "parse_equatorial", counting)
    frame = akd.read_catalog([str(d / "part1.csv"), str(d / "part2.csv")], "pos")
    assert calls == []
    got = frame.compute(scheduler="sync")
    assert sum(calls) == len(got) == 430


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_read_catalog_with_a_parser_that_takes_only_texts(monkeypatch, catalog):
    d, table = catalog
    parse = astrokit.parse_equatorial

    def strict(texts, errors="raise"):
        if not all(isinstance(t, str) for t in texts):
            raise TypeError("texts must be str")
        return parse(texts, errors=errors)

    monkeypatch.setattr(astrokit, "parse_equatorial", strict)
    got = akd.read_catalog(str(d / "part*.csv"), "pos").compute(scheduler="sync")
    ra, dec = serial_radec(table["pos"].tolist())
    np.testing.assert_array_equal(got["ra"].to_numpy(), ra)
    np.testing.assert_array_equal(got["dec"].to_numpy(), dec)


def test_read_catalog_unknown_column(catalog):
    d, _ = catalog
    with pytest.raises(KeyError, match="position"):
        akd.read_catalog(str(d / "part*.csv"), "position")


# ---------------------------------------------------------------- images


def pgm_bytes(a, maxval):
    head = b"P5\n%d %d\n%d\n" % (a.shape[1], a.shape[0], maxval)
    return head + a.astype(">u2" if maxval > 255 else "u1").tobytes()


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """Inputs of every kind the converter meets, good and bad."""
    d = tmp_path_factory.mktemp("images")
    rng = np.random.default_rng(7)
    u16 = rng.integers(0, 65536, (40, 56)).astype(np.uint16)
    fits.PrimaryHDU(u16).writeto(d / "u16.fits")
    fits.PrimaryHDU(rng.integers(0, 256, (30, 20)).astype(np.uint8)).writeto(d / "u8.fits")
    fits.PrimaryHDU(rng.random((16, 24)).astype(np.float32)).writeto(d / "float.fits")
    fits.PrimaryHDU(rng.integers(0, 1000, (3, 8, 9)).astype(np.int16)).writeto(d / "cube.fits")
    (d / "grey8.pgm").write_bytes(pgm_bytes(rng.integers(0, 256, (33, 17)), 255))
    (d / "grey16.pgm").write_bytes(pgm_bytes(rng.integers(0, 4096, (21, 38)), 4095))
    rgb = rng.integers(0, 256, (12, 10, 3)).astype(np.uint8)
    (d / "colour.ppm").write_bytes(b"P6\n10 12\n255\n" + rgb.tobytes())
    (d / "short.pgm").write_bytes(pgm_bytes(rng.integers(0, 256, (33, 17)), 255)[:-100])
    (d / "notes.txt").write_text("not an image\n")
    (d / "empty.fits").write_bytes(b"")
    names = ["u16.fits", "grey8.pgm", "missing.fits", "float.fits", "u8.fits", "short.pgm",
             "cube.fits", "notes.txt", "grey16.pgm", "colour.ppm", "empty.fits"]
    return [str(d / n) for n in names]


def serial_convert(src, dst, to, **options):
    """The same conversion in this process: None, or the exception it raised."""
    try:
        data = astrokit.read_fits(src) if astrokit.image_kind(src) == "fits" else astrokit.read_pnm(src)
        if to == "fits":
            astrokit.write_fits(dst, data)
        elif to == "pgm":
            astrokit.write_pgm(dst, data)
        else:
            if data.dtype == np.uint16:
                options.setdefault("bits", 12)
            astrokit.write_eps(dst, data, **options)
    except (OSError, ValueError, TypeError) as exc:
        return exc
    return None


# Which inputs each target refuses (beyond the unreadable ones).
REFUSED = {
    "fits": set(),
    "pgm": {"float.fits", "cube.fits"},
    "eps": {"float.fits", "cube.fits"},
}
UNREADABLE = {"missing.fits", "short.pgm", "notes.txt", "empty.fits"}


@pytest.mark.parametrize(
    "to, options",
    [("fits", {}), ("pgm", {}), ("eps", {}), ("eps", {"bits": 8}), ("eps", {"box": (200, 150)})],
)
def test_convert_images_equals_serial(client, images, tmp_path, to, options):
    results = akd.convert_images(images, tmp_path / "out", to, client=client, **options)
    assert [r[0] for r in results] == images  # one per input, in order
    for src, dst, error in results:
        name = os.path.basename(src)
        ref = str(tmp_path / ("serial." + to))
        expected_error = serial_convert(src, ref, to, **options)
        if name in UNREADABLE or name in REFUSED[to]:
            assert expected_error is not None, name
        if expected_error is not None:
            assert dst is None and error, name
            assert not os.path.exists(akd.output_path(src, tmp_path / "out", to))
        else:
            assert error is None, (name, error)
            assert dst == os.path.join(str(tmp_path / "out"), name.rsplit(".", 1)[0] + "." + to)
            with open(dst, "rb") as f, open(ref, "rb") as g:
                assert f.read() == g.read(), name
    # Nothing but the outputs: no temporary files left behind.
    done = sorted(os.path.basename(r[1]) for r in results if r[1])
    assert sorted(os.listdir(tmp_path / "out")) == done


def test_convert_images_messages(client, images, tmp_path):
    results = dict((os.path.basename(r[0]), r[2]) for r in akd.convert_images(images, tmp_path, "pgm", client=client))
    assert all(m and "None" not in m for m in results.values() if m), results
    assert "No such file" in results["missing.fits"]
    assert results["notes.txt"] == "not a FITS or PNM image (kind 'other')"
    expected = serial_convert(images[3], str(tmp_path / "x.pgm"), "pgm")
    assert results["float.fits"] == str(expected)


def test_failed_conversion_keeps_an_existing_output(client, images, tmp_path):
    old = tmp_path / "float.pgm"
    old.write_bytes(b"an earlier output")
    [(_, dst, error)] = akd.convert_images([images[3]], tmp_path, "pgm", client=client)
    assert dst is None and error
    assert old.read_bytes() == b"an earlier output"


def test_convert_images_paths(client, images, tmp_path, monkeypatch):
    # Relative paths are this process's, not the workers' working directory;
    # the output directory is made; a second input with the same output
    # name fails instead of overwriting the first one's output.
    src = tmp_path / "in" / "u16.fits"
    other = tmp_path / "in" / "again" / "u16.pgm"
    other.parent.mkdir(parents=True)
    src.write_bytes(open(images[0], "rb").read())
    other.write_bytes(open(images[1], "rb").read())
    monkeypatch.chdir(tmp_path)
    results = akd.convert_images(["in/u16.fits", "in/again/u16.pgm"], "out/fits", "fits", client=client)
    assert results[0] == ("in/u16.fits", "out/fits/u16.fits", None)
    assert results[1][:2] == ("in/again/u16.pgm", None)
    assert results[1][2] == "out/fits/u16.fits: already the output of in/u16.fits"
    np.testing.assert_array_equal(astrokit.read_fits("out/fits/u16.fits"), astrokit.read_fits(images[0]))


@pytest.mark.parametrize("as_bytes", ["input", "out_dir", "both"])
def test_convert_images_takes_bytes_paths(client, images, tmp_path, as_bytes):
    src, out = images[0], os.fspath(tmp_path / "out")
    if as_bytes != "out_dir":
        src = os.fsencode(src)
    if as_bytes != "input":
        out = os.fsencode(out)
    [(got_src, dst, error)] = akd.convert_images([src], out, "pgm", client=client)
    assert (got_src, dst, error) == (src, os.path.join(os.fsdecode(out), "u16.pgm"), None)
    assert os.listdir(tmp_path / "out") == ["u16.pgm"]


def test_convert_images_of_the_longest_names(client, images, tmp_path):
    # An output name of 255 bytes, the file system's limit: the hidden name
    # it is written under first must stay within it too.
    src = tmp_path / ("x" * 251 + ".fit")
    src.write_bytes(open(images[0], "rb").read())
    [(_, dst, error)] = akd.convert_images([src], tmp_path / "out", "pgm", client=client)
    assert error is None and os.listdir(tmp_path / "out") == ["x" * 251 + ".pgm"]


def test_cancelled_tasks_are_run_again(client, images, tmp_path):
    # A client's tasks are all cancelled when the scheduler restarts: each
    # image of a cancelled task gets a task of its own, and the job's result
    # has one entry per input as ever.
    paths = [images[0], images[1]]
    job = akd.submit_images(client, paths, tmp_path / "out", "pgm")
    client.cancel(job.futures[-1:])
    assert [(r[0], r[2]) for r in job.results()] == [(images[0], None), (images[1], None)]


def test_local_cluster_takes_other_arguments():
    with akd.local_cluster(1, processes=False) as cluster:
        assert len(cluster.workers) == 1


def test_convert_images_refuses_bad_arguments_at_once(tmp_path):
    with pytest.raises(ValueError, match="png"):
        akd.convert_images([], tmp_path, "png")
    with pytest.raises(TypeError, match="bits"):
        akd.convert_images([], tmp_path, "pgm", bits=8)


@pytest.mark.parametrize("allowed_failures", [3, 0])
def test_killed_worker_does_not_change_the_result(tmp_path, allowed_failures):
    # Dask reruns the tasks of a lost worker elsewhere; with no failures
    # allowed it gives them up instead, and each of their images is then
    # converted by a task of its own.
    rng = np.random.default_rng(3)
    paths = []
    frames = [rng.integers(0, 65536, (1024, 1024)).astype(np.uint16) for _ in range(3)]
    for i in range(60):
        p = tmp_path / f"frame{i:03}.fits"
        astrokit.write_fits(str(p), frames[i % 3])
        paths.append(str(p))
    out = tmp_path / "out"
    config = {"distributed.scheduler.allowed-failures": allowed_failures}
    with dask.config.set(config), akd.local_cluster(2) as cluster, distributed.Client(cluster) as c:
        pids = c.run(os.getpid)
        job = akd.submit_images(c, paths, out, "eps")
        # Once the job is under way, kill a worker that holds tasks.
        next(distributed.as_completed(job.futures))
        busy = {w: len(keys) for w, keys in c.processing().items() if keys}
        assert busy, "the job ended before a worker could be killed"
        victim = max(busy, key=busy.get)
        os.kill(pids[victim], signal.SIGKILL)
        distributed.wait(job.futures)
        gave_up = [f.status == "error" for f in job.futures]
        assert any(gave_up) == (allowed_failures == 0)
        results = job.results()
        assert pids[victim] not in c.run(os.getpid).values()
    assert [r[0] for r in results] == paths
    assert all(error is None for _, _, error in results), results
    ref = str(tmp_path / "ref.eps")
    for src, dst, _ in results:
        assert serial_convert(src, ref, "eps") is None
        with open(dst, "rb") as f, open(ref, "rb") as g:
            assert f.read() == g.read(), src
    assert sorted(os.listdir(out)) == sorted(os.path.basename(r[1]) for r in results)


# ---------------------------------------------------------------- command line


def run_cli(*args, cwd):
    return subprocess.run(
        [sys.executable, "-m", "astrokit.dask", *args],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )


def test_cli_help(tmp_path):
    run = run_cli("--help", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    for word in ("catalog", "images", "--scheduler ADDRESS", "--workers"):
        assert word in run.stdout
    for job in ("catalog", "images"):
        run = run_cli(job, "--help", cwd=tmp_path)
        assert run.returncode == 0 and "usage: python3 -m astrokit.dask " + job in run.stdout


def test_cli_images_on_a_running_scheduler(client, images, tmp_path):
    run = run_cli("--scheduler", client.scheduler.address, "images", "--to", "eps", "--bits", "8",
                  "out", images[0], images[2], images[1], cwd=tmp_path)
    assert run.returncode == 1
    assert run.stdout == "2 of 3 images converted to out\n"
    assert run.stderr.startswith(images[2] + ": ")
    assert sorted(os.listdir(tmp_path / "out")) == ["grey8.eps", "u16.eps"]
    assert serial_convert(images[0], str(tmp_path / "ref.eps"), "eps", bits=8) is None
    assert (tmp_path / "out" / "u16.eps").read_bytes() == (tmp_path / "ref.eps").read_bytes()


def test_cli_images_eps_box(client, images, tmp_path):
    # --box gives write_eps its box, for 8- and 16-bit data alike.
    run = run_cli("--scheduler", client.scheduler.address, "images", "--to", "eps", "--box",
                  "200", "150", "out", images[0], images[1], cwd=tmp_path)
    assert (run.returncode, run.stderr) == (0, "")
    for src, name in ((images[0], "u16.eps"), (images[1], "grey8.eps")):
        assert serial_convert(src, str(tmp_path / "ref.eps"), "eps", box=(200, 150)) is None
        assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "ref.eps").read_bytes()


def test_cli_prints_names_that_are_not_utf8_as_they_are(client, images, tmp_path):
    # Even where standard output is strict UTF-8: the job succeeded, and the
    # name comes back as its bytes.
    env = {**os.environ, "PYTHONIOENCODING": "utf-8:strict"}
    run = subprocess.run([sys.executable, "-m", "astrokit.dask", "--scheduler",
                          client.scheduler.address, "images", "--to", "pgm", b"out\xe9", images[0]],
                         cwd=tmp_path, capture_output=True, timeout=120, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout == b"1 of 1 images converted to out\xe9\n"
    assert os.listdir(os.path.join(os.fsencode(tmp_path), b"out\xe9")) == [b"u16.pgm"]


@pytest.mark.parametrize("workers", ["0", "-1"])
def test_cli_refuses_a_cluster_without_workers(tmp_path, workers):
    run = run_cli("--workers", workers, "images", "--to", "pgm", "out", "a.fits", cwd=tmp_path)
    assert run.returncode == 2 and "--workers: must be 1 or more" in run.stderr


def test_cli_catalog_on_a_local_cluster(catalog, tmp_path):
    d, table = catalog
    run = run_cli("--workers", "2", "catalog", "--column", "pos", "radec.csv", str(d / "part*.csv"), cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    ra, _ = serial_radec(table["pos"].tolist())
    assert run.stdout == f"{len(table)} rows, {int(np.isnan(ra).sum())} texts rejected, written to radec.csv\n"
    got = pd.read_csv(tmp_path / "radec.csv", float_precision="round_trip")
    assert list(got.columns) == ["id", "pos", "mag", "ra", "dec"]
    assert got["id"].tolist() == table["id"].tolist()
    np.testing.assert_array_equal(got["ra"].to_numpy(), ra)  # written to full precision


def test_cli_error_is_a_message(client, catalog, tmp_path):
    d, _ = catalog
    run = run_cli("--scheduler", client.scheduler.address, "catalog", "--column", "position",
                  "radec.csv", str(d / "part*.csv"), cwd=tmp_path)
    assert run.returncode == 1
    # The first line: closing the client may add Dask's own lines when the
    # machine is busy ("Future exception was never retrieved").
    assert run.stderr.splitlines()[0] == f"python3 -m astrokit.dask: no column 'position' in ['{d}/part*.csv']"
    assert not (tmp_path / "radec.csv").exists()


def test_convert_images_uses_the_active_client(client, images, tmp_path):
    # The module's client is the process's default: no cluster of its own,
    # and an error inside the block passes through unchanged.
    assert distributed.default_client() is client
    assert akd.convert_images(images[:1], tmp_path, "pgm")[0][2] is None
    with pytest.raises(ValueError, match="inside"):
        with akd.connect() as c:
            assert c is client
            raise ValueError("inside")
