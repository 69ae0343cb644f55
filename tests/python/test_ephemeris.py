"""read_ephemeris against the C program and astropy's reading of generated
ephemerides, its statistics and summary, warnings and failures."""
import math
import os
import subprocess
import warnings

import numpy as np
import pytest

import astrokit


def test_layouts_against_astropy_and_ephemeris_dump(interop, program, tmp_path):
    gen = interop("ephemeris_interop")
    dump = program("ephemeris_dump")
    for layout, count in gen.LAYOUTS:
        rows = [layout(i) for i in range(count)]
        path = tmp_path / (layout.__name__ + ".txt")
        path.write_text(gen.HEADER + "".join(r[0] for r in rows) + gen.FOOTER)
        eph = astrokit.read_ephemeris(path)
        assert len(eph) == count, layout.__name__
        for a in (eph.mjd, eph.ra, eph.dec, eph.err1, eph.err2, eph.mag):
            assert a.dtype == np.float64 and a.shape == (count,)
        assert eph.flags.dtype == np.int32
        np.testing.assert_allclose(eph.mjd, [r[1] for r in rows], rtol=0, atol=1e-6)
        np.testing.assert_allclose(eph.ra * 12 / math.pi, [r[2] for r in rows], rtol=0, atol=1e-9)
        np.testing.assert_allclose(eph.dec * 180 / math.pi, [r[3] for r in rows], rtol=0,
                                   atol=1e-8)
        # The program prints the points of its window from the same values.
        out = subprocess.run([dump, str(path)], capture_output=True, text=True, check=True).stdout
        first = max(math.trunc((45231 - eph.start_mjd) / eph.step), 0)
        printed = ["%10.7f % 10.6f" % (r * 12 / math.pi, d * 180 / math.pi)
                   for r, d in zip(eph.ra[first:first + len(out.splitlines())],
                                   eph.dec[first:first + len(out.splitlines())])]
        assert out.splitlines() == printed, layout.__name__


def test_statistics_and_summary(tmp_path):
    path = tmp_path / "e.txt"
    path.write_text("header line\n"
                    "2000-01-01 00:00  10 00 00 +10 00 00  12.00  0.3 0.4\n"
                    "2000-01-02 00:00  10 00 01 +10 00 01  13.00\n"
                    "2000-01-03 00:00  10 00 02 +10 00 02  n.a.  0.6 0.8\n")
    eph = astrokit.read_ephemeris(str(path))
    assert len(eph) == 3
    assert (eph.start_mjd, eph.step) == (51544.0, 1.0)
    assert (eph.n_mag, eph.mag_min, eph.mag_av, eph.mag_max) == (2, 12.0, 12.5, 13.0)
    assert list(eph.flags) == [3, 1, 2]
    assert eph.mag[2] == 15.0
    arcsec = math.pi / 648000
    assert eph.n_err == 2
    assert eph.err_min == pytest.approx(0.5 * arcsec) and eph.err_max == pytest.approx(arcsec)
    text = eph.summary()
    assert text.startswith(f"Ephemeris {path}:\n\tlines:\t\t4\n\tpoints:\t\t3\n\terrors:\t\t")
    assert "\tmag min/av/max:\t12.00/12.50/13.00\n\terr min/av/max:\t0.50/0.75/1.00\n\n" in text
    assert isinstance(eph.n_mag, int) and isinstance(eph.mag_av, float)


def test_discontinuity_warns_and_keeps_points_before(tmp_path):
    path = tmp_path / "gap.txt"
    path.write_text("".join("2000-01-%02d 00:00  10 00 00 +10 00 00\n" % d for d in (1, 2, 3, 7, 8)))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        eph = astrokit.read_ephemeris(path)
    assert len(eph) == 3
    assert [str(w.message) for w in caught] == [
        f"{path}:4: error: timestep discontinuity! stopping parsing"]


def test_empty_file_and_failures(tmp_path):
    empty = tmp_path / "empty.txt"
    empty.write_text("no ephemeris here\n")
    eph = astrokit.read_ephemeris(empty)
    assert len(eph) == 0 and eph.mjd.shape == (0,) and "mag min/av/max:\tunknown" in eph.summary()
    with pytest.raises(FileNotFoundError) as err:
        astrokit.read_ephemeris(tmp_path / "missing.txt")
    assert err.value.errno == 2 and err.value.filename == tmp_path / "missing.txt"
    assert "fopen()" in str(err.value)
    with pytest.raises(IsADirectoryError):
        astrokit.read_ephemeris(tmp_path)
    with pytest.raises(TypeError):
        astrokit.read_ephemeris(12)


def test_file_names_that_are_not_utf8(tmp_path):
    """A file name of other bytes comes back as os.fsdecode gives it."""
    path = os.path.join(os.fsencode(tmp_path), b"eph\xff.txt")
    with open(path, "w") as f:
        f.write("2000-01-01 00:00 10 00 00 +10 00 00\n")
    eph = astrokit.read_ephemeris(path)
    assert eph.summary().startswith("Ephemeris " + os.fsdecode(path) + ":\n")
    assert repr(os.fsdecode(path)) in repr(eph)
    with pytest.raises(FileNotFoundError) as err:
        astrokit.read_ephemeris(path + b"x")
    assert os.fsdecode(path + b"x") in str(err.value)


def test_arrays_outlive_the_ephemeris(tmp_path, no_leak):
    path = tmp_path / "e.txt"
    path.write_text("".join("2000-01-%02d 00:00  10 00 00 +10 00 00 12.5\n" % d for d in range(1, 29)))
    mjd = astrokit.read_ephemeris(path).mjd  # the record itself is gone
    assert mjd[27] == 51544.0 + 27
    no_leak(lambda: astrokit.read_ephemeris(path))
    no_leak(lambda: pytest.raises(OSError, astrokit.read_ephemeris, tmp_path / "missing"))
