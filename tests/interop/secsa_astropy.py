"""secsa_str and secsa_trunc_str against astropy's sexagesimal formatting, on
random positions from a fixed seed. Positions whose scaled value lies within
1e-6 of a rounding boundary (half a unit) are skipped: there the two sides may
round differently and neither is wrong.

astropy has no tenth-of-a-minute form, so the short right ascension is
astropy's hour-angle split (hms) rounded to tenths of a minute here.

astropy 5.2 carries a seconds field into the minutes from 60 - 10**-precision
on, not from 60 - 0.5 * 10**-precision (59.9166" prints as 00.0 with the minute
raised). In that band the full form is checked against ERFA's a2tf/a2af
(pyerfa, which astropy itself depends on) instead, and the cases are counted.
Usage: secsa_astropy.py FORMATTER, FORMATTER reading "ra dec" lines and
printing "full|short" for each."""
import math
import subprocess
import sys

import erfa
import numpy as np
from astropy import units as u
from astropy.coordinates import Angle

COUNT = 4000
SEED = 20240611
# Units per radian: hundredths of a second of time, tenths of an arcsecond,
# tenths of a minute of time, arcminutes.
SCALES = (8640000 / (2 * math.pi), 6480000 / math.pi, 14400 / (2 * math.pi), 10800 / math.pi)


def near_boundary(ra, dec):
    for value in (ra * SCALES[0], dec * SCALES[1], ra * SCALES[2], dec * SCALES[3]):
        if abs(abs(value) % 1.0 - 0.5) < 1e-6:
            return True
    return False


def short_ra(angle):
    # Tenths of a minute from astropy's hours, minutes and seconds.
    h, m, s = angle.hms
    n = int(round((h * 60 + m + s / 60) * 10)) % 14400
    return f"{n // 600:02d} {n % 600 // 10:02d}.{n % 10}"


def in_astropy_carry_band(seconds, precision):
    return 60 - 10.0**-precision <= seconds < 60 - 0.5 * 10.0**-precision


def erfa_full(ra, dec):
    _, (h, m, s, f) = erfa.a2tf(2, ra)
    sign, (d, am, asec, af) = erfa.a2af(1, dec)
    return f"{h % 24:02d} {m:02d} {s:02d}.{f:02d} {sign.decode()}{d:02d} {am:02d} {asec:02d}.{af}"


def main(formatter):
    rng = np.random.default_rng(SEED)
    ra = rng.uniform(0, 2 * math.pi, COUNT)
    dec = rng.uniform(-math.pi / 2, math.pi / 2, COUNT)
    text = "".join(f"{r!r} {d!r}\n" for r, d in zip(ra.tolist(), dec.tolist()))
    out = subprocess.run([formatter], input=text, capture_output=True, text=True, check=True)
    lines = out.stdout.splitlines()
    if len(lines) != COUNT or out.stderr:
        print(f"{len(lines)} lines for {COUNT} positions, stderr {out.stderr!r}")
        return 1

    ras, decs = Angle(ra, u.rad), Angle(dec, u.rad)
    ra_full = ras.to_string(unit=u.hourangle, sep=" ", precision=2, pad=True)
    dec_full = decs.to_string(unit=u.deg, sep=" ", precision=1, pad=True, alwayssign=True)
    dec_short = decs.to_string(unit=u.deg, sep=" ", precision=0, pad=True, alwayssign=True,
                               fields=2)

    ra_seconds, dec_seconds = ras.hms[2], np.abs(decs.dms[2])
    checked = skipped = by_erfa = 0
    mismatches = []
    for i, line in enumerate(lines):
        if near_boundary(ra[i], dec[i]):
            skipped += 1
            continue
        # astropy leaves 24 h unwrapped; this code wraps it to 00.
        full_ra = "00" + ra_full[i][2:] if ra_full[i].startswith("24") else ra_full[i]
        want = f"{full_ra} {dec_full[i]}|{short_ra(ras[i])} {dec_short[i]}"
        if in_astropy_carry_band(ra_seconds[i], 2) or in_astropy_carry_band(dec_seconds[i], 1):
            want = f"{erfa_full(ra[i], dec[i])}|{short_ra(ras[i])} {dec_short[i]}"
            by_erfa += 1
        checked += 1
        if line != want:
            mismatches.append(f"ra {ra[i]!r} dec {dec[i]!r}: got {line!r} want {want!r}")
    for m in mismatches[:10]:
        print(m)
    print(f"{checked} positions checked ({by_erfa} of them against ERFA, in astropy's early "
          f"carry band), {skipped} skipped near a rounding boundary, {len(mismatches)} mismatches")
    return 1 if mismatches or skipped > COUNT // 100 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
