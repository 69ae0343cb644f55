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


def test_texts_by_keyword():
    ra, dec = astrokit.parse_equatorial(texts=GOOD_COORDS, errors="coerce")
    assert list(zip(ra, dec)) == [astrokit.parse_equatorial(text=t) for t in GOOD_COORDS]
    assert astrokit.parse_date(texts=("2020 01 01.5",))[0] == astrokit.parse_date(text="2020 01 01.5")
    for parse in (astrokit.parse_equatorial, astrokit.parse_date):
        with pytest.raises(TypeError, match="give text or texts, not both"):
            parse(["150.5 -30.25"], texts=["150.5 -30.25"])
        with pytest.raises(TypeError):
            parse()


def test_equatorial_errors_raise_names_index_coerce_gives_nan():
    texts = ["150.5 -30.25", "25 00 00 +05 30 00", "150.5 -30.25"]
    with pytest.raises(ValueError, match=r"text 1 .*25 00 00.*invalid secsagesimal RA"):
        astrokit.parse_equatorial(texts)
    ra, dec = astrokit.parse_equatorial(texts + [None, ""], errors="coerce")
    assert np.isnan(ra[[1, 3, 4]]).all() and np.isnan(dec[[1, 3, 4]]).all()
    assert ra[0] == ra[2] == astrokit.parse_equatorial("150.5 -30.25")[0]
    # A str with lone surrogates stands for the bytes surrogateescape took
    # them from, which the reader takes as any beyond ASCII (separators); one
    # that stands for no bytes is no text: NaN, or an error to raise.
    good = "150.5 -30.25"
    ra, dec = astrokit.parse_equatorial([good + " \udcff", "\udcff" + good, "\ud800" + good],
                                        errors="coerce")
    assert (ra[0], dec[0]) == (ra[1], dec[1]) == astrokit.parse_equatorial(good)
    assert np.isnan(ra[2]) and np.isnan(dec[2])
    with pytest.raises(ValueError):
        astrokit.parse_equatorial([good, "\ud800" + good])


# Texts beyond ASCII in every container that takes str: what a list gives
# (the element is no text when it holds a lone surrogate that stands for no
# bytes), a numpy U array, an object array and a pandas Series give too, and a
# rejected text is named by its index and shown as it was given.
TEXTS_BEYOND_ASCII = [
    # (text, what parse_equatorial makes of it: "good", or the reason it refuses it)
    ("150.5\u00b0-30.25", "good"),
    ("150.5 \u2212 -30.25", "good"),
    ("\udcff150.5 -30.25", "good"),
    ("12\u00b034", "invalid secsagesimal RA"),
    ("\udcb012 34", "invalid secsagesimal RA"),
    ("\ud800150.5 -30.25", "lone surrogate in text"),
    ("150.5 -30.25\udc41", "lone surrogate in text"),
    ("\udcff\udfff150.5 -30.25", "lone surrogate in text"),
]


def _text_containers(texts):
    import pandas as pd

    yield "list", list(texts)
    yield "U array", np.array(texts)
    yield "U array, other byte order", np.array(texts).astype(np.array(texts).dtype.newbyteorder())
    yield "object array", np.array(texts, dtype=object)
    yield "Series", pd.Series(texts)


@pytest.mark.parametrize("text,outcome", TEXTS_BEYOND_ASCII)
def test_texts_beyond_ascii_alike_in_every_container(text, outcome):
    good = "150.5 -30.25"
    for parse in (astrokit.parse_equatorial, astrokit.parse_date):
        seen = {}
        for name, given in _text_containers([good, text]):
            coerced = np.asarray(parse(given, errors="coerce"))
            try:
                parse(given, errors="raise")
                raised = None
            except ValueError as err:
                raised = (type(err), str(err))
            seen[name] = (coerced, raised)
        coerced, raised = seen["list"]
        for name, (c, r) in seen.items():
            assert np.array_equal(c, coerced, equal_nan=True) and r == raised, (parse, name)

    ra, dec = astrokit.parse_equatorial([good, text], errors="coerce")
    if outcome == "good":
        assert (ra[1], dec[1]) == astrokit.parse_equatorial(good)
        return
    assert np.isnan(ra[1]) and np.isnan(dec[1])
    with pytest.raises(ValueError) as err:
        astrokit.parse_equatorial([good, text])
    assert type(err.value) is ValueError and str(err.value) == f"text 1 ({text!r}): {outcome}"
    if outcome == "lone surrogate in text":
        for parse in (astrokit.parse_equatorial, astrokit.parse_date):
            with pytest.raises(ValueError) as err:
                parse(text)
            assert type(err.value) is ValueError and str(err.value) == outcome
            assert np.isnan(parse(text, errors="coerce")).all()


def test_u_array_of_numbers_that_are_no_code_point():
    # A uint32 view as a U array may hold numbers beyond U+10FFFF: text that
    # the readers reject, shown with the replacement character.
    codes = np.array([[ord("x"), 0x110000, 0]], dtype=np.uint32)
    texts = codes.view("U3").ravel()
    with pytest.raises(ValueError) as err:
        astrokit.parse_equatorial(texts)
    assert str(err.value).startswith("text 0 ('x\ufffd'): ")


def test_random_texts_against_astropy_and_erfa(interop):
    """Thousands of random texts in every accepted form, as the C interop
    check writes them, against astropy Angle/Time and ERFA's values."""
    import random

    gen = interop("coords_astropy")
    rng = random.Random(14)
    coords = gen.coordinate_cases(rng, 1500)
    texts = np.array([c[1] for c in coords])
    ra, dec = astrokit.parse_equatorial(texts)
    np.testing.assert_allclose(ra, [float(c[2]) for c in coords], rtol=0, atol=1e-9)
    np.testing.assert_allclose(dec, [float(c[3]) for c in coords], rtol=0, atol=1e-9)
    # One at a time gives the same values, bit for bit.
    for t, r, d in zip(texts[:200], ra, dec):
        assert astrokit.parse_equatorial(str(t)) == (r, d)

    dates = gen.date_cases(rng, 1500)
    mjd = astrokit.parse_date([d[1] for d in dates])
    np.testing.assert_allclose(mjd, [float(d[3]) for d in dates], rtol=0, atol=1e-8)


def test_date_forms_and_trailing_tokens():
    from astropy.time import Time

    iso = ["2020-01-01 12:30:15", "1982-09-19 00:00", "2004 Jan 05.5", "1999-12-31 2359",
           "2445231.5", "45231.25"]
    want = [Time("2020-01-01 12:30:15", scale="tt").mjd, 45231.0, 53009.5,
            Time("1999-12-31 23:59", scale="tt").mjd, 45231.0, 45231.25]
    np.testing.assert_allclose(astrokit.parse_date(iso), want, rtol=0, atol=1e-8)
    # Tokens after the date are ignored.
    assert astrokit.parse_date("2020-01-01 12:30:15 +05 30 00 junk") == astrokit.parse_date(
        "2020-01-01 12:30:15")
    assert isinstance(astrokit.parse_date("45231.25"), float)


@pytest.mark.parametrize("text,message", [
    ("1857-12-31 00:00", "date before MJD 0.0"),
    ("2020-13-01 00:00", "invalid date (2nd field not valid month)"),
    ("2020-01-32 00:00", "invalid date (3rd field not valid day no.)"),
    ("2020-01-01", "no valid time after date"),
    ("2020-01-01 12:61", "invalid minutes"),
    ("20-01-01 00:00", "invalid date"),
    ("", "no date in text"),
])
def test_date_rejects_with_the_library_message(text, message):
    with pytest.raises(ValueError) as err:
        astrokit.parse_date(text)
    assert str(err.value) == message
    assert np.isnan(astrokit.parse_date([text], errors="coerce")[0])


def test_text_inputs_of_the_wrong_kind():
    for bad in (12.5, None, np.arange(3), {"a": 1}):
        with pytest.raises(TypeError):
            astrokit.parse_equatorial(bad)
        with pytest.raises(TypeError):
            astrokit.parse_date(bad)
    with pytest.raises(TypeError, match="element 1"):
        astrokit.parse_equatorial(["150.5 -30.25", 3.0])
    with pytest.raises(ValueError, match="errors must be"):
        astrokit.parse_date(["2020-01-01 00:00"], errors="ignore")


def test_shapes_and_empty_inputs():
    a = np.array([["150.5 -30.25", "12 34 56.7 +05 30 00"]] * 3)
    ra, dec = astrokit.parse_equatorial(a)
    assert ra.shape == (3, 2)
    ra, dec = astrokit.parse_equatorial([])
    assert ra.shape == (0,) and dec.dtype == np.float64
    # A Fortran-ordered array and unicode of either byte order read as C-ordered text.
    f = np.asfortranarray(a)
    assert (astrokit.parse_equatorial(f)[0] == astrokit.parse_equatorial(a)[0]).all()
    for order in "<>":  # one of them is the host's other byte order
        other = a.astype(order + "U30")
        assert (astrokit.parse_equatorial(other)[1] == astrokit.parse_equatorial(a)[1]).all()
    # Array-likes such as a pandas column, with missing values.
    import pandas as pd

    col = pd.Series(["150.5 -30.25", None, float("nan"), "bad"])
    ra, dec = astrokit.parse_equatorial(col, errors="coerce")
    assert ra[0] == astrokit.parse_equatorial("150.5 -30.25")[0] and np.isnan(ra[1:]).all()
    # Non-ASCII separators split tokens as in the C library.
    assert astrokit.parse_equatorial("150.5\u00a0-30.25") == astrokit.parse_equatorial(
        "150.5 -30.25")


def test_sexagesimal_matches_the_c_formatter_and_astropy():
    from astropy.coordinates import Angle
    import astropy.units as u

    assert astrokit.sexagesimal(1.0, 0.5) == "03 49 10.99 +28 38 52.4"
    assert astrokit.sexagesimal(1.0, 0.5, short=True) == "03 49.2 +28 39"
    rng = np.random.default_rng(7)
    ra = rng.uniform(0, 2 * np.pi, 300)
    dec = rng.uniform(-1.5, 1.5, 300)
    full = astrokit.sexagesimal(ra, dec)
    assert full.dtype == np.dtype("=U23") and full.dtype.isnative and full.shape == (300,)
    for r, d, text in zip(ra, dec, full):
        assert astrokit.sexagesimal(float(r), float(d)) == text
        h = Angle(r, u.rad).to_string(unit=u.hour, sep=" ", precision=2, pad=True)
        g = Angle(d, u.rad).to_string(unit=u.deg, sep=" ", precision=1, pad=True,
                                      alwayssign=True)
        # astropy rounds each field on its own; allow its 60.00 carry cases.
        if "60.0" not in h and "60.0" not in g:
            assert text == h + " " + g
    # Broadcasting a scalar declination over many right ascensions.
    assert astrokit.sexagesimal(ra[:4], 0.0, short=True).shape == (4,)
    # An int too large for a float, as float() says.
    with pytest.raises(OverflowError):
        astrokit.sexagesimal(10 ** 400, 0.0)
