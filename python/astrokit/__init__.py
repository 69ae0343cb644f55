"""astrokit: astronomical positions and images.

Coordinate and date text, ephemeris files, and FITS, PGM/PPM, EPS and raw
16-bit images, through the toolkit's C libraries. Angles are radians and
dates are Modified Julian Dates, as in the C library.

Nothing is printed: the library's progress lines go to the logger
"astrokit" (INFO), other messages of calls that succeed to the same logger
(WARNING), and a failure raises an exception with the library's message.
"""
import logging as _logging

from ._core import (
    Ephemeris,
    ImageSet,
    TruncatedFileError,
    __version__,
    image_kind,
    parse_date,
    parse_equatorial,
    read_ephemeris,
    read_fits,
    read_image_set,
    read_pnm,
    read_raw16,
    sexagesimal,
    write_eps,
    write_fits,
    write_pgm,
)

_logging.getLogger("astrokit").addHandler(_logging.NullHandler())

__all__ = [
    "Ephemeris",
    "ImageSet",
    "TruncatedFileError",
    "__version__",
    "image_kind",
    "parse_date",
    "parse_equatorial",
    "read_ephemeris",
    "read_fits",
    "read_image_set",
    "read_pnm",
    "read_raw16",
    "sexagesimal",
    "write_eps",
    "write_fits",
    "write_pgm",
]
