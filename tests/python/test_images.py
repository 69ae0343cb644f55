"""Images: FITS against astropy and fitsverify, PGM/PPM against netpbm, EPS
against Ghostscript, raw 16-bit files, image kinds; wrong arrays and bad
files give the documented exceptions and leak nothing."""
import errno
import os
import pickle
import subprocess

import numpy as np
import pytest
from astropy.io import fits

import astrokit

WRITE_DTYPES = ["uint8", "int8", "int16", "uint16", "int32", "uint32", "int64", "float32",
                "float64"]


def sample(dtype, shape, seed=1):
    rng = np.random.default_rng(seed)
    dt = np.dtype(dtype)
    if dt.kind == "f":
        a = rng.normal(0, 1e3, shape).astype(dt)
        a.flat[:3] = [0.0, -0.0, np.finfo(dt).max]
        return a
    info = np.iinfo(dt)
    a = rng.integers(info.min, info.max, shape, dtype=dt, endpoint=True)
    a.flat[:2] = [info.min, info.max]
    return a


# The outside tools that check the files run as they are installed, without
# the sanitizer runtime that the tests may preload into the interpreter.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def fitsverify(path):
    run = subprocess.run(["fitsverify", "-q", "-e", str(path)], capture_output=True, text=True,
                         env=TOOL_ENV)
    assert run.returncode == 0 and "OK" in run.stdout, run.stdout + run.stderr


@pytest.mark.parametrize("dtype", WRITE_DTYPES)
@pytest.mark.parametrize("shape", [(5, 7), (3, 4, 6)])
def test_write_fits_reads_back_in_astropy_and_here(tmp_path, dtype, shape):
    path = tmp_path / f"{dtype}.fits"
    data = sample(dtype, shape)
    astrokit.write_fits(path, data)
    fitsverify(path)
    theirs = fits.getdata(path, memmap=False)
    ours = astrokit.read_fits(path)
    for got in (theirs, ours):
        assert got.dtype.newbyteorder("=") == data.dtype and got.shape == shape
        np.testing.assert_array_equal(got, data)
    assert ours.dtype.isnative
    header = fits.getheader(path)
    if dtype in ("uint16", "uint32", "int8"):
        assert header["BSCALE"] == 1 and header["BZERO"] == {"uint16": 32768,
                                                             "uint32": 2147483648,
                                                             "int8": -128}[dtype]


def fits_bytes(bitpix, shape, raw, extra=()):
    """A FITS file built by hand: cards, then big-endian data (as given)."""
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % bitpix, "NAXIS   = %20d" % len(shape)]
    cards += ["NAXIS%d  = %20d" % (i + 1, n) for i, n in enumerate(reversed(shape))]
    cards += list(extra) + ["END"]
    header = "".join(c.ljust(80) for c in cards).ljust(2880 * ((len(cards) * 80 + 2879) // 2880))
    data = raw.tobytes()
    return header.encode() + data + b"\0" * (-len(data) % 2880)


STORED = {8: ">u1", 16: ">i2", 32: ">i4", 64: ">i8", -32: ">f4", -64: ">f8"}


@pytest.mark.filterwarnings("ignore:overflow encountered")  # astropy, on the largest floats
@pytest.mark.parametrize("bitpix", [8, 16, 32, 64, -32, -64])
@pytest.mark.parametrize("bzero,bscale", [(None, None), ("-128", "1"), ("32768", "1"),
                                          ("2147483648", "1"), ("9223372036854775808", "1"),
                                          ("3.5", "1"), ("0", "0.25"),
                                          ("-7", "2.5"), ("3.2768D4", "1.0D0"),
                                          ("-1.5D+01", "2.5d-1"), ("32768.", "+1."),
                                          ("+3.2768E+4", "1 / scale")])
def test_read_fits_dtype_and_values_as_astropy(tmp_path, bitpix, bzero, bscale):
    raw = sample(STORED[bitpix][1:], (4, 6), seed=bitpix & 0xFF).astype(STORED[bitpix])
    extra = [] if bzero is None else ["BZERO   = %20s" % bzero, "BSCALE  = %20s" % bscale]
    path = tmp_path / "in.fits"
    path.write_bytes(fits_bytes(bitpix, raw.shape, raw, extra))
    want = fits.getdata(path, memmap=False)
    got = astrokit.read_fits(path)
    assert got.dtype == want.dtype.newbyteorder("=") and got.dtype.isnative
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("bitpix,extra", [
    (16, ["BLANK   = %20d" % -5]),
    (32, ["BLANK   = %20d" % 7, "BSCALE  = %20s" % "0.5"]),
    (8, ["BLANK   = %20d" % 0]),
    (16, ["BLANK   = %20d" % 3, "BZERO   = %20d" % 32768, "BSCALE  = %20d" % 1]),
])
def test_read_fits_blank_as_astropy(tmp_path, bitpix, extra):
    raw = (np.arange(24).reshape(4, 6) % 9 - 5 + (5 if bitpix == 8 else 0)).astype(STORED[bitpix])
    path = tmp_path / "blank.fits"
    path.write_bytes(fits_bytes(bitpix, raw.shape, raw, extra))
    want = fits.getdata(path, memmap=False)
    got = astrokit.read_fits(path)
    assert got.dtype == want.dtype.newbyteorder("=")
    np.testing.assert_array_equal(got, want)


@pytest.mark.filterwarnings("ignore:Unexpected extra padding")  # astropy, on the unread values
@pytest.mark.parametrize("shape,stray,extra", [
    ((2,), "NAXIS2  = %20d" % 200000, ["BSCALE  = %20s" % "2.0"]),
    ((1, 2), "NAXIS3  = %20d" % 200000, ["BLANK   = %20d" % 7]),
    ((1, 2), "NAXIS3  = %20d" % 200000, ["BZERO   = %20d" % 32768, "BSCALE  = %20d" % 1]),
])
def test_read_fits_takes_the_shape_from_naxis(tmp_path, shape, stray, extra):
    # A card of an axis above NAXIS makes the C reader read more values than
    # the unit has (the file holds them here); the array is the unit's shape,
    # scaled or not, as astropy has it.
    raw = np.array([7, -3], ">i2")
    path = tmp_path / "stray.fits"
    unit = fits_bytes(16, shape, raw, [stray] + extra)
    path.write_bytes(unit + bytes(4 * 200000))
    want = fits.getdata(path, memmap=False)
    got = astrokit.read_fits(path)
    assert got.shape == want.shape == shape and got.dtype == want.dtype.newbyteorder("=")
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("dtype", ["uint8", "int16", "uint16", "float64"])
@pytest.mark.parametrize("shape", [(0, 5), (5, 0), (0, 2, 2)])
def test_empty_arrays_round_trip(tmp_path, dtype, shape):
    path = tmp_path / "empty.fits"
    astrokit.write_fits(path, np.zeros(shape, dtype))
    got = astrokit.read_fits(path)
    assert got.shape == shape and got.dtype == np.dtype(dtype)
    assert fits.getdata(path, memmap=False).shape == shape


def axis_cards(naxis1, naxis2="NAXIS2  = %20d" % 3):
    """A 16-bit two-axis file (3 x 5 values) with the given axis cards; None leaves one out."""
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % 16, "NAXIS   = %20d" % 2]
    cards += [c for c in (naxis1, naxis2) if c is not None] + ["END"]
    return "".join(c.ljust(80) for c in cards).ljust(2880).encode() + bytes(2880)


@pytest.mark.parametrize("naxis1,naxis2,axis", [
    ("NAXIS1   = %20d" % 5, None, 1),  # '=' in column 10: a commentary card
    (None, "NAXIS2  = %20d" % 3, 1),  # no card at all
    ("NAXIS1  = %20d" % 5, "NAXIS2  = %20s" % "'three'", 2),
    ("NAXIS1  = %20d" % 5, "NAXIS2  =", 2),
    # Counts that the reader's atoi takes by their first digits: 1, 0 and 3.
    ("NAXIS1  = %20s" % "1.5E1", None, 1),
    ("NAXIS1  = %20s" % "0x05", None, 1),
    ("NAXIS1  = %20d" % 5, "NAXIS2  = %20s" % "3 3", 2),
    # NAXIS02 is no NAXIS2 card.
    ("NAXIS1  = %20d" % 5, "NAXIS02 = %20d" % 3, 2),
])
def test_read_fits_refuses_an_axis_without_a_count(tmp_path, naxis1, naxis2, axis):
    # The C reader takes such an axis as 0 or 1 and would make an empty array
    # or one of the wrong shape; astropy refuses the file too.
    path = tmp_path / "axes.fits"
    path.write_bytes(axis_cards(naxis1, naxis2 or "NAXIS2  = %20d" % 3))
    with pytest.raises(Exception):
        fits.getdata(path, memmap=False)
    with pytest.raises(ValueError, match=f"the header gives NAXIS{axis} no count$"):
        astrokit.read_fits(path)

    # The same unit as a member of an image set.
    good = fits_bytes(16, (3, 5), np.zeros(15, ">i2"), ["EXTNAME = 'Weight  '"])
    member = axis_cards(naxis1, naxis2 or "NAXIS2  = %20d" % 3)
    member = member.replace(b"END" + b" " * 77, b"EXTNAME = 'Intensity'".ljust(80) + b"END".ljust(80), 1)
    path.write_bytes(good + member)
    with pytest.raises(ValueError, match=f"the header of unit 1 gives NAXIS{axis} no count$"):
        astrokit.read_image_set(path)


@pytest.mark.parametrize("cards,exc,text", [
    # NAXIS itself: the reader's atoi takes 2.0 as 2 but 1E1 as 1.
    (["NAXIS   = %20s" % "2.0", "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3], ValueError,
     "the header gives NAXIS no count$"),
    (["NAXIS   = %20s" % "1E1", "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3], ValueError,
     "the header gives NAXIS no count$"),
    # A later commentary card of an axis sets it to 0 in the reader; astropy
    # keeps the first card. Either way the header gives two numbers.
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "NAXIS1    5"],
     ValueError, "the header gives NAXIS1 no count$"),
    # A BZERO or BSCALE that is no number, or more than one: the reader's
    # default or leading digits would give values off by the scaling.
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "BZERO   = '32768'"],
     ValueError, "the header gives BZERO no number$"),
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "BZERO   = 32768abc"],
     ValueError, "the header gives BZERO no number$"),
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "BSCALE  = 1.5E 2"],
     ValueError, "the header gives BSCALE no number$"),
    # INF and NAN are no FITS numbers (astropy refuses them); the reader's
    # conversion would scale every value to NaN or infinity.
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "BZERO   = %20s" % "NAN"],
     ValueError, "the header gives BZERO no number$"),
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 5, "NAXIS2  = %20d" % 3, "BSCALE  = %20s" % "-Inf"],
     ValueError, "the header gives BSCALE no number$"),
    # The end of the file inside the header: a short file, not an empty array
    # of the sizes read so far.
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 0, "NAXIS2  = %20d" % 3, None],
     astrokit.TruncatedFileError, "premature end of file"),
    (["NAXIS   = %20d" % 2, "NAXIS1  = %20d" % 0, None], astrokit.TruncatedFileError,
     "premature end of file"),
])
def test_read_fits_refuses_sizes_it_cannot_take(tmp_path, cards, exc, text):
    # None ends the file there, before the END card.
    cut = cards.index(None) if None in cards else None
    cards = ["SIMPLE  = %20s" % "T", "BITPIX  = %20d" % 16] + cards[:cut]
    header = "".join(c.ljust(80) for c in cards)
    path = tmp_path / "sizes.fits"
    if cut is None:
        path.write_bytes((header + "END".ljust(80)).ljust(2880).encode() + bytes(2880))
    else:
        path.write_bytes(header.encode())
    try:
        theirs = fits.getdata(path, memmap=False).shape
    except Exception:
        theirs = None
    # astropy refuses these headers too, or reads the 3 x 5 values of the
    # first cards: never an empty array or one of another shape.
    assert theirs in (None, (3, 5))
    with pytest.raises(exc, match=text):
        astrokit.read_fits(path)


def test_read_fits_takes_counts_as_astropy(tmp_path):
    # Counts with a '+', with blanks and with a comment, and a real axis of 0.
    for naxis1, shape in [("NAXIS1  = %20s" % "+5", (3, 5)), ("NAXIS1  =  5 / columns", (3, 5)),
                          ("NAXIS1  = %20d" % 0, (3, 0))]:
        path = tmp_path / "axes.fits"
        path.write_bytes(axis_cards(naxis1))
        assert astrokit.read_fits(path).shape == fits.getdata(path, memmap=False).shape == shape


def test_messages_keep_file_names_that_are_not_utf8(tmp_path):
    path = os.path.join(os.fsencode(tmp_path), b"four\xff.fits")
    with open(path, "wb") as f:
        f.write(fits_bytes(16, (1, 1, 1, 2), np.zeros(2, ">i2")))
    with pytest.raises(ValueError) as err:
        astrokit.read_fits(path)
    assert str(err.value) == os.fsdecode(path) + ": BITPIX 16 with NAXIS 4 is not supported"


def test_read_fits_keeps_the_readers_buffer(tmp_path, no_leak):
    path = tmp_path / "big.fits"
    astrokit.write_fits(path, np.arange(512 * 1024, dtype=np.uint16).reshape(512, 1024))
    a = astrokit.read_fits(path)
    assert not a.flags.owndata and type(a.base).__name__ == "PyCapsule"
    assert a[511, 1023] == (512 * 1024 - 1) % 65536
    # 1 MiB a call: a buffer kept alive or freed twice would show at once.
    no_leak(lambda: astrokit.read_fits(path), times=100, slack=4 << 20)


def test_read_fits_failures(tmp_path, no_leak):
    good = fits_bytes(16, (4, 4), np.zeros((4, 4), ">i2"))
    cases = {
        "missing.fits": (None, FileNotFoundError, "open()"),
        "empty.fits": (b"", ValueError, "no header with a valid BITPIX"),
        "text.fits": (b"hello\n" * 1000, ValueError, "no header with a valid BITPIX"),
        "nodata.fits": (fits_bytes(16, (), np.zeros(0, ">i2")), ValueError, "no data"),
        # A card that fails nothing does not take the place of the reason.
        "nodata_crpix.fits": (fits_bytes(16, (), np.zeros(0, ">i2"), ["CRPIX1  = 'abc'"]),
                              ValueError, "no data (NAXIS = 0)"),
        "truncated.fits": (good[:2880 + 10], astrokit.TruncatedFileError,
                           "premature end of file"),
        "huge.fits": (fits_bytes(32, (100000, 100000), np.zeros(0, ">i4")), ValueError,
                      "read_fitsheader(): invalid data size, 100000 x 100000 x 1 values of 4 bytes"),
        "bitpix24.fits": (fits_bytes(24, (2, 2), np.zeros(12, "u1")), ValueError, "BITPIX 24"),
    }
    for name, (content, exc, text) in cases.items():
        path = tmp_path / name
        if content is not None:
            path.write_bytes(content)
        with pytest.raises(exc) as err:
            astrokit.read_fits(path)
        assert text in str(err.value), name
        if exc is astrokit.TruncatedFileError:
            assert err.value.filename == path and err.value.errno is None
            assert str(err.value) == f"premature end of file: {path!r}"
            again = pickle.loads(pickle.dumps(err.value))
            assert type(again) is exc and str(again) == str(err.value)
        no_leak(lambda: pytest.raises(exc, astrokit.read_fits, path), times=50)
    # A truncated file is both kinds of error.
    assert issubclass(astrokit.TruncatedFileError, OSError)
    assert issubclass(astrokit.TruncatedFileError, ValueError)
    with pytest.raises(IsADirectoryError) as err:
        astrokit.read_fits(tmp_path)
    assert err.value.errno == errno.EISDIR


def test_read_image_set_from_astropy(tmp_path):
    inten = sample("float32", (6, 5))
    weight = sample("uint16", (6, 5), seed=2)
    cov = sample("int16", (6, 5), seed=3)
    hdr = fits.Header({"CRPIX1": 3.5, "CRPIX2": 2.0, "CRVAL1": 150.25, "CRVAL2": -30.5,
                       "CDELT1": -0.001, "CDELT2": 0.001})
    hdus = fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(weight, name="Weight"),
                         fits.ImageHDU(np.zeros((2, 2), np.int16), name="Other"),
                         fits.ImageHDU(inten, header=hdr, name="Intensity"),
                         fits.ImageHDU(cov, name="Coverage")])
    # astropy upper-cases EXTNAME; the reader wants the exact names.
    for h in hdus[1:]:
        h.header["EXTNAME"] = h.name.capitalize() if h.name != "OTHER" else "Other"
    path = tmp_path / "set.fits"
    hdus.writeto(path)
    s = astrokit.read_image_set(path)
    np.testing.assert_array_equal(s.intensity, inten)
    assert s.weight.dtype == np.uint16 and s.coverage.dtype == np.int16
    np.testing.assert_array_equal(s.weight, weight)
    np.testing.assert_array_equal(s.coverage, cov)
    assert (s.crpix1, s.crpix2, s.crval1, s.crval2, s.cdelt1, s.cdelt2) == (
        3.5, 2.0, 150.25, -30.5, -0.001, 0.001)

    # A file cut inside the Coverage unit's header is cut short, not a set
    # without coverage.
    data = path.read_bytes()
    cut = tmp_path / "cut.fits"
    cut.write_bytes(data[:data.rfind(b"XTENSION") + 200])
    with pytest.raises(astrokit.TruncatedFileError):
        astrokit.read_image_set(cut)

    # Without a coverage unit, coverage is None; without a weight, an error.
    del hdus[4]
    hdus.writeto(path, overwrite=True)
    assert astrokit.read_image_set(path).coverage is None
    del hdus[1]
    hdus.writeto(path, overwrite=True)
    with pytest.raises(ValueError, match="'Weight' image not found in"):
        astrokit.read_image_set(path)
    with pytest.raises(FileNotFoundError):
        astrokit.read_image_set(tmp_path / "none.fits")
    path.write_bytes(path.read_bytes()[:-100])
    with pytest.raises(astrokit.TruncatedFileError):
        astrokit.read_image_set(path)


def test_read_image_set_among_units_of_other_kinds(tmp_path):
    # A table with a heap before the set: the next unit stands behind the
    # heap. A tile-compressed image is a table of compressed tiles, not the
    # image: named as a member of the set, it is an error of its own.
    inten = sample("int16", (6, 5))
    weight = sample("float32", (6, 5), seed=2)

    def named(hdu, name):
        hdu.header["EXTNAME"] = name
        return hdu

    spectra = fits.BinTableHDU.from_columns(
        [fits.Column(name="v", format="PJ()",
                     array=np.array([np.arange(900), np.arange(5)], dtype=object))])
    path = tmp_path / "set.fits"
    fits.HDUList([fits.PrimaryHDU(), named(spectra, "Spectra"),
                  named(fits.ImageHDU(inten), "Intensity"),
                  named(fits.ImageHDU(weight), "Weight")]).writeto(path)
    s = astrokit.read_image_set(path)
    np.testing.assert_array_equal(s.intensity, inten)
    np.testing.assert_array_equal(s.weight, weight)

    fits.HDUList([fits.PrimaryHDU(), named(fits.CompImageHDU(inten), "Intensity"),
                  named(fits.ImageHDU(weight), "Weight")]).writeto(path, overwrite=True)
    assert fits.getdata(path, "Intensity").shape == inten.shape
    with pytest.raises(ValueError, match="'Intensity', is a tile-compressed image"):
        astrokit.read_image_set(path)


def netpbm(tool, data, *args):
    return subprocess.run([tool, *args], input=data, capture_output=True, check=True,
                          env=TOOL_ENV).stdout


def plain_values(pnm_bytes):
    """Samples of a PGM/PPM through netpbm's plain (text) form."""
    words = netpbm("pnmtoplainpnm", pnm_bytes).split()
    w, h = int(words[1]), int(words[2])
    return w, h, np.array([int(x) for x in words[4:]])


@pytest.mark.parametrize("dtype", ["uint8", "uint16"])
def test_pgm_through_netpbm(tmp_path, dtype):
    data = sample(dtype, (9, 13))
    path = tmp_path / "out.pgm"
    astrokit.write_pgm(path, data)
    w, h, values = plain_values(path.read_bytes())
    assert (w, h) == (13, 9)
    np.testing.assert_array_equal(values.reshape(9, 13), data)
    np.testing.assert_array_equal(astrokit.read_pnm(path), data)
    assert astrokit.image_kind(path) == "pnm"


def test_read_pnm_of_netpbm_files(tmp_path):
    ramp = netpbm("pgmramp", b"", "-lr", "17", "5")
    (tmp_path / "ramp.pgm").write_bytes(ramp)
    got = astrokit.read_pnm(tmp_path / "ramp.pgm")
    assert got.dtype == np.uint16 and got.shape == (5, 17)
    np.testing.assert_array_equal(got.ravel(), plain_values(ramp)[2])
    # A 16-bit colour file: the green channel.
    rgb = sample("uint16", (4, 3, 3))
    plain = "P3\n3 4\n65535\n" + " ".join(str(v) for v in rgb.ravel()) + "\n"
    ppm = netpbm("pnmtopnm", plain.encode())
    (tmp_path / "c.ppm").write_bytes(ppm)
    np.testing.assert_array_equal(astrokit.read_pnm(tmp_path / "c.ppm"), rgb[:, :, 1])


def test_read_pnm_failures(tmp_path):
    cases = {
        "p2.pgm": (b"P2\n2 2\n255\n1 2 3 4\n", ValueError, "unsupported PNM format"),
        "x.pgm": (b"X5\n2 2\n255\n", ValueError, "doesn't start with 'P'"),
        "short.pgm": (b"P5\n4 4\n255\n" + bytes(5), astrokit.TruncatedFileError,
                      "premature end of file"),
        "width.pgm": (b"P5\n0 4\n255\n", ValueError, "invalid width value"),
    }
    for name, (content, exc, text) in cases.items():
        (tmp_path / name).write_bytes(content)
        with pytest.raises(exc, match=text):
            astrokit.read_pnm(tmp_path / name)
    with pytest.raises(astrokit.TruncatedFileError) as err:
        astrokit.read_pnm(tmp_path / "short.pgm")
    assert err.value.filename == tmp_path / "short.pgm"
    with pytest.raises(IsADirectoryError) as err:
        astrokit.read_pnm(tmp_path)
    assert err.value.errno == errno.EISDIR and err.value.filename == tmp_path
    with pytest.raises(FileNotFoundError):
        astrokit.read_pnm(tmp_path / "none.pgm")
    with pytest.raises(FileNotFoundError):
        astrokit.read_pnm("")


def render(eps, tmp_path):
    """Ghostscript's rendering at one pixel a point, as rows top first (the
    RGB device: its grey device moves some odd levels by one)."""
    out = tmp_path / "render.ppm"
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                    "-sDEVICE=ppmraw", f"-sOutputFile={out}", str(eps)], check=True,
                   capture_output=True, env=TOOL_ENV)
    w, h, values = plain_values(out.read_bytes())
    return values.reshape(h, w, 3)[:, :, 1]


@pytest.mark.parametrize("dtype,bits", [("uint8", 8), ("uint16", 8), ("uint16", 12)])
def test_eps_through_ghostscript_first_row_at_bottom(tmp_path, dtype, bits):
    data = sample(dtype, (11, 17))
    eps = tmp_path / "out.eps"
    astrokit.write_eps(eps, data, bits=bits)
    drawn = render(eps, tmp_path)[::-1]  # bottom row first, as the array
    if dtype == "uint8":
        np.testing.assert_array_equal(drawn, data)
    elif bits == 8:
        np.testing.assert_array_equal(drawn, data >> 8)
    else:
        np.testing.assert_allclose(drawn, (data >> 4) * 255.0 / 4095.0, atol=1.0)
    # A bounding box of its own: twice the size, the same picture scaled.
    astrokit.write_eps(eps, data, bits=bits, box=(34, 22))
    assert b"%%BoundingBox: 0 0 34 22" in eps.read_bytes()
    assert render(eps, tmp_path).shape == (22, 34)


def test_raw16(tmp_path):
    data = sample("uint16", (7, 10))
    path = tmp_path / "frame.raw"
    path.write_bytes(b"HEADER" + data.tobytes() + data[0, :3].tobytes())
    got = astrokit.read_raw16(path, 10, offset=6)
    assert got.shape == (7, 10) and got.dtype == np.uint16
    np.testing.assert_array_equal(got, data)  # the partial row is left out
    assert astrokit.read_raw16(path, 73, offset=6).shape == (1, 73)
    assert astrokit.read_raw16(path, 74, offset=6).shape == (0, 74)
    empty = tmp_path / "empty.raw"
    empty.write_bytes(b"")
    assert astrokit.read_raw16(empty, 4).shape == (0, 4)
    for args, exc, text in [
        ((path, 10, 5), ValueError, "read_raw16(): filesize not a multiple of 2 bytes"),
        ((path, 10, 10**6), ValueError, "read_raw16(): offset outside the file."),
        ((path, 0), ValueError, "width must be"),
        ((path, 10, -1), ValueError, "offset must be"),
        # Beyond any C integer: still the range's ValueError, not an argument error.
        ((path, 2**64), ValueError, "width must be 1 to 2147483647, not 18446744073709551616"),
        ((path, 10, -(2**70)), ValueError, "offset must be 0 to 2147483647"),
        ((path, 10.0), TypeError, "cannot be interpreted as an integer"),
        ((tmp_path / "none.raw", 10), FileNotFoundError, "open()"),
    ]:
        with pytest.raises(exc) as err:
            astrokit.read_raw16(*args)
        assert text in str(err.value)


def test_image_kind(tmp_path):
    kinds = {"a.fits": b"SIMPLE  =", "b.pgm": b"P5\n1 1\n255\n\0", "c.fovb": b"FOVb....",
             "d.txt": b"hello"}
    for name, content in kinds.items():
        (tmp_path / name).write_bytes(content)
    assert [astrokit.image_kind(tmp_path / n) for n in kinds] == ["fits", "pnm", "fovb", "other"]
    (tmp_path / "short").write_bytes(b"SIM")
    with pytest.raises(astrokit.TruncatedFileError, match="unable to read first 4 bytes") as err:
        astrokit.image_kind(tmp_path / "short")
    assert err.value.filename == tmp_path / "short"
    with pytest.raises(FileNotFoundError):
        astrokit.image_kind(tmp_path / "none")
    (tmp_path / "dir").mkdir()
    with pytest.raises(IsADirectoryError) as err:
        astrokit.image_kind(tmp_path / "dir")
    assert err.value.filename == tmp_path / "dir"


def test_writers_refuse_other_arrays_with_type_error(tmp_path):
    u16 = np.zeros((4, 6), np.uint16)
    bad = {
        "list": [[1, 2], [3, 4]],
        "float16": np.zeros((4, 4), np.float16),
        "1-D": np.zeros(8, np.uint16),
        "4-D": np.zeros((1, 2, 2, 2), np.uint16),
        "strided": u16[:, ::2],
        "fortran": np.asfortranarray(u16),
        "big-endian": u16.astype(">u2"),
    }
    writers = {
        "write_fits": lambda p, a: astrokit.write_fits(p, a),
        "write_pgm": lambda p, a: astrokit.write_pgm(p, a),
        "write_eps": lambda p, a: astrokit.write_eps(p, a, bits=12),
    }
    for wname, write in writers.items():
        for what, a in bad.items():
            with pytest.raises(TypeError, match=f"{wname}\\(\\) takes a C-contiguous") as err:
                write(tmp_path / "x", a)
            assert "got" in str(err.value), (wname, what)
        assert not (tmp_path / "x").exists()
    with pytest.raises(TypeError, match="uint16 \\(bits=12\\)"):
        astrokit.write_eps(tmp_path / "x", np.zeros((2, 2), np.uint8), bits=12)
    with pytest.raises(TypeError):
        astrokit.write_pgm(tmp_path / "x", np.zeros((2, 2), np.int32))
    with pytest.raises(ValueError, match="bits must be 8 or 12"):
        astrokit.write_eps(tmp_path / "x", u16, bits=16)
    with pytest.raises(TypeError, match="box must be"):
        astrokit.write_eps(tmp_path / "x", u16, box="wide")


def test_writers_take_every_equal_dtype(tmp_path):
    # Equal to an accepted dtype, though not numpy's own object for it.
    u16 = sample("uint16", (3, 5))
    arrays = {
        "unpickled": pickle.loads(pickle.dumps(u16)),
        "byte order converted": u16.astype(">u2").byteswap().view(np.dtype(">u2").newbyteorder()),
        "metadata": u16.view(np.dtype(np.uint16, metadata={"unit": "adu"})),
        "long long": sample("int64", (3, 5)).view(np.longlong),
    }
    for what, a in arrays.items():
        assert a.dtype == a.dtype.newbyteorder("=") and a.flags.c_contiguous, what
        astrokit.write_fits(tmp_path / "a.fits", a)
        got = astrokit.read_fits(tmp_path / "a.fits")
        assert got.dtype == a.dtype, what
        np.testing.assert_array_equal(got, a)
        if a.dtype == np.uint16:
            astrokit.write_pgm(tmp_path / "a.pgm", a)
            np.testing.assert_array_equal(astrokit.read_pnm(tmp_path / "a.pgm"), a)


def test_writers_report_file_errors(tmp_path, no_leak):
    u8 = np.zeros((3, 3), np.uint8)
    for write in (astrokit.write_fits, astrokit.write_pgm, astrokit.write_eps):
        with pytest.raises(FileNotFoundError) as err:
            write(tmp_path / "no" / "such.file", u8)
        assert err.value.errno == errno.ENOENT and "unable to open" in str(err.value)
        if os.path.exists("/dev/full"):
            with pytest.raises(OSError) as err:
                write("/dev/full", u8)
            assert err.value.errno == errno.ENOSPC
        no_leak(lambda: pytest.raises(OSError, write, tmp_path / "no" / "x", u8), times=50)
