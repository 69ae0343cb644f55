/* secsa.h: a position as fixed-width sexagesimal text.
**
** The position is a radec in radians. Both routines write into the one
** global buffer __secsagesimal_string and return it; the text stays valid
** until the next call of either routine, so a caller that needs two texts
** at once copies the first. Not reentrant: for single-threaded use.
**
** Full form (secsa_str), 23 characters, right ascension to a hundredth of a
** second of time and declination to a tenth of an arcsecond:
**     "03 49 10.99 +28 38 52.4"      (ra = 1, dec = 0.5)
** Short form (secsa_trunc_str), 14 characters, right ascension to a tenth of
** a minute of time and declination to an arcminute:
**     "03 49.2 +28 39"
**
** Each coordinate is rounded once to the form's smallest unit (halves away
** from zero) and then split into fields, so a carry reaches the higher
** fields and no field shows 60. Right ascension wraps into [0 h, 24 h): a
** negative one counts back from 24 h. The declination's sign comes from the
** unrounded value ('-' for a tiny negative value that rounds to zero, '+'
** for negative zero). A declination whose magnitude rounds to exactly 90
** degrees prints as 90 ("+90 00 00.0", "-90 00"); larger magnitudes, which
** are no declinations, wrap modulo 90 degrees. Values so large that the
** rounded count leaves the 32-bit range keep wrapping the same way; a NaN or
** an infinity gives zero fields. The text does not depend on the locale.
*/
#ifndef IMAGEIO_SECSA_H
#define IMAGEIO_SECSA_H

#include "imageio/radec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shared text buffer: starts all zero, holds the text of the last call.
** The name is odd (misspelt, and leading double underscores are reserved in
** C) but hosts link against it as it is, so it stays. */
extern char __secsagesimal_string[24];

/* secsa_str: full sexagesimal form "HH MM SS.ss +DD MM SS.s".
**   Given:    pos  position in radians (only read)
**   Result:   __secsagesimal_string, holding 23 characters and a NUL */
char *secsa_str(const radec *pos);

/* secsa_trunc_str: short sexagesimal form "HH MM.m +DD MM".
**   Given:    pos  position in radians (only read)
**   Result:   __secsagesimal_string, holding 14 characters and a NUL */
char *secsa_trunc_str(const radec *pos);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_SECSA_H */
