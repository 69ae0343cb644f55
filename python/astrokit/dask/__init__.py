"""astrokit on a Dask cluster: coordinate catalogs and image batches.

Two jobs that outgrow one machine, run on Dask (Debian's ``python3-dask`` and
``python3-distributed``):

- :func:`read_catalog` turns CSV files of coordinate texts into a lazy dask
  DataFrame with float64 ``ra`` and ``dec`` (radians) added, parsed partition
  by partition by the vectorised :func:`astrokit.parse_equatorial`;
- :func:`convert_images` converts a batch of FITS or PNM images to FITS, PGM
  or EPS, a few images per task, and reports every input's outcome.

Both run on whatever cluster the caller names: a ``distributed.Client``, the
address of a running scheduler (``tcp://host:8786``), or by default the
client already active in the process, else a local cluster of worker
processes on this machine's cores. Workers import the
compiled functions from the installed ``astrokit`` package, so every worker
machine needs the module installed, and for images the input and output
paths must name the same files on every worker (a shared file system).

``python3 -m astrokit.dask --help`` describes the command-line form.
"""

from __future__ import annotations

import contextlib
import os
import uuid
from typing import Any, Iterable, Iterator, Union, overload

import numpy as np
import pandas as pd

import dask.dataframe as dd

__all__ = [
    "read_catalog",
    "convert_images",
    "submit_images",
    "ImageJob",
    "output_path",
    "local_cluster",
    "connect",
    "WRITER_OPTIONS",
]

#: The output kinds of :func:`convert_images` and the writer options each takes.
WRITER_OPTIONS = {"fits": (), "pgm": (), "eps": ("bits", "box")}

# Temporary outputs are named ".<final name>.<job>.<unique>.tmp" inside the
# output directory; the job part lets the caller sweep up what a killed
# worker left behind.
_TMP_SUFFIX = ".tmp"


# ---------------------------------------------------------------- clusters


def local_cluster(n_workers: int | None = None, **kwargs: Any):
    """Start a local Dask cluster of worker processes, one thread each.

    Given:  n_workers  worker processes; by default one per core this process
                       may run on
            kwargs     further ``distributed.LocalCluster`` arguments
    Result: the ``LocalCluster``; close it (or use it in a ``with``) when done.
    Dask's web server (status, and the dashboard if ``bokeh`` is installed)
    listens on a free port unless ``dashboard_address`` is given. The worker
    processes start by importing the main script: a script starts the
    cluster under ``if __name__ == "__main__":``.
    """
    from distributed import LocalCluster

    if n_workers is None:
        n_workers = _cores()
    kwargs.setdefault("threads_per_worker", 1)
    # Dask's web server on a free port, not the fixed 8787 that a second
    # cluster on the same machine would find taken.
    kwargs.setdefault("dashboard_address", ":0")
    kwargs.setdefault("processes", True)
    return LocalCluster(n_workers=n_workers, **kwargs)


@contextlib.contextmanager
def connect(client: Any = None, n_workers: int | None = None) -> Iterator[Any]:
    """Yield a ``distributed.Client`` for ``client`` and close what it opened.

    ``client`` may be a ``Client`` (used as it is and left open), a scheduler
    address (a client is opened for the block), or None: the client already
    active in this process if there is one, otherwise a local cluster of
    worker processes (:func:`local_cluster`, ``n_workers`` of them) that lives
    for the block.
    """
    from distributed import Client, default_client

    if client is not None and not isinstance(client, str):
        yield client
        return
    if client is None:
        try:
            active = default_client()
        except ValueError:  # no client active in this process
            active = None
        if active is not None:
            yield active
            return
        with local_cluster(n_workers) as cluster, Client(cluster) as c:
            yield c
        return
    with Client(client) as c:
        yield c


def _cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # platforms without affinity masks
        return os.cpu_count() or 1


# ---------------------------------------------------------------- catalogs


def read_catalog(urlpath: Any, column: Any, **read_csv_kwargs: Any) -> dd.DataFrame:
    """A lazy dask DataFrame of CSV file(s) with ``ra`` and ``dec`` added.

    Given:  urlpath          a path, glob pattern or list of them, as
                             ``dask.dataframe.read_csv`` takes
            column           the column that holds the coordinate texts
            read_csv_kwargs  passed to ``dask.dataframe.read_csv``
    Result: the DataFrame with two float64 columns appended (replaced if the
            files already have them): ``ra`` and ``dec`` in radians, exactly as
            :func:`astrokit.parse_equatorial` gives them, and NaN where the
            text is rejected or missing.

    Nothing is parsed until the DataFrame is computed or written (``Dask``
    reads the start of the first file now to learn the columns). The text
    column is read as text whatever its first rows look like, unless
    ``dtype`` names its type. Computing runs on the scheduler in use: a
    ``distributed.Client`` if one is active, otherwise Dask's default.
    """
    dtype = read_csv_kwargs.get("dtype")
    if dtype is None:
        read_csv_kwargs["dtype"] = {column: object}
    elif isinstance(dtype, dict) and column not in dtype:
        read_csv_kwargs["dtype"] = {**dtype, column: object}
    frame = dd.read_csv(urlpath, **read_csv_kwargs)
    if column not in frame.columns:
        raise KeyError(f"no column {column!r} in {urlpath!r}")
    meta = frame._meta.copy()
    meta["ra"] = np.array([], dtype=np.float64)
    meta["dec"] = np.array([], dtype=np.float64)
    return frame.map_partitions(_add_radec, column, meta=meta)


def _add_radec(part: pd.DataFrame, column: Any) -> pd.DataFrame:
    """One partition with ``ra`` and ``dec`` parsed from ``column``."""
    ra, dec = _parse_texts(part[column])
    part = part.copy(deep=False)
    part["ra"] = ra
    part["dec"] = dec
    return part


def _parse_texts(texts: pd.Series) -> tuple[np.ndarray[Any, Any], np.ndarray[Any, Any]]:
    """Parse a column of texts; missing values and non-texts give NaN."""
    from .. import parse_equatorial  # through the package, in the worker

    if texts.dtype.kind in "biufcmM":  # numbers or dates: no texts at all
        nan = np.full(len(texts), np.nan)
        return nan, nan.copy()
    values: np.ndarray[Any, Any] = texts.to_numpy(dtype=object)  # no copy for a column of texts
    try:
        # Missing values are NaN (or None) in the column; the parser rejects
        # them like any other non-text, which saves a copy of the column.
        return parse_equatorial(values, errors="coerce")
    except TypeError:
        pass
    # A parser that takes only str and bytes: empty texts in place of
    # everything else, all of which are rejected.
    values = texts.to_numpy(dtype=object, na_value="")  # an ndarray, as above
    usable = np.fromiter((isinstance(v, (str, bytes)) for v in values), bool, len(values))
    if not usable.all():
        values = np.where(usable, values, "")
    return parse_equatorial(values, errors="coerce")


# ---------------------------------------------------------------- images


def output_path(path: Any, out_dir: Any, to: str) -> str:
    """``out_dir/<name of path without its last suffix>.<to>``, a str (a
    bytes name as ``os.fsdecode`` gives it)."""
    stem = os.path.splitext(os.path.basename(os.fsdecode(path)))[0]
    return os.path.join(os.fsdecode(out_dir), f"{stem}.{to}")


# Each result's input is os.fspath of the input: a str for str and PathLike[str]
# inputs, bytes for bytes and PathLike[bytes] ones.
_Result = tuple[str, Union[str, None], Union[str, None]]
_BytesResult = tuple[bytes, Union[str, None], Union[str, None]]
_AnyResult = tuple[Union[str, bytes], Union[str, None], Union[str, None]]


@overload
def convert_images(
    paths: Iterable[str | os.PathLike[str]], out_dir: Any, to: str, client: Any = None, **options: Any
) -> list[_Result]: ...
@overload
def convert_images(
    paths: Iterable[bytes | os.PathLike[bytes]], out_dir: Any, to: str, client: Any = None, **options: Any
) -> list[_BytesResult]: ...
def convert_images(
    paths: Iterable[Any], out_dir: Any, to: str, client: Any = None, **options: Any
) -> list[Any]:
    """Convert images to FITS, PGM or EPS on a Dask cluster.

    Given:  paths    input files; each one's kind is found from its bytes
                     (:func:`astrokit.image_kind`): FITS is read with
                     ``read_fits``, PGM/PPM with ``read_pnm``
            out_dir  output directory (made if missing), seen by every worker
            to       ``"fits"``, ``"pgm"`` or ``"eps"``
            client   a ``distributed.Client``, a scheduler address, or None
                     for the active client or else a local cluster of worker
                     processes (see :func:`connect`)
            options  for the writer: ``bits`` and ``box`` for EPS; 16-bit
                     data becomes 12-bit EPS unless ``bits=8``
    Result: one ``(input, output, None)`` or ``(input, None, message)`` per
            input, in input order; ``input`` as ``os.fspath`` gives it (str,
            or bytes for a bytes name), ``output`` (a str) is
            ``out_dir/<input name without its last suffix>.<to>``.

    A file that cannot be read, is not a FITS or PNM image, or holds data the
    writer does not take (floating-point FITS for PGM, a 3-D cube for EPS)
    fails alone with the library's message; the others go on. Each output is
    written to a temporary name in ``out_dir`` and renamed when complete, so
    it appears whole or not at all; a failed or interrupted conversion leaves
    no output (and the temporary files of workers lost during the job are
    removed at the end when ``out_dir`` is visible here). When two inputs
    would give the same output name, the first is converted and the later
    ones fail. Raises ValueError for an unknown ``to`` and TypeError for an
    option the writer does not take, before any work starts.
    """
    _check_writer(to, options)
    with connect(client) as c:
        job = submit_images(c, paths, out_dir, to, **options)
        return job.results()


class ImageJob:
    """Conversions submitted to a cluster (see :func:`submit_images`)."""

    def __init__(self, client, inputs, outputs, batches, futures, refused, out_dir, token, to, options):
        self.inputs = inputs
        self.outputs = outputs
        #: One future per task; a task converts one or a few images.
        self.futures = futures
        self._client = client
        self._batches = batches
        self._refused = refused
        self._out_dir = out_dir
        self._token = token
        self._to = to
        self._options = options

    def results(self) -> list[_AnyResult]:
        """Wait for every task; one (input, output|None, error|None) each."""
        errors: dict[int, str | None] = dict(self._refused)
        _settle(self.futures)
        retry: list[list[tuple[int, str, str]]] = []
        for batch, future in zip(self._batches, self.futures):
            if future.status == "finished":
                errors.update(zip((b[0] for b in batch), future.result()))
            elif len(batch) > 1 or future.status == "cancelled":
                # The task itself failed (its workers kept dying, or it was
                # cancelled, as all of a client's are when the scheduler
                # restarts): each of its images gets a task of its own, so
                # that only the file at fault fails.
                retry.extend([b] for b in batch)
            else:
                errors[batch[0][0]] = _message(future.exception())
        singles = self._submit(retry, "retry") if retry else []
        _settle(singles)
        for batch, future in zip(retry, singles):
            if future.status == "finished":
                errors[batch[0][0]] = future.result()[0]
            elif future.status == "cancelled":
                errors[batch[0][0]] = "the task was cancelled"
            else:
                errors[batch[0][0]] = _message(future.exception())
        for future in self.futures + singles:
            future.release()
        self._sweep()
        return [
            (src, None, errors[i]) if errors[i] is not None else (src, dst, None)
            for i, (src, dst) in enumerate(zip(self.inputs, self.outputs))
        ]

    def _submit(self, batches, label):
        return self._client.map(
            _convert_batch,
            batches,
            to=self._to,
            options=self._options,
            token=self._token,
            pure=False,
            key=[f"convert-images-{label}-{self._token}-{b[0][0]}" for b in batches],
        )

    def _sweep(self) -> None:
        """Remove temporary files that workers lost mid-write left behind."""
        marker = f".{self._token}."
        try:
            names = os.listdir(self._out_dir)
        except OSError:  # not visible from here, or never made
            return
        for name in names:
            if name.startswith(".") and marker in name and name.endswith(_TMP_SUFFIX):
                with contextlib.suppress(OSError):
                    os.unlink(os.path.join(self._out_dir, name))


# Images per task at most. A task costs the scheduler and the worker a few
# milliseconds of their own, as much as converting a 1024 x 1024 frame:
# tasks of several images keep that small, while enough tasks per worker
# thread (at least 8 where the batch allows) keep the workers evenly busy.
_BATCH_MAX = 8
_TASKS_PER_THREAD = 8


def _batch_size(client: Any, count: int) -> int:
    try:
        threads = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values())
    except Exception:  # a client that cannot say: one image per task
        return 1
    return max(1, min(_BATCH_MAX, count // (_TASKS_PER_THREAD * max(threads, 1))))


def submit_images(client: Any, paths: Iterable[Any], out_dir: Any, to: str, **options: Any) -> ImageJob:
    """Submit the conversions of :func:`convert_images` to ``client``.

    Returns at once with an :class:`ImageJob`; its ``futures`` can be watched
    (``distributed.progress``) and ``results()`` waits and gives what
    :func:`convert_images` returns.
    """
    _check_writer(to, options)
    inputs = [os.fspath(p) for p in paths]
    out_dir = os.fsdecode(out_dir)
    outputs = [output_path(p, out_dir, to) for p in inputs]
    token = uuid.uuid4().hex[:12]
    # Workers get absolute paths: a relative one would be resolved in each
    # worker's own working directory.
    abs_dir = os.path.abspath(out_dir)
    refused: dict[int, str | None] = {}
    first_of: dict[str, int] = {}
    items = []
    for i, (src, dst) in enumerate(zip(inputs, outputs)):
        key = os.path.join(abs_dir, os.path.basename(dst))
        if key in first_of:
            refused[i] = f"{dst}: already the output of {os.fsdecode(inputs[first_of[key]])}"
            continue
        first_of[key] = i
        items.append((i, os.path.abspath(src), key))
    size = _batch_size(client, len(items))
    batches = [items[k : k + size] for k in range(0, len(items), size)]
    job = ImageJob(client, inputs, outputs, batches, [], refused, out_dir, token, to, options)
    job.futures = job._submit(batches, "batch")
    return job


def _check_writer(to: str, options: dict) -> None:
    if to not in WRITER_OPTIONS:
        raise ValueError(f"to must be one of {', '.join(WRITER_OPTIONS)}, not {to!r}")
    unknown = sorted(set(options) - set(WRITER_OPTIONS[to]))
    if unknown:
        taken = ", ".join(WRITER_OPTIONS[to]) or "none"
        raise TypeError(f"option(s) {', '.join(unknown)} not taken by the {to} writer (it takes: {taken})")


def _convert_batch(batch: list, to: str, options: dict, token: str) -> list[str | None]:
    """Convert images on a worker; per image the error message or None."""
    return [_convert_one(src, dst, to, options, token) for _, src, dst in batch]


def _convert_one(src: str, dst: str, to: str, options: dict, token: str) -> str | None:
    """Convert one image on a worker; the error message, or None when done."""
    # The output is written under a hidden name of its own, then renamed: a
    # prefix of the output's name (so that the name stays within the file
    # system's limit), the job's token and a unique part.
    name = os.path.basename(dst)
    tmp = os.path.join(os.path.dirname(dst), f".{name[:64]}.{token}.{uuid.uuid4().hex}{_TMP_SUFFIX}")
    try:
        _convert(src, dst, tmp, to, options)
    except Exception as exc:  # each file's failure is its own result
        # The library's messages name the file it wrote: the output's name
        # is the one that means something to the caller.
        return _message(exc).replace(tmp, dst)
    return None


def _convert(src: str, dst: str, tmp: str, to: str, options: dict) -> None:
    from .. import image_kind, read_fits, read_pnm, write_eps, write_fits, write_pgm

    kind = image_kind(src)
    if kind == "fits":
        data = read_fits(src)
    elif kind == "pnm":
        data = read_pnm(src)
    else:
        raise ValueError(f"not a FITS or PNM image (kind {kind!r})")
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    try:
        if to == "fits":
            write_fits(tmp, data)
        elif to == "pgm":
            write_pgm(tmp, data)
        else:
            eps_options = dict(options)
            if data.dtype == np.uint16:
                eps_options.setdefault("bits", 12)
            write_eps(tmp, data, **eps_options)
        os.replace(tmp, dst)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(tmp)
        raise


def _settle(futures: list) -> None:
    """Wait until every future is done, whatever became of it."""
    from concurrent.futures import CancelledError

    from distributed import wait

    try:
        wait(futures)
    except CancelledError:  # the cancelled ones are judged one by one
        pass


def _message(exc: BaseException | None) -> str:
    if exc is None:
        return "failed"
    if isinstance(exc, OSError) and exc.strerror is None and exc.args:
        # An OSError made from a message alone, with a file name added
        # later, would print as "[Errno None] None: name": keep the message.
        text = str(exc.args[0])
    else:
        text = str(exc)
    return text if text else type(exc).__name__
