"""Interop checks of the FITS routines against outside tools.

Run with Debian's python3 (astropy, numpy). The project's code is driven
through the fits_tool executable only; nothing of it is loaded here.

    fits_interop.py FITS_TOOL CASE

CASE is one of:
  dumps         dump_fits_image_s / _c files pass fitsverify and read back
                through astropy with the same samples
  write         write_fits_image files of 4- and 8-byte values pass fitsverify
                and read back through astropy as the same floats
  images        images of BITPIX 8, 16, 32, -32 and -64 (and a cube) written
                by astropy read back through read_fits_image unchanged
  sets          multi-extension files written by astropy read back through
                read_image_set unchanged
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

TOOL = None
WORK = None
failures = []

# Raw sample files hold the tool's host byte order: this host's, or the one
# that FITS_TOOL_BYTEORDER names ("<" or ">") when the tool runs under an
# emulator of another machine.
RAW_ORDER = os.environ.get("FITS_TOOL_BYTEORDER", "=")


def raw_dtype(dtype):
    return np.dtype(dtype).newbyteorder(RAW_ORDER)


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def tool(*args):
    """Runs fits_tool; returns (exit status, stdout). Its stderr (progress
    lines) is shown only when it fails."""
    r = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    if r.returncode != 0:
        sys.stdout.write(r.stderr)
    return r.returncode, r.stdout


def fitsverify(path):
    r = subprocess.run(["fitsverify", path], capture_output=True, text=True)
    ok = r.returncode == 0 and "0 warning(s) and 0 error(s)" in r.stdout
    if not ok:
        sys.stdout.write(r.stdout + r.stderr)
    return ok


def path(name):
    return os.path.join(WORK, name)


def same_bits(a, b):
    """Arrays equal bit for bit (NaN, -0.0 and infinities included)."""
    def native(x):
        x = np.ascontiguousarray(x)
        return x if x.dtype.isnative else x.byteswap().view(x.dtype.newbyteorder())
    a, b = native(a), native(b)
    if a.shape != b.shape or a.dtype.itemsize != b.dtype.itemsize:
        return False
    view = {1: np.uint8, 2: np.uint16, 4: np.uint32, 8: np.uint64}[a.dtype.itemsize]
    return np.array_equal(a.view(view), b.view(view))


def case_dumps():
    rng = np.random.default_rng(20240604)
    for width, height in [(100, 50), (40, 36), (257, 3), (1, 1)]:
        s16 = rng.integers(0, 65536, size=(height, width), dtype=np.uint16)
        s8 = rng.integers(0, 256, size=(height, width), dtype=np.uint8)
        for bits, samples in [(16, s16), (8, s8)]:
            what = f"dump {bits}-bit {width} x {height}"
            raw, out = path("samples.raw"), path(f"dump{bits}.fits")
            samples.astype(raw_dtype(samples.dtype)).tofile(raw)
            rc, _ = tool(f"dump{bits}", raw, width, height, out)
            check(rc == 0, what + ": dump returns 0")
            check(fitsverify(out), what + ": fitsverify finds no warning or error")
            with fits.open(out) as hdul:
                hdr, data = hdul[0].header, hdul[0].data
                check(hdr["BITPIX"] == bits and hdr["NAXIS"] == 2
                      and hdr["NAXIS1"] == width and hdr["NAXIS2"] == height,
                      what + ": astropy reads the header")
                # BITPIX 16 holds the samples' bit patterns, without BZERO.
                check(same_bits(data, samples), what + ": astropy reads the same samples")


def case_write():
    rng = np.random.default_rng(7)
    values = {
        4: np.concatenate([rng.standard_normal(94).astype(np.float32) * 1e3,
                           np.array([0.0, -0.0, np.inf, -np.inf, 3.4e38, 1e-42], np.float32)]),
        8: np.concatenate([rng.standard_normal(94) * 1e100,
                           np.array([0.0, -0.0, np.inf, -np.inf, 1.7e308, 5e-324])]),
    }
    for nbytes, v in values.items():
        what = f"write_fits_image of {nbytes}-byte values"
        v = v.reshape(10, 10)
        raw, out = path("values.raw"), path(f"write{nbytes}.fits")
        v.astype(raw_dtype(v.dtype)).tofile(raw)
        rc, _ = tool("write", raw, nbytes, 10, 10, out)
        check(rc == 0, what + ": written")
        check(fitsverify(out), what + ": fitsverify finds no warning or error")
        with fits.open(out) as hdul:
            check(hdul[0].header["BITPIX"] == -8 * nbytes, what + f": BITPIX {-8 * nbytes}")
            check(same_bits(hdul[0].data, v), what + ": astropy reads the same values")


def case_images():
    rng = np.random.default_rng(42)
    arrays = {
        8: rng.integers(0, 256, size=(37, 53), dtype=np.uint8),
        16: rng.integers(-32768, 32768, size=(61, 47), dtype=np.int16),
        32: rng.integers(-2**31, 2**31, size=(29, 71), dtype=np.int32),
        -32: np.append(rng.standard_normal(33 * 19 - 3),
                       [np.nan, -0.0, np.inf]).astype(np.float32).reshape(33, 19),
        -64: np.append(rng.standard_normal(41 * 23 - 3) * 1e200,
                       [np.nan, -0.0, -np.inf]).reshape(41, 23),
    }
    cases = [(f"BITPIX {b}", a) for b, a in arrays.items()]
    cases.append(("BITPIX 16 cube", rng.integers(-32768, 32768, size=(3, 20, 30), dtype=np.int16)))
    for what, a in cases:
        src, raw = path("astropy.fits"), path("read.raw")
        hdu = fits.PrimaryHDU(a)
        hdu.header["EXTNAME"] = "sci"
        hdu.writeto(src, overwrite=True)
        rc, out = tool("read", src, raw)
        check(rc == 0, what + ": read_fits_image returns 0")
        if rc != 0:
            continue
        fields = out.split()
        naxis3 = a.shape[0] if a.ndim == 3 else 1
        want = [str(a.dtype.itemsize), str(a.ndim), str(a.shape[-1]), str(a.shape[-2]),
                str(naxis3), str(a.size), "sci"]
        check(fields == want, what + f": record {fields} == {want}")
        got = np.fromfile(raw, dtype=raw_dtype(a.dtype)).reshape(a.shape)
        check(same_bits(got, a), what + ": same values in host order")


def case_sets():
    rng = np.random.default_rng(3)
    intensity = rng.standard_normal((45, 64)).astype(np.float32)
    weight = rng.standard_normal((45, 64))
    coverage = rng.integers(0, 1000, size=(12, 8), dtype=np.int16)
    other = rng.integers(0, 255, size=(5, 5), dtype=np.uint8)

    def ext(data, name):
        h = fits.ImageHDU(data)
        h.header["EXTNAME"] = name  # astropy's name= would upper-case it
        return h

    src = path("set.fits")
    fits.HDUList([fits.PrimaryHDU(), ext(other, "Mask"), ext(intensity, "Intensity"),
                  ext(weight, "Weight"), ext(coverage, "Coverage")]).writeto(src, overwrite=True)
    prefix = path("set")
    rc, out = tool("readset", src, prefix)
    check(rc == 0, "astropy multi-extension file: read_image_set returns 0")
    check(out.split("\n") == ["intensity 4 64 45", "weight 8 64 45", "coverage 2 8 12", ""],
          "astropy multi-extension file: the three images by name, " + repr(out))
    for role, a in [("intensity", intensity), ("weight", weight), ("coverage", coverage)]:
        raw = f"{prefix}.{role}.raw"
        got = np.fromfile(raw, dtype=raw_dtype(a.dtype)) if os.path.exists(raw) else None
        check(got is not None and same_bits(got.reshape(a.shape), a),
              f"astropy multi-extension file: same {role} values in host order")

    # Names are exact: astropy's default upper-case names are not kept.
    src = path("upper.fits")
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(intensity, name="Intensity"),
                  fits.ImageHDU(weight, name="Weight")]).writeto(src, overwrite=True)
    rc, out = tool("readset", src, prefix)
    check(rc == 1 and out == "", "upper-case EXTNAME INTENSITY is not kept")


def main():
    global TOOL, WORK
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TOOL = os.path.abspath(sys.argv[1])
    case = {"dumps": case_dumps, "write": case_write, "images": case_images,
            "sets": case_sets}[sys.argv[2]]
    with tempfile.TemporaryDirectory(prefix="fits_interop_") as WORK:
        case()
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
