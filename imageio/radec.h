/* radec.h: an equatorial position, shared by the coordinate parser and the
** sexagesimal formatter.
**
** Both members are in radians: ra is the right ascension (0 to 2 pi; the
** sexagesimal routines wrap other values into that range), dec the
** declination (-pi/2 to +pi/2).
*/
#ifndef IMAGEIO_RADEC_H
#define IMAGEIO_RADEC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct radec {
    double ra;  /* right ascension, radians */
    double dec; /* declination, radians */
} radec;

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_RADEC_H */
