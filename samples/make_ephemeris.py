#!/usr/bin/env python3
"""Writes samples/ephemeris.txt: a daily geocentric ephemeris of an invented
main-belt asteroid from 1982 Jan 1 to 1997 Dec 31, laid out like the observer
tables of an online ephemeris service.

Columns: date and time (UT), right ascension and declination (hours and
degrees, sexagesimal), apparent magnitude ("n.a." close to the Sun), the
3-sigma uncertainties in right ascension and declination (arcseconds), then
distance (au), range rate (km/s), solar elongation with leading/trailing
flag, and phase angle (degrees). The positions come from two-body orbits of
the Earth and the asteroid (no perturbations, no light time, no
aberration); good enough to look and move like a real object.

Standard library only, deterministic. Usage: samples/make_ephemeris.py
"""
import datetime
import math
import os

MJD0 = datetime.date(1858, 11, 17)
J2000 = 51544.5  # MJD of the element epoch
OBLIQUITY = math.radians(23.4392911)
AU_KM = 149597870.7

# (a au, e, i deg, node deg, peri deg, mean anomaly at J2000 deg)
EARTH = (1.00000261, 0.01671123, 0.0, 0.0, 102.93768193, 100.46457166 - 102.93768193)
ASTEROID = (2.7664, 0.0779, 10.61, 80.33, 73.51, 77.37)
H, G = 7.42, 0.15  # absolute magnitude and slope
FIRST = datetime.date(1982, 1, 1)
LAST = datetime.date(1997, 12, 31)


def position(elements, mjd):
    """Heliocentric ecliptic position (au) on two-body elements."""
    a, e, inc, node, peri, m0 = elements
    n = 0.9856076686 / a ** 1.5  # degrees per day
    m = math.radians((m0 + n * (mjd - J2000)) % 360.0)
    ecc = m
    for _ in range(30):  # Kepler's equation by Newton's method
        ecc -= (ecc - e * math.sin(ecc) - m) / (1.0 - e * math.cos(ecc))
    x = a * (math.cos(ecc) - e)
    y = a * math.sqrt(1.0 - e * e) * math.sin(ecc)
    inc, node, peri = math.radians(inc), math.radians(node), math.radians(peri)
    cw, sw, cn, sn, ci, si = (math.cos(peri), math.sin(peri), math.cos(node),
                              math.sin(node), math.cos(inc), math.sin(inc))
    return ((cw * cn - sw * sn * ci) * x + (-sw * cn - cw * sn * ci) * y,
            (cw * sn + sw * cn * ci) * x + (-sw * sn + cw * cn * ci) * y,
            (sw * si) * x + (cw * si) * y)


def sub(a, b):
    return tuple(p - q for p, q in zip(a, b))


def norm(v):
    return math.sqrt(sum(c * c for c in v))


def angle(a, b):
    c = sum(p * q for p, q in zip(a, b)) / (norm(a) * norm(b))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def sexagesimal_ra(hours):
    cs = round(hours * 360000.0) % (24 * 360000)  # hundredths of a second
    return "%02d %02d %05.2f" % (cs // 360000, cs // 6000 % 60, cs % 6000 / 100.0)


def sexagesimal_dec(degrees):
    ds = round(abs(degrees) * 36000.0)  # tenths of an arcsecond
    sign = "-" if degrees < 0 and ds else "+"
    return "%s%02d %02d %04.1f" % (sign, ds // 36000, ds // 600 % 60, ds % 600 / 10.0)


def magnitude(r, delta, phase):
    tan_half = math.tan(math.radians(phase) / 2.0)
    phi1 = math.exp(-3.33 * tan_half ** 0.63)
    phi2 = math.exp(-1.87 * tan_half ** 1.22)
    return H + 5.0 * math.log10(r * delta) - 2.5 * math.log10((1 - G) * phi1 + G * phi2)


def line(mjd):
    earth, ast = position(EARTH, mjd), position(ASTEROID, mjd)
    geo = sub(ast, earth)
    x, y, z = geo
    # Ecliptic to equatorial.
    ye = y * math.cos(OBLIQUITY) - z * math.sin(OBLIQUITY)
    ze = y * math.sin(OBLIQUITY) + z * math.cos(OBLIQUITY)
    ra = math.degrees(math.atan2(ye, x)) % 360.0 / 15.0
    dec = math.degrees(math.atan2(ze, math.hypot(x, ye)))
    delta, r = norm(geo), norm(ast)
    later = norm(sub(position(ASTEROID, mjd + 0.01), position(EARTH, mjd + 0.01)))
    deldot = (later - delta) * AU_KM / 864.0
    elong = angle(geo, tuple(-c for c in earth))
    # The object trails the Sun when it lies east of it in ecliptic longitude.
    lead = "/T" if (earth[0] * geo[1] - earth[1] * geo[0]) > 0 else "/L"
    phase = angle(tuple(-c for c in ast), tuple(-c for c in geo))
    mag = "  n.a." if elong < 25.0 else "%6.2f" % magnitude(r, delta, phase)
    # Uncertainties grow away from the well-observed years around 1990.
    years = abs(mjd - 47892.0) / 365.25
    sig_ra = (0.08 + 0.011 * years * years) / delta
    sig_dec = (0.05 + 0.007 * years * years) / delta
    date = MJD0 + datetime.timedelta(days=mjd)
    return " %s 00:00     %s %s %s %10.3f %10.3f %13.10f %11.6f %9.4f %s %8.4f\n" % (
        date.strftime("%Y-%b-%d"), sexagesimal_ra(ra), sexagesimal_dec(dec), mag,
        sig_ra, sig_dec, delta, deldot, elong, lead, phase)


HEADER = """\
*******************************************************************************
 Target body name: 5321 Sampleton (1985 SA)
 Center body name: Earth (399)
 Center-site name: GEOCENTRIC
*******************************************************************************
 Start time      : A.D. 1982-Jan-01 00:00:00.0000 UT
 Stop  time      : A.D. 1997-Dec-31 00:00:00.0000 UT
 Step-size       : 1440 minutes
*******************************************************************************
 Target primary  : Sun
 Reference frame : ICRF
 Elements        : two-body, epoch J2000.0; a=2.7664 au, e=0.0779, i=10.61 deg
 H = 7.42, G = 0.15 (apparent magnitude n.a. within 25 deg of the Sun)
 RA_3sigma, DEC_3sigma: 3-sigma position uncertainty, arcseconds
*******************************************************************************
 Date__(UT)__HR:MN     R.A._(ICRF)_DEC  APmag  RA_3sigma DEC_3sigma         delta     deldot    S-O-T /r    S-T-O
***********************************************************************************************************************
$$SOE
"""

FOOTER = """\
$$EOE
***********************************************************************************************************************
 Column meaning: date and time of the position (UT); astrometric right
 ascension (h m s) and declination (d ' "); apparent visual magnitude;
 3-sigma uncertainties; observer range (au) and range rate (km/s); solar
 elongation with /T trailing or /L leading the Sun; phase angle (deg).
***********************************************************************************************************************
"""


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ephemeris.txt")
    first, last = (FIRST - MJD0).days, (LAST - MJD0).days
    with open(out, "w", newline="\n") as f:
        f.write(HEADER)
        for mjd in range(first, last + 1):
            f.write(line(float(mjd)))
        f.write(FOOTER)


if __name__ == "__main__":
    main()
