#!/usr/bin/env python3
"""Benchmarks of the Python module against what a Python user reaches for
today, measured in the same run: astropy SkyCoord and Time for texts, pandas
(and astropy's fast ASCII reader) for ephemeris tables, astropy.io.fits for
images. Each line prints the median thread CPU times of interleaved rounds
(CPU time: the machine is shared, and wall time would count the others'
work) and the ratio last.

Usage: PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python.py [--quick]
(--quick: 10^4 texts for SkyCoord, scaled to 10^5; fewer rounds)
"""
import gc
import os
import statistics
import sys
import tempfile
import time
import warnings

import numpy as np

import astrokit

QUICK = "--quick" in sys.argv


def rounds_of(ours, theirs, rounds):
    """Median thread CPU time of each, in alternating rounds (the machine is
    shared and noisy: alternation spreads its load over both)."""
    a, b = [], []
    for _ in range(rounds):
        for fn, out in ((ours, a), (theirs, b)):
            gc.collect()
            out.append(cpu_time(fn))
    return statistics.median(a), statistics.median(b)


def cpu_time(fn):
    t = time.thread_time()
    fn()
    return time.thread_time() - t


def report(what, ours, theirs, peer, as_fast=True):
    if as_fast:
        print(f"{what:44s} astrokit {ours * 1e3:9.2f} ms  {peer} {theirs * 1e3:10.2f} ms  "
              f"{theirs / ours:8.1f}x as fast")
    else:
        print(f"{what:44s} astrokit {ours * 1e3:9.2f} ms  {peer} {theirs * 1e3:10.2f} ms  "
              f"{ours / theirs:8.2f}x the time")


def coordinate_texts(n):
    i = np.arange(n)
    return ["%02d %02d %05.2f %+03d %02d %04.1f" % (a % 24, a % 60, (a * 0.37) % 59.99,
                                                   a % 89 - 44, a % 60, (a * 0.7) % 59.9)
            for a in i]


def bench_texts():
    import astropy.units as u
    from astropy.coordinates import SkyCoord
    from astropy.time import Time

    n = 100_000
    texts = coordinate_texts(n)
    # SkyCoord takes about a millisecond a text: one round of all 10^5 texts
    # (or of 10^4, scaled, with --quick) against many rounds of ours.
    sub = texts[: 10_000] if QUICK else texts
    theirs = cpu_time(lambda: SkyCoord(sub, unit=(u.hourangle, u.deg))) * (n / len(sub))
    ours = statistics.median(cpu_time(lambda: astrokit.parse_equatorial(texts)) for _ in range(9))
    report("parse_equatorial, 10^5 texts (list)", ours, theirs,
           "SkyCoord(texts, unit=(hourangle, deg))" + (" [scaled]" if QUICK else ""))

    dates = ["%04d-%02d-%02d %02d:%02d:%02d" % (1990 + a % 30, a % 12 + 1, a % 28 + 1, a % 24,
                                                a % 60, (a * 7) % 60) for a in range(n)]
    arr = np.array(dates)
    for label, given in (("list", dates), ("numpy U array", arr)):
        ours, theirs = rounds_of(lambda: astrokit.parse_date(given),
                                 lambda: Time(given, format="iso"), 5 if QUICK else 11)
        report(f"parse_date, 10^5 ISO texts ({label})", ours, theirs, 'Time(texts, format="iso")')


def ephemeris_file(path, n):
    start = np.datetime64("1990-01-01T00:00")
    with open(path, "w") as f:
        for i in range(n):
            when = str(start + np.timedelta64(i * 10, "m")).replace("T", " ")
            ra = (i * 0.001) % 24
            dec = 30 * np.sin(i * 1e-4)
            sign = "-" if dec < 0 else "+"
            d = abs(dec)
            f.write("%s %02d %02d %05.2f %s%02d %02d %04.1f %.2f %.3f %.3f\n" % (
                when, int(ra), int(ra * 60) % 60, (ra * 3600) % 60, sign, int(d),
                int(d * 60) % 60, (d * 3600) % 60, 12 + (i % 300) / 100, 0.1 + (i % 7) / 100,
                0.2 + (i % 5) / 100))


def pandas_read(path):
    """The quickest pandas reading: the C parser on whitespace-separated
    columns, then vectorised conversion to MJD and radians."""
    import pandas as pd

    names = ["date", "time", "rh", "rm", "rs", "dd", "dm", "ds", "mag", "e1", "e2"]
    df = pd.read_csv(path, sep=" ", header=None, names=names, engine="c",
                     dtype={"date": str, "time": str, "dd": str})
    when = pd.to_datetime(df["date"] + " " + df["time"], format="%Y-%m-%d %H:%M")
    mjd = (when.values - np.datetime64("1858-11-17T00:00")) / np.timedelta64(1, "D")
    ra = np.radians((df["rh"] + df["rm"] / 60 + df["rs"] / 3600).to_numpy() * 15)
    dd = df["dd"].astype(float)
    sign = np.where(df["dd"].str.startswith("-"), -1.0, 1.0)
    dec = np.radians(sign * (dd.abs() + df["dm"] / 60 + df["ds"] / 3600).to_numpy())
    arcsec = np.pi / 648000
    return mjd, ra, dec, df["mag"].to_numpy(), df["e1"].to_numpy() * arcsec, \
        df["e2"].to_numpy() * arcsec


def astropy_read(path):
    from astropy.io import ascii
    from astropy.time import Time

    t = ascii.read(path, format="no_header", delimiter=" ", fast_reader=True,
                   names=["date", "time", "rh", "rm", "rs", "dd", "dm", "ds", "mag", "e1", "e2"])
    mjd = Time(np.char.add(np.char.add(np.asarray(t["date"]).astype(str), " "),
                           np.asarray(t["time"]).astype(str)), format="iso").mjd
    ra = np.radians((t["rh"] + t["rm"] / 60 + t["rs"] / 3600) * 15)
    return mjd, ra


def bench_ephemeris(tmp):
    path = os.path.join(tmp, "eph.txt")
    n = 200_000 if QUICK else 1_000_000
    ephemeris_file(path, n)
    eph = astrokit.read_ephemeris(path)
    mjd, ra, dec, mag, e1, e2 = pandas_read(path)
    assert len(eph) == n and np.allclose(eph.mjd, mjd, atol=1e-6) and np.allclose(eph.ra, ra)
    assert np.allclose(eph.dec, dec) and np.allclose(eph.err2, e2)
    rounds = 3 if QUICK else 5
    ours, pandas_t = rounds_of(lambda: astrokit.read_ephemeris(path), lambda: pandas_read(path),
                               rounds)
    _, astropy_t = rounds_of(lambda: None, lambda: astropy_read(path), 1 if QUICK else 3)
    quickest, who = min((pandas_t, "pandas read_csv"), (astropy_t, "astropy ascii (fast)"))
    report(f"read_ephemeris, {n:,} lines", ours, quickest, who + " + conversion")
    print(f"{'':44s} (pandas {pandas_t * 1e3:.0f} ms, astropy {astropy_t * 1e3:.0f} ms)")


def bench_fits(tmp):
    from astropy.io import fits

    side = 2048 if QUICK else 4096
    rng = np.random.default_rng(1)
    for dtype in ("int16", "uint16", "float32"):
        data = (rng.integers(0, 65535, (side, side)).astype(dtype) if dtype != "float32"
                else rng.normal(0, 1, (side, side)).astype(dtype))
        path = os.path.join(tmp, f"{dtype}.fits")
        astrokit.write_fits(path, data)

        def theirs_read():
            d = fits.getdata(path, memmap=False)
            return d.astype(d.dtype.newbyteorder("="), copy=False)

        ours, theirs = rounds_of(lambda: astrokit.read_fits(path), theirs_read, 5 if QUICK else 9)
        report(f"read_fits, {side}x{side} {dtype}", ours, theirs,
               "getdata(memmap=False)+native", as_fast=False)

        other = os.path.join(tmp, f"{dtype}-astropy.fits")
        ours, theirs = rounds_of(lambda: astrokit.write_fits(path, data),
                                 lambda: fits.PrimaryHDU(data).writeto(other, overwrite=True),
                                 5 if QUICK else 9)
        report(f"write_fits, {side}x{side} {dtype}", ours, theirs, "PrimaryHDU.writeto",
               as_fast=False)


def main():
    warnings.simplefilter("ignore")
    print(f"astrokit {astrokit.__version__}, numpy {np.__version__}; median thread CPU times of interleaved rounds")
    bench_texts()
    with tempfile.TemporaryDirectory(prefix="bench_python.") as tmp:
        bench_ephemeris(tmp)
        bench_fits(tmp)


if __name__ == "__main__":
    main()
