#!/usr/bin/python3
"""Interop check of ephemeris_dump against astropy.

Writes ephemeris files in several column layouts (calendar dates with
times, Julian Dates, decimal days, bare MJDs; sexagesimal and decimal
positions; magnitudes, "n.a.", error and extra columns; header lines that
are no points), runs ephemeris_dump on each, and checks its output against
astropy's own reading of the same date and position columns: which points
fall in the index window of MJD 45231 to 50776, and their right ascension in
hours and declination in degrees to the printed precision.

Usage: ephemeris_interop.py path/to/ephemeris_dump
"""
import datetime
import math
import os
import subprocess
import sys
import tempfile

import astropy.units as u
from astropy.coordinates import Angle
from astropy.time import Time

WINDOW = (45231.0, 50776.0)


def track(i):
    """A smooth path that wraps in right ascension and crosses the equator."""
    ra = (17.3 + 0.0137 * i) % 24.0  # hours
    dec = 31.0 * math.sin(0.021 * i + 0.4) - 0.2  # degrees
    return ra, dec


def hms(hours, sep=" "):
    cs = round(hours * 360000.0) % (24 * 360000)  # hundredths of a second
    return "%02d%s%02d%s%05.2f" % (cs // 360000, sep, cs // 6000 % 60, sep, cs % 6000 / 100.0)


def dms(degrees, sep=" "):
    ds = round(abs(degrees) * 36000.0)  # tenths of an arcsecond
    sign = "-" if degrees < 0 and ds else "+"
    return "%s%02d%s%02d%s%04.1f" % (sign, ds // 36000, sep, ds // 600 % 60, sep, ds % 600 / 10.0)


def angle_hms(text):
    h, m, s = text.replace(":", " ").split()
    return Angle(f"{h}h{m}m{s}s").hour


def angle_dms(text):
    d, m, s = text.replace(":", " ").split()
    return Angle(f"{d}d{m}m{s}s").degree


MJD0 = datetime.datetime(1858, 11, 17)


# Each layout gives, for point i, the line and astropy's (mjd, ra h, dec deg).
def observer_table(i):
    """Calendar date and time, flags column, sexagesimal position, extras."""
    when = datetime.datetime(1982, 5, 1) + datetime.timedelta(days=i)
    ra, dec = track(i)
    ra_t, dec_t = hms(ra), dms(dec)
    mag = " n.a." if i % 37 == 0 else "%5.2f" % (14 + 0.01 * (i % 50))
    line = " %s *m  %s %s %s %8.3f %8.3f %14.10f %12.7f\n" % (
        when.strftime("%Y-%b-%d %H:%M"), ra_t, dec_t, mag, 0.1 + i * 1e-3, 0.2, 1.5, -3.25)
    date = datetime.datetime.strptime(when.strftime("%Y-%b-%d %H:%M"), "%Y-%b-%d %H:%M")
    return line, Time(date, scale="utc").mjd, angle_hms(ra_t), angle_dms(dec_t)


def julian_degrees(i):
    """Julian Date, decimal degrees, "n.a." magnitude and two errors."""
    jd = 2450600.5 + 0.5 * i
    ra, dec = track(i)
    ra_t, dec_t = "%.6f" % (ra * 15.0), "%.6f" % dec
    line = "%.5f  %s  %s  n.a.  0.2 0.3\n" % (jd, ra_t, dec_t)
    return line, Time(jd, format="jd").mjd, Angle(float(ra_t), u.deg).hour, float(dec_t)


def iso_compact_time(i):
    """ISO date with a compact hhmm time, colon-separated position."""
    when = datetime.datetime(1997, 9, 1, 6, 30) + datetime.timedelta(days=i)
    ra, dec = track(3 * i)
    ra_t, dec_t = hms(ra, ":"), dms(dec, ":")
    line = "%s  %s %s 14.5\n" % (when.strftime("%Y-%m-%d %H%M"), ra_t, dec_t)
    return line, Time(when, scale="utc").mjd, angle_hms(ra_t), angle_dms(dec_t)


def decimal_day(i):
    """Year, month name and decimal day; decimal RA, sexagesimal Dec."""
    q = datetime.date(1982, 8, 20) + datetime.timedelta(days=i // 4)
    frac = 0.25 * (i % 4)
    ra, dec = track(i)
    ra_t, dec_t = "%.5f" % (ra * 15.0), dms(dec)
    line = "%d %s %.2f  %s  %s\n" % (q.year, q.strftime("%b"), q.day + frac, ra_t, dec_t)
    mjd = Time(q.isoformat(), scale="utc").mjd + frac
    return line, mjd, Angle(float(ra_t), u.deg).hour, angle_dms(dec_t)


def mjd_extra_columns(i):
    """Bare MJD, words and signed numbers before RA, an integer before Dec."""
    mjd = 45180.0 + 2.0 * i
    ra, dec = track(5 * i)
    ra_t, dec_t = hms(ra), "%.4f" % dec
    line = "%.3f  OBS_%d  -12  +3.5  %s  %d  %s  12.25 x 0.5 y 0.75 tail 1.0\n" % (
        mjd, i % 3, ra_t, 7 + i % 5, dec_t)
    return line, Time(mjd, format="mjd").mjd, angle_hms(ra_t), float(dec_t)


LAYOUTS = [
    (observer_table, 200),  # crosses the window start
    (julian_degrees, 500),  # crosses the window end
    (iso_compact_time, 120),  # crosses the window end
    (decimal_day, 400),  # crosses the window start, quarter-day step
    (mjd_extra_columns, 150),
]

HEADER = ("*" * 60 + "\n Target body name: test object\n$$SOE\n")
FOOTER = "$$EOE\n" + "*" * 60 + "\n"


def check(dump, workdir, layout, count):
    rows = [layout(i) for i in range(count)]
    path = os.path.join(workdir, layout.__name__ + ".txt")
    with open(path, "w") as f:
        f.write(HEADER + "".join(r[0] for r in rows) + FOOTER)
    run = subprocess.run([dump, path], capture_output=True, text=True)
    problems = []
    if run.returncode != 0 or run.stderr:
        problems.append("status %d, stderr %r" % (run.returncode, run.stderr))

    # The window in astropy's dates: indices from the start and step alone.
    start, step = rows[0][1], rows[1][1] - rows[0][1]
    first = math.trunc((WINDOW[0] - start) / step)
    last = math.trunc((WINDOW[1] - start) / step)
    want = rows[max(first, 0):max(min(last, count), 0)]
    got = run.stdout.splitlines()
    if not want:
        problems.append("layout selects no point")
    if len(got) != len(want):
        problems.append("%d lines, want %d" % (len(got), len(want)))
    for text, (line, _, ra, dec) in zip(got, want):
        h, d = (float(x) for x in text.split())
        if abs(h - ra) > 0.5e-7 + 1e-10 or abs(d - dec) > 0.5e-6 + 1e-10:
            problems.append("%r gives %r, astropy %.9f %.8f" % (line.strip(), text, ra, dec))
            if len(problems) > 5:
                break
    return len(want), problems


def main():
    dump = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="ephemeris_interop.") as workdir:
        for layout, count in LAYOUTS:
            n, problems = check(dump, workdir, layout, count)
            print("%-18s %4d points checked%s" % (layout.__name__, n, "" if not problems else
                                                   ": FAILED"))
            for p in problems:
                print("    " + p)
            failed += bool(problems)
    print("%d passed, %d failed" % (len(LAYOUTS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
