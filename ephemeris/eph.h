/* eph.h: ephemeris lines and files. */
#ifndef EPHEMERIS_EPH_H
#define EPHEMERIS_EPH_H

#include <stdint.h>
#include <stdio.h>

#include "imageio/radec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { EPH_HAS_MAG = 1, EPH_HAS_ERR = 2 };

typedef struct eph_point {
    radec pos;
    double err1;
    double err2;
    double mjd;
    double mag;
    int32_t flags;
} eph_point;

typedef struct ephemeris {
    double start_mjd, step, mag_min, mag_av, mag_max, err_min, err_av, err_max;
    int32_t n_points, n_mag, n_err;
    eph_point *points;
} ephemeris;

void eph_err(const char *msg);
int eph_parse_line(const char *line, eph_point *pt);
ephemeris *read_ephemeris(const char *path);
void eph_summary(FILE *out, const ephemeris *eph);

#ifdef __cplusplus
}
#endif

#endif /* EPHEMERIS_EPH_H */
