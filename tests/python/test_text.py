"""Coordinate and date texts: parse_equatorial, parse_date, sexagesimal."""
import math
import subprocess

import numpy as np
import pytest

import astrokit

GOOD_COORDS = [
    "12 34 56.7 +05 30 00",
    "150.5 -30.25",
    "05:00:00 -00:30:00",
    "150.5 +05 30 00",
    "23-59-60 +89 59 60",
    "00/00/00.000001\t-89 00 00 trailing words",
]
BAD_COORDS = [
    ("25 00 00 +05 30 00", "invalid secsagesimal RA"),
    ("12 34 61 +05 30 00", "invalid seconds in RA"),
    ("360.0 +05 30 00", "degrees >= 360 for RA"),
    ("12 34 56 05 30 00", "invalid secsagesimal DEC"),
    ("12 34 56 -90.0", "degrees out of range for DEC"),
    ("12 34 56 +05 30 61", "invalid arc-seconds in DEC"),
]


def test_equatorial_matches_the_program(program):
    """Each accepted text gives what equatorial_parse prints, to its digits."""
    exe = program("equatorial_parse")
    for text in GOOD_COORDS:
        ra, dec = astrokit.parse_equatorial(text)
        assert isinstance(ra, float) and isinstance(dec, float)
        out = subprocess.run([exe, text], capture_output=True, text=True, check=True).stdout
        assert out == "%10.7f % 10.6f\n" % (ra * 12 / math.pi, dec * 180 / math.pi), text


@pytest.mark.parametrize("text,message", BAD_COORDS)
def test_equatorial_rejects_with_the_library_message(text, message):
    with pytest.raises(ValueError) as err:
        astrokit.parse_equatorial(text)
    assert str(err.value) == message


def test_equatorial_many_texts_in_every_container():
    texts = GOOD_COORDS
    want = [astrokit.parse_equatorial(t) for t in texts]
    for given in (texts, tuple(texts), np.array(texts), np.array(texts, dtype=object),
                  np.array([t.encode() for t in texts]), [t.encode() for t in texts]):
        ra, dec = astrokit.parse_equatorial(given)
        assert ra.dtype == np.float64 and ra.shape == (len(texts),)
        assert list(zip(ra, dec)) == want


def test_equatorial_errors_raise_names_index_coerce_gives_nan():
    texts = ["150.5 -30.25", "25 00 00 +05 30 00", "150.5 -30.25"]
    with pytest.raises(ValueError, match=r"text 1 .*25 00 00.*invalid secsagesimal RA"):
        astrokit.parse_equatorial(texts)
    ra, dec = astrokit.parse_equatorial(texts + [None, ""], errors="coerce")
    assert np.isnan(ra[[1, 3, 4]]).all() and np.isnan(dec[[1, 3, 4]]).all()
    assert ra[0] == ra[2] == astrokit.parse_equatorial("150.5 -30.25")[0]
