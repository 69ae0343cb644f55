"""Runs the example programs on real files and checks what they write with
outside tools: astropy reads the FITS files, fitsverify (cfitsio) verifies
them, netpbm makes an 8-bit input, Ghostscript renders the EPS.

Usage: python3 check_examples.py BIN_DIR SAMPLES_DIR WORK_DIR
(BIN_DIR holds pnm2fits, fits2eps and imageinfo.) Needs numpy and astropy.
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from astropy.io import fits

BIN, SAMPLES, WORK = sys.argv[1:4]


def run(*args, stdout=subprocess.PIPE):
    """Runs one example program; returns its standard output. Fails on a non-zero status."""
    result = subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("FAIL: %s exited %d\n%s" % (" ".join(args), result.returncode, result.stderr))
    return result.stdout


def read_pnm(path):
    """A binary PGM as a numpy array (rows top first), parsed here independently."""
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P5", fields
    width, height, maxval = (int(f) for f in fields[1:])
    dtype = ">u2" if maxval > 255 else "u1"
    count = width * height
    return np.frombuffer(data, dtype=dtype, count=count, offset=pos + 1).reshape(height, width)


def check(condition, what):
    if not condition:
        sys.exit("FAIL: " + what)


def fitsverify_ok(path):
    out = subprocess.run(["fitsverify", "-q", "-e", path], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    check(out.returncode == 0 and "OK" in out.stdout, "fitsverify %s:\n%s" % (path, out.stdout))


def ex(name):
    return os.path.join(BIN, name)


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
starfield = os.path.join(SAMPLES, "starfield.pgm")
original = read_pnm(starfield)

# 16-bit: PGM -> FITS. astropy sees the rows flipped (first row at the bottom)
# and, since BITPIX 16 has no BZERO, the unsigned samples as signed int16.
fits16 = os.path.join(WORK, "star16.fits")
run(ex("pnm2fits"), starfield, fits16)
fitsverify_ok(fits16)
with fits.open(fits16) as hdul:
    check(hdul[0].header["BITPIX"] == 16 and "BZERO" not in hdul[0].header, "16-bit header")
    check(np.array_equal(hdul[0].data.astype(np.int16).view(np.uint16), original[::-1]), "16-bit FITS samples")

# The documented caveat: with no BZERO, a sample of 40000 reads as 40000 - 65536
# elsewhere, and pnm2fits says so when it writes such a file.
high = os.path.join(WORK, "high.pgm")
with open(high, "wb") as f:
    f.write(b"P5 2 1 65535\n" + bytes((0x9C, 0x40, 0x00, 0x07)))
high_fits = os.path.join(WORK, "high.fits")
note = subprocess.run([ex("pnm2fits"), high, high_fits], stdout=subprocess.DEVNULL,
                      stderr=subprocess.PIPE, text=True).stderr
check("32768 and above" in note, "pnm2fits gave no note on samples of 32768 and above")
with fits.open(high_fits) as hdul:
    check(hdul[0].data.tolist() == [[40000 - 65536, 7]], "astropy view of samples >= 32768")

# FITS -> EPS + PGM. The PGM flips back: the original raster exactly.
base16 = os.path.join(WORK, "star16")
run(ex("fits2eps"), fits16, base16)
check(np.array_equal(read_pnm(base16 + ".pgm"), original), "PGM from fits2eps")

# Ghostscript renders the EPS at one pixel per point: the high bytes of the
# original raster, first row at the top of the page.
rendered = os.path.join(WORK, "star16-gs.pgm")
subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                "-sDEVICE=pgmraw", "-sOutputFile=" + rendered, base16 + ".eps"], check=True)
gs = read_pnm(rendered).astype(int)
check(gs.shape == original.shape, "Ghostscript page size %s" % (gs.shape,))
diff = np.abs(gs - (original >> 8).astype(int))
check(np.mean(diff <= 1) > 0.99, "Ghostscript rendering differs from the samples")

# 8-bit: a ramp made by netpbm goes to a BITPIX 8 FITS and back.
ramp = os.path.join(WORK, "ramp.pgm")
with open(ramp, "wb") as f:
    subprocess.run(["pgmramp", "-lr", "40", "30"], stdout=f, check=True)
fits8 = os.path.join(WORK, "ramp.fits")
run(ex("pnm2fits"), ramp, fits8)
fitsverify_ok(fits8)
ramp_pixels = read_pnm(ramp)
with fits.open(fits8) as hdul:
    check(hdul[0].header["BITPIX"] == 8, "8-bit header")
    check(np.array_equal(hdul[0].data, ramp_pixels[::-1]), "8-bit FITS samples")
run(ex("fits2eps"), fits8, os.path.join(WORK, "ramp"))
check(np.array_equal(read_pnm(os.path.join(WORK, "ramp.pgm")), ramp_pixels), "8-bit PGM")
# The EPS box: the largest whole enlargement whose long side stays within 144
# points (40 x 30 three times; the 128 x 96 star field above once).
boxes = {path: re.search(r"^%%BoundingBox: (.*)$", open(path).read(), re.M).group(1)
         for path in (os.path.join(WORK, "ramp.eps"), base16 + ".eps")}
check(list(boxes.values()) == ["0 0 120 90", "0 0 128 96"], "EPS boxes %s" % boxes)

# A FITS file made by astropy: an empty primary unit and a named image with a
# reference position of 1 radian by 0.5 radian.
sky = os.path.join(WORK, "sky.fits")
# (name="Intensity" would be written upper case; the header card keeps the case.)
image = fits.ImageHDU(np.arange(12, dtype=np.int16).reshape(3, 4))
image.header["EXTNAME"] = "Intensity"
image.header["CRVAL1"] = np.degrees(1.0)
image.header["CRVAL2"] = np.degrees(0.5)
fits.HDUList([fits.PrimaryHDU(), image]).writeto(sky)
sample_set = os.path.join(SAMPLES, "starfield_set.fits")
fitsverify_ok(sample_set)
info = run(ex("imageinfo"), sky, starfield, fits16, sample_set).splitlines()
expected = [
    sky + ": FITS unit 0, no data",
    sky + ": FITS unit 1 'Intensity', 4 x 3 x 1, 2 bytes per value, reference 03 49 10.99 +28 38 52.4",
    starfield + ": PNM, 128 x 96, samples %d to %d" % (original.min(), original.max()),
    fits16 + ": FITS unit 0, 128 x 96 x 1, 2 bytes per value",
    sample_set + ": FITS unit 0, no data",
    sample_set + ": FITS unit 1 'Intensity', 64 x 48 x 1, 2 bytes per value, reference 10 45 00.00 +12 30 00.0",
    sample_set + ": FITS unit 2 'Weight', 64 x 48 x 1, 1 byte per value, reference 10 45 00.00 +12 30 00.0",
]
check(info == expected, "imageinfo printed\n%s\nexpected\n%s" % ("\n".join(info), "\n".join(expected)))

# Bad input: a clean failure with status 1. FITS files the header reader
# refuses (a negative axis, a size too large) or that end inside a data unit.
def bad_fits(name, cards, data=b""):
    path = os.path.join(WORK, name)
    header = b"".join(("%-8s= %20s" % kv).ljust(80).encode() for kv in [("SIMPLE", "T")] + cards)
    header = (header + b"END".ljust(80)).ljust(2880)
    with open(path, "wb") as f:
        f.write(header + data)
    return path


negative = bad_fits("negative.fits", [("BITPIX", 8), ("NAXIS", 2), ("NAXIS1", -5), ("NAXIS2", 3)])
huge = bad_fits("huge.fits", [("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", 100000), ("NAXIS2", 100000)])
short = bad_fits("short.fits", [("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", 40), ("NAXIS2", 30)], bytes(100))
# A file cut inside its second unit's header, after BITPIX and before NAXIS:
# that header alone reads as a unit without data.
cut = bad_fits("cut.fits", [("BITPIX", 8), ("NAXIS", 0)],
               ("%-8s= %20s" % ("XTENSION", "'IMAGE'")).ljust(80).encode() +
               ("%-8s= %20s" % ("BITPIX", 16)).ljust(80).encode())
for args in ([ex("pnm2fits"), sky, os.path.join(WORK, "x.fits")],
             [ex("fits2eps"), starfield, os.path.join(WORK, "x")],
             [ex("imageinfo"), os.path.join(WORK, "missing")],
             [ex("imageinfo"), negative], [ex("imageinfo"), huge], [ex("imageinfo"), short],
             [ex("imageinfo"), cut]):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    check(result.returncode == 1, "%s exited %d, expected 1" % (" ".join(args), result.returncode))
    check("-5 x" not in result.stdout, "%s printed a refused size" % " ".join(args))
    check("unit 1" not in result.stdout, "%s listed a unit the file cuts short" % " ".join(args))
# Output that cannot be written is no success.
if os.path.exists("/dev/full"):
    with open("/dev/full", "w") as full:
        status = subprocess.run([ex("imageinfo"), starfield], stdout=full,
                                stderr=subprocess.DEVNULL).returncode
    check(status == 1, "imageinfo > /dev/full exited %d, expected 1" % status)
print("examples: all checks passed")
