#!/usr/bin/env python3
"""Writes the sample images of the examples, from a fixed seed:

- starfield.pgm: a synthetic 16-bit star field of 128 x 96 pixels (binary
  PGM, maxval 65535), stars as Gaussian profiles and a small galaxy on a sky
  background with noise;
- starfield_set.fits: the same field binned 2 x 2 as an image set, a FITS
  file of an empty primary unit and the units Intensity (BITPIX 16, 64 x 48,
  with a reference position) and Weight (BITPIX 8).

Usage: python3 samples/make_starfield.py [DIR]   (default: the samples folder)
Needs only the Python standard library.
"""
import math
import os
import random
import sys

WIDTH, HEIGHT = 128, 96
SKY, NOISE = 1200.0, 40.0


def card(key, value=None):
    """One 80-character header card; strings quoted, numbers right-aligned."""
    if value is None:
        return key.ljust(80).encode()
    if isinstance(value, bool):
        text = ("T" if value else "F").rjust(20)
    elif isinstance(value, str):
        text = ("'%s'" % value.ljust(8)).ljust(20)
    else:
        text = str(value).rjust(20)
    return ("%-8s= %s" % (key, text)).ljust(80).encode()


def unit(cards, data=b""):
    """A header of the given cards and END, then the data, each padded to 2880 bytes."""
    header = b"".join(cards) + card("END")
    header += b" " * (-len(header) % 2880)
    return header + data + b"\0" * (-len(data) % 2880)


def write_set(path, samples):
    """The field binned 2 x 2 (mean) as Intensity, a weight map as Weight."""
    w, h = WIDTH // 2, HEIGHT // 2
    binned = [[sum(samples[(2 * y + j) * WIDTH + 2 * x + i] for i in (0, 1) for j in (0, 1)) // 4
               for x in range(w)] for y in range(h)]
    # FITS rows run bottom up: the first row written is the bottom of the picture.
    intensity = b"".join(v.to_bytes(2, "big") for row in reversed(binned) for v in row)
    weight = bytes(min(255, 100 + abs(x - w // 2) + abs(y - h // 2)) for y in range(h) for x in range(w))
    image = [card("BITPIX", 16), card("NAXIS", 2), card("NAXIS1", w), card("NAXIS2", h),
             card("PCOUNT", 0), card("GCOUNT", 1)]
    wcs = [card("CTYPE1", "RA---TAN"), card("CTYPE2", "DEC--TAN"), card("CRPIX1", 32.5),
           card("CRPIX2", 24.5), card("CRVAL1", 161.25), card("CRVAL2", 12.5),
           card("CDELT1", -0.0005), card("CDELT2", 0.0005)]
    with open(path, "wb") as f:
        f.write(unit([card("SIMPLE", True), card("BITPIX", 8), card("NAXIS", 0), card("EXTEND", True)]))
        f.write(unit([card("XTENSION", "IMAGE")] + image + [card("EXTNAME", "Intensity")] + wcs,
                     intensity))
        weight_cards = [card("XTENSION", "IMAGE"), card("BITPIX", 8)] + image[1:]
        f.write(unit(weight_cards + [card("EXTNAME", "Weight")] + wcs, weight))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(out_dir, "starfield.pgm")
    samples = []
    rng = random.Random(20261212)
    stars = [(rng.uniform(0, WIDTH), rng.uniform(0, HEIGHT), 400 + 28000 * rng.random() ** 4,
              rng.uniform(0.8, 1.6)) for _ in range(60)]
    raster = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            v = SKY + rng.gauss(0.0, NOISE)
            for sx, sy, peak, sigma in stars:
                d2 = (x - sx) ** 2 + (y - sy) ** 2
                if d2 < 64 * sigma * sigma:
                    v += peak * math.exp(-d2 / (2 * sigma * sigma))
            # A small galaxy: a wide, elongated profile near the centre.
            dx, dy = x - 70.0, y - 40.0
            u, w = 0.8 * dx + 0.6 * dy, -0.6 * dx + 0.8 * dy
            v += 6000.0 * math.exp(-((u / 14.0) ** 2 + (w / 5.0) ** 2))
            s = max(0, min(65535, int(round(v))))
            samples.append(s)
            raster += bytes((s >> 8, s & 0xFF))
    with open(out, "wb") as f:
        f.write(b"P5\n# astrokit sample: synthetic star field\n%d %d\n65535\n" % (WIDTH, HEIGHT))
        f.write(raster)
    write_set(os.path.join(out_dir, "starfield_set.fits"), samples)


if __name__ == "__main__":
    main()
