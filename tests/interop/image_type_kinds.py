"""Image kinds of files written by outside tools: netpbm's PBM, PGM and PPM
writers (raw and plain) give the Netpbm kind, astropy's FITS writer the FITS
kind. Usage: image_type_kinds.py PROBE, PROBE printing one kind per file."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

PNM, FITS = 1, 3


def main(probe):
    with tempfile.TemporaryDirectory(prefix="image_type_") as tmp:
        expected = {}

        def netpbm(name, *command):
            path = os.path.join(tmp, name)
            with open(path, "wb") as out:
                subprocess.run(command, stdout=out, check=True)
            expected[path] = PNM

        netpbm("raw.pgm", "pgmmake", "0.5", "5", "3")
        netpbm("plain.pgm", "pgmmake", "-plain", "0.25", "2", "2")
        netpbm("raw.ppm", "ppmmake", "red", "4", "2")
        netpbm("raw.pbm", "pbmmake", "-white", "7", "3")
        netpbm("ramp16.pgm", "pgmramp", "-lr", "-maxval", "65535", "8", "4")

        image = os.path.join(tmp, "image.fits")
        fits.PrimaryHDU(np.arange(12, dtype=np.int16).reshape(3, 4)).writeto(image)
        expected[image] = FITS
        multi = os.path.join(tmp, "multi.fits")
        fits.HDUList([fits.PrimaryHDU(),
                      fits.ImageHDU(np.ones((2, 2), np.float32), name="INTENSITY")]).writeto(multi)
        expected[multi] = FITS

        paths = sorted(expected)
        for path in paths:
            with open(path, "rb") as f:
                print(f"{os.path.basename(path)}: {f.read(4)!r}")
        out = subprocess.run([probe, *paths], capture_output=True, text=True, check=True)
        got = [int(v) for v in out.stdout.split()]
        failed = [(os.path.basename(p), k, expected[p]) for p, k in zip(paths, got)
                  if k != expected[p]]
        if len(got) != len(paths) or failed or out.stderr:
            print(f"kinds {got}, mismatches {failed}, stderr {out.stderr!r}")
            return 1
        print(f"{len(paths)} files identified")
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
