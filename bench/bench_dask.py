"""Scaling of astrokit.dask from one worker process to two.

Two jobs, each timed on a local cluster of 1 and of 2 worker processes (one
thread each), the runs interleaved (1, 2, 2, 1, 1, 2, ...) so that a change in
the machine's load falls on both alike, and the medians compared (and the
fastest runs, since other work on the machine only adds time):

- catalog: CSV files of coordinate texts through read_catalog, reduced to
  the sums of ra and dec (so that only a few numbers come back); the same
  per-file reading and parsing in a plain pool of 1 and 2 processes;
- images: FITS images of 16-bit data through convert_images to 12-bit EPS
  (or, with --to, FITS or PGM); the same conversions in a plain pool of 1
  and 2 processes.

The plain pools (multiprocessing, no Dask) show what the machine itself
gives a second process during the run: on a machine shared with other work
that, not Dask, bounds the ratio.

For the catalog it also gives the parse step's share of the one-worker job:
the time of the same per-partition parse run in this process, on partitions
read beforehand, over the job's time; the rest is Dask reading the CSV text
and scheduling. A job of CSV reading alone (no parse) is timed as a check.

Usage: bench_dask.py [--texts N] [--files F] [--images M] [--size S]
                     [--to eps|fits|pgm] [--rounds R] [--dir DIR]
The data are written to a fresh directory under DIR (default /dev/shm when
it exists, so that disk writes do not set the pace) and removed at the end.
"""

import argparse
import multiprocessing
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import astrokit
import astrokit.dask as akd
import dask
import dask.dataframe as dd
from distributed import Client


def write_catalog(d, texts, files, rng):
    """`files` CSV files of `texts` rows in all; a few texts are rejected."""
    h = rng.integers(0, 24, texts)
    m = rng.integers(0, 60, texts)
    s = rng.random(texts) * 60
    sign = np.where(rng.random(texts) < 0.5, "-", "+")
    dd_ = rng.integers(0, 90, texts)
    dm = rng.integers(0, 60, texts)
    ds = rng.random(texts) * 60
    pos = pd.Series(
        [f"{a:02d} {b:02d} {c:06.3f} {g}{e:02d} {f:02d} {k:05.2f}" for a, b, c, g, e, f, k in zip(h, m, s, sign, dd_, dm, ds)]
    )
    pos[rng.random(texts) < 0.01] = "24 00 00 +00 00 00"  # rejected: hours above 23
    frame = pd.DataFrame({"id": np.arange(texts), "pos": pos, "mag": np.round(rng.random(texts) * 20, 3)})
    paths = []
    for k, part in enumerate(np.array_split(frame, files)):
        p = os.path.join(d, f"catalog{k:02d}.csv")
        part.to_csv(p, index=False)
        paths.append(p)
    return paths


def write_images(d, count, size, rng):
    """`count` FITS images of `size` x `size` 16-bit samples."""
    base = [rng.integers(0, 65536, (size, size)).astype(np.uint16) for _ in range(4)]
    paths = []
    for i in range(count):
        p = os.path.join(d, f"frame{i:04d}.fits")
        astrokit.write_fits(p, np.roll(base[i % 4], i, axis=1))
        paths.append(p)
    return paths


def interleaved(jobs, workers, rounds):
    """Median wall time of each job with each number of workers, interleaved."""
    times = {(j, k): [] for j in jobs for k in workers}
    for r in range(rounds):
        order = list(workers) if r % 2 == 0 else list(workers)[::-1]
        for k in order:
            for j, job in jobs.items():
                t0 = time.perf_counter()
                job(k)
                times[(j, k)].append(time.perf_counter() - t0)
    return {key: statistics.median(v) for key, v in times.items()}, times


def read_and_parse(path):
    """One catalog file read and parsed in a plain process, without Dask."""
    part = akd._add_radec(pd.read_csv(path, dtype={"pos": object}), "pos")
    return part["ra"].sum(), part["dec"].sum()


def best(runs, job):
    """The ratio of the fastest runs: other work on the machine only adds time."""
    return min(runs[(job, 1)]) / min(runs[(job, 2)])


def spread(times):
    return f"{min(times):.3f}-{max(times):.3f} s"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--texts", type=int, default=1 << 20)
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--images", type=int, default=200)
    ap.add_argument("--size", type=int, default=1024)
    ap.add_argument("--to", choices=("eps", "fits", "pgm"), default="eps", help="output format of the image job")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = ap.parse_args()

    rng = np.random.default_rng(2026)
    top = tempfile.mkdtemp(prefix="bench_dask.", dir=args.dir)
    try:
        print(f"cores: {os.cpu_count()}, load average at start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
        csvs = write_catalog(top, args.texts, args.files, rng)
        frames = os.path.join(top, "frames")
        os.mkdir(frames)
        images = write_images(frames, args.images, args.size, rng)
        out = os.path.join(top, "out")

        def catalog(k):
            frame = akd.read_catalog(csvs, "pos")
            clients[k].compute(frame[["ra", "dec"]].sum()).result()

        def reading(k):
            # Every column read (no projection), the row counts come back.
            frame = dd.read_csv(csvs, dtype={"pos": object})
            clients[k].compute(dask.delayed(sum)([dask.delayed(len)(p) for p in frame.to_delayed()])).result()

        def catalog_pool(k):
            pools[k].map(read_and_parse, csvs, chunksize=1)

        def convert(k):
            results = akd.convert_images(images, out, args.to, client=clients[k])
            failed = [r for r in results if r[2]]
            if failed:
                sys.exit(f"conversion failed: {failed[0]}")

        def convert_pool(k):
            # The same conversions in plain worker processes, without Dask:
            # what this machine gives two processes at the moment.
            dsts = [akd.output_path(p, out, args.to) for p in images]
            n = len(images)
            errors = pools[k].starmap(akd._convert_one, zip(images, dsts, [args.to] * n, [{}] * n, ["pool"] * n), chunksize=1)
            if any(errors):
                sys.exit(f"conversion failed: {next(e for e in errors if e)}")

        # The parse step alone, in this process, on partitions read beforehand.
        parts = [pd.read_csv(p, dtype={"pos": object}) for p in csvs]
        parse_times = []
        for _ in range(args.rounds):
            t0 = time.perf_counter()
            for part in parts:
                akd._add_radec(part, "pos")
            parse_times.append(time.perf_counter() - t0)
        parse = statistics.median(parse_times)
        del parts

        clusters = {k: akd.local_cluster(k) for k in (1, 2)}
        clients = {k: Client(c) for k, c in clusters.items()}
        spawn = multiprocessing.get_context("spawn")
        pools = {k: spawn.Pool(k) for k in (1, 2)}
        try:
            jobs = {"catalog": catalog, "reading": reading, "images": convert, "pool": convert_pool,
                    "catalog pool": catalog_pool}
            interleaved(jobs, (1, 2), 1)  # warm-up: imports, first reads
            med, runs = interleaved(jobs, (1, 2), args.rounds)
        finally:
            for k in clients:
                clients[k].close()
                clusters[k].close()
                pools[k].terminate()

        n_texts = args.texts
        print(f"\ncatalog: {n_texts} texts in {args.files} CSV files, read_catalog -> sum of ra and dec")
        for k in (1, 2):
            print(f"  {k} worker{'s' if k > 1 else ' '}: {med[('catalog', k)]:7.3f} s  {n_texts / med[('catalog', k)] / 1e6:6.2f} M texts/s"
                  f"  (runs {spread(runs[('catalog', k)])})")
        print(f"  throughput, 2 workers / 1 worker: {med[('catalog', 1)] / med[('catalog', 2)]:.2f}x  (target >= 1.6x; "
              f"{best(runs, 'catalog'):.2f}x between the fastest runs)")
        print(f"  parse step (same partitions, in one process): {parse:.3f} s = "
              f"{100 * parse / med[('catalog', 1)]:.1f}% of the 1-worker job")
        print(f"  CSV reading alone, 1 worker: {med[('reading', 1)]:.3f} s "
              f"({100 * med[('reading', 1)] / med[('catalog', 1)]:.1f}% of the job); "
              f"2 workers / 1 worker: {med[('reading', 1)] / med[('reading', 2)]:.2f}x")
        print(f"  the same reading and parsing in a plain pool of processes, no Dask: 1 process "
              f"{med[('catalog pool', 1)]:.3f} s, 2 processes {med[('catalog pool', 2)]:.3f} s, "
              f"{med[('catalog pool', 1)] / med[('catalog pool', 2)]:.2f}x")

        target = {"eps": "12-bit EPS", "fits": "FITS", "pgm": "16-bit PGM"}[args.to]
        print(f"\nimages: {args.images} FITS of {args.size} x {args.size} 16-bit samples -> {target}")
        for k in (1, 2):
            print(f"  {k} worker{'s' if k > 1 else ' '}: {med[('images', k)]:7.3f} s  {args.images / med[('images', k)]:6.1f} images/s"
                  f"  (runs {spread(runs[('images', k)])})")
        print(f"  throughput, 2 workers / 1 worker: {med[('images', 1)] / med[('images', 2)]:.2f}x  (target >= 1.6x; "
              f"{best(runs, 'images'):.2f}x between the fastest runs)")
        print(f"  the same conversions in a plain pool of processes, no Dask: 1 process {med[('pool', 1)]:.3f} s, "
              f"2 processes {med[('pool', 2)]:.3f} s, {med[('pool', 1)] / med[('pool', 2)]:.2f}x "
              f"(what the machine gives a second process now)")
        print(f"\nmedians of {args.rounds} interleaved runs (the ratios of the plain pools likewise); load average at end: "
              f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
