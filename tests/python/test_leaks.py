"""Every function, on its success and its failure paths, many times over:
the C heap and the open descriptors stay as they were."""
import numpy as np
import pytest

import astrokit


@pytest.fixture
def files(tmp_path):
    a = np.arange(64 * 48, dtype=np.uint16).reshape(48, 64)
    paths = {k: tmp_path / k for k in ("a.fits", "a.pgm", "a.raw", "e.txt", "short.fits",
                                       "set.fits", "bad.pgm")}
    astrokit.write_fits(paths["a.fits"], a)
    astrokit.write_pgm(paths["a.pgm"], a)
    paths["a.raw"].write_bytes(a.tobytes() + b"x")
    paths["e.txt"].write_text("".join("2000-01-%02d 00:00 10 00 00 +10 00 00\n" % d
                                      for d in (1, 2, 3, 9)))
    paths["short.fits"].write_bytes(paths["a.fits"].read_bytes()[:5000])
    paths["set.fits"].write_bytes(paths["a.fits"].read_bytes())  # no Intensity unit
    paths["bad.pgm"].write_bytes(b"P5\n64 48\n65535\n" + bytes(100))
    return tmp_path, a, paths


def test_no_call_leaks(files, no_leak):
    tmp, a, p = files
    texts = ["12 34 56.7 +05 30 00", "25 00 00 +05 30 00", None] * 50
    calls = {
        "parse_equatorial coerce": lambda: astrokit.parse_equatorial(texts, errors="coerce"),
        "parse_equatorial raise": lambda: pytest.raises(ValueError, astrokit.parse_equatorial,
                                                        np.array(texts[:2])),
        "parse_date": lambda: astrokit.parse_date(["2020-01-01 00:00", "x"], errors="coerce"),
        "sexagesimal": lambda: astrokit.sexagesimal(np.linspace(0, 6, 100), 0.1),
        "read_ephemeris": lambda: pytest.warns(UserWarning, astrokit.read_ephemeris, p["e.txt"]),
        "read_fits": lambda: astrokit.read_fits(p["a.fits"]),
        "read_fits truncated": lambda: pytest.raises(OSError, astrokit.read_fits, p["short.fits"]),
        "read_image_set": lambda: pytest.raises(ValueError, astrokit.read_image_set, p["set.fits"]),
        "read_pnm": lambda: astrokit.read_pnm(p["a.pgm"]),
        "read_pnm truncated": lambda: pytest.raises(ValueError, astrokit.read_pnm, p["bad.pgm"]),
        "read_raw16": lambda: astrokit.read_raw16(p["a.raw"], 64, offset=1),
        "read_raw16 refused": lambda: pytest.raises(ValueError, astrokit.read_raw16, p["a.raw"], 64),
        "image_kind": lambda: astrokit.image_kind(p["a.fits"]),
        "write_fits": lambda: astrokit.write_fits(tmp / "w.fits", a),
        "write_pgm": lambda: astrokit.write_pgm(tmp / "w.pgm", a),
        "write_eps": lambda: astrokit.write_eps(tmp / "w.eps", a, bits=12),
        "writer refused": lambda: pytest.raises(TypeError, astrokit.write_fits, tmp / "x", a.T),
    }
    for name, call in calls.items():
        no_leak(call, times=60)


def test_eps_sizes_beyond_the_header_are_refused(tmp_path):
    with pytest.raises(ValueError, match="0 to 65535"):
        astrokit.write_eps(tmp_path / "w.eps", np.zeros((1, 70000), np.uint8))
    with pytest.raises(ValueError, match="0 to 65535"):
        astrokit.write_eps(tmp_path / "w.eps", np.zeros((2, 2), np.uint8), box=(-1, 5))
    assert not (tmp_path / "w.eps").exists()
