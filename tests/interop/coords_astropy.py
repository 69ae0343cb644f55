#!/usr/bin/env python3
"""Interop check of the coordinate and date readers against astropy and ERFA.

Writes a few thousand random valid texts in every accepted form (fixed
seed), with the values that astropy (Angle, Time) and ERFA (cal2jd, dtf2d)
give for the same fields, then runs the C++ checker on that file. The
project's code never runs inside Python.

Usage: coords_astropy.py CHECKER WORKDIR [COUNT] [SEED]
"""
import os
import random
import subprocess
import sys

import astropy.units as u
import erfa
from astropy.coordinates import Angle
from astropy.time import Time

MONTHS3 = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
# The tokeniser's own spelling of month 2.
MONTHS = ["January", "Febuary", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def seconds_text(rng):
    """Seconds below 60: two-digit integer, or a decimal with 0 to 4 places."""
    places = rng.choice([None, 0, 1, 2, 3, 4])
    if places is None:
        return "%02d" % rng.randrange(60)
    while True:
        text = "%0*.*f" % (3 + places if places else 3, places, rng.uniform(0, 60))
        if float(text) < 60:
            return text


def separators(rng):
    """Two separators between three sexagesimal fields."""
    return [rng.choice([" ", "  ", ":", "-", "/", "\t"]) for _ in range(2)]


def ra_text(rng):
    if rng.random() < 0.3:
        text = "%.*f" % (rng.randrange(0, 9), rng.uniform(0, 360))
        if "." not in text:
            text += "."
        if float(text) >= 360:
            text = "0.0"
        return text, Angle(text, unit=u.deg)
    h, m, s = "%02d" % rng.randrange(24), "%02d" % rng.randrange(60), seconds_text(rng)
    a, b = separators(rng)
    return h + a + m + b + s, ("%s:%s:%s" % (h, m, s), u.hourangle)


def dec_text(rng):
    sign = rng.choice(["+", "-"])
    if rng.random() < 0.3:
        text = "%.*f" % (rng.randrange(1, 9), rng.uniform(0, 89.9999))
        if sign == "-" or rng.random() < 0.5:
            text = sign + text
        return text, Angle(text, unit=u.deg)
    d, m, s = "%02d" % rng.randrange(90), "%02d" % rng.randrange(60), seconds_text(rng)
    a, b = separators(rng)
    return sign + d + a + m + b + s, ("%s%s:%s:%s" % (sign, d, m, s), u.deg)


def coordinate_cases(rng, count):
    texts, angles = [], []
    for _ in range(count):
        ra, ra_angle = ra_text(rng)
        dec, dec_angle = dec_text(rng)
        texts.append(ra + rng.choice([" ", "\t", "   "]) + dec)
        angles.append((ra_angle, dec_angle))

    # Sexagesimal strings are handed to astropy in bulk, per unit.
    def radians(items):
        out = [None] * len(items)
        for unit in (u.hourangle, u.deg):
            idx = [i for i, a in enumerate(items) if isinstance(a, tuple) and a[1] is unit]
            if idx:
                values = Angle([items[i][0] for i in idx], unit=unit).rad
                for i, v in zip(idx, values):
                    out[i] = float(v)
        for i, a in enumerate(items):
            if out[i] is None:
                out[i] = float(a.rad)
        return out

    ras = radians([a[0] for a in angles])
    decs = radians([a[1] for a in angles])
    return [("c", t, repr(r), repr(d)) for t, r, d in zip(texts, ras, decs)]


def month_text(rng, m):
    form = rng.randrange(5)
    if form == 0:
        return str(m)
    if form == 1:
        return "%02d" % m
    name = MONTHS3[m - 1] if form < 4 else MONTHS[m - 1]
    name = rng.choice([name, name.upper(), name.lower()])
    if form == 3:
        name += "."
    return name


def date_cases(rng, count):
    cases = []
    bare_mjd, bare_jd = [], []
    for _ in range(count):
        form = rng.randrange(8)
        if form == 0:
            text = "%.*f" % (rng.randrange(1, 7), rng.uniform(0, 99999))
            bare_mjd.append((len(cases), text))
            cases.append(["d", text, "1", None])
            continue
        if form == 1:
            text = "%.*f" % (rng.randrange(1, 7), rng.uniform(2400001, 2500000))
            bare_jd.append((len(cases), text))
            cases.append(["d", text, "1", None])
            continue
        y = rng.randrange(1858, 10000)
        m = rng.randrange(1, 13)
        leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
        d = rng.randrange(1, DAYS_IN_MONTH[m - 1] + (1 if m == 2 and leap else 0) + 1)
        sep1, sep2 = (rng.choice([" ", "-", "/", "\t"]) for _ in range(2))
        head = "%04d%s%s%s" % (y, sep1, month_text(rng, m), sep2)
        djm0, djm = erfa.cal2jd(y, m, d)
        if form == 2:
            frac = "%.*f" % (rng.randrange(1, 7), rng.random())
            if float(frac) >= 1:
                frac = "0.5"
            day = ("%d" % d if rng.random() < 0.5 else "%02d" % d) + frac[1:]
            cases.append(["d", head + day, "3", repr(float(djm) + float(frac))])
            continue
        day = "%d" % d if rng.random() < 0.5 else "%02d" % d
        hh, mm, ss = rng.randrange(24), rng.randrange(60), rng.randrange(60)
        j = lambda: rng.choice([":", "-", "/"])
        if form == 3:
            time, n, mm, ss = "%d" % hh if rng.random() < 0.5 else "%02d" % hh, 4, 0, 0
        elif form == 4:
            time, n = "%02d%s%02d" % (hh, j(), mm), 5
            ss = 0
        elif form == 5:
            time, n = "%02d%s%02d%s%02d" % (hh, j(), mm, j(), ss), 6
        elif form == 6:
            time, n = "%02d%02d" % (hh, mm), 4
            ss = 0
        else:
            time, n = "%02d%02d%02d" % (hh, mm, ss), 4
        d1, d2 = erfa.dtf2d("TT", y, m, d, hh, mm, float(ss))
        mjd = (float(d1) - 2400000.5) + float(d2)
        cases.append(["d", head + day + rng.choice([" ", "\t"]) + time, str(n), repr(mjd)])

    # Bare dates go through astropy's Time, in bulk.
    if bare_mjd:
        values = Time([float(t) for _, t in bare_mjd], format="mjd", scale="tt").mjd
        for (i, _), v in zip(bare_mjd, values):
            cases[i][3] = repr(float(v))
    if bare_jd:
        values = Time([float(t) for _, t in bare_jd], format="jd", scale="tt").mjd
        for (i, _), v in zip(bare_jd, values):
            cases[i][3] = repr(float(v))
    return [tuple(c) for c in cases]


def main():
    checker, workdir = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 20040105
    rng = random.Random(seed)
    cases = coordinate_cases(rng, count) + date_cases(rng, count)

    os.makedirs(workdir, exist_ok=True)
    path = os.path.join(workdir, "coords_cases.txt")
    with open(path, "w", encoding="ascii") as f:
        for kind, text, a, b in cases:
            assert "|" not in text and "\n" not in text
            f.write("%s|%s|%s|%s\n" % (kind, text, a, b))
    return subprocess.run([checker, path]).returncode


if __name__ == "__main__":
    sys.exit(main())
