#!/usr/bin/env python3
"""Writes starfield.pgm, the sample image of the examples: a synthetic 16-bit
star field of 128 x 96 pixels (binary PGM, maxval 65535), stars as Gaussian
profiles on a sky background with noise, from a fixed seed.

Usage: python3 samples/make_starfield.py [OUT]   (default: samples/starfield.pgm)
Needs only the Python standard library.
"""
import math
import os
import random
import sys

WIDTH, HEIGHT = 128, 96
SKY, NOISE = 1200.0, 40.0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "starfield.pgm")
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
            raster += bytes((s >> 8, s & 0xFF))
    with open(out, "wb") as f:
        f.write(b"P5\n# astrokit sample: synthetic star field\n%d %d\n65535\n" % (WIDTH, HEIGHT))
        f.write(raster)


if __name__ == "__main__":
    main()
