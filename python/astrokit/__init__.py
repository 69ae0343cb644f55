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
    TruncatedFileError,
    __version__,
    parse_date,
    parse_equatorial,
    read_ephemeris,
    sexagesimal,
)

_logging.getLogger("astrokit").addHandler(_logging.NullHandler())

__all__ = [
    "Ephemeris",
    "TruncatedFileError",
    "__version__",
    "parse_date",
    "parse_equatorial",
    "read_ephemeris",
    "sexagesimal",
]
