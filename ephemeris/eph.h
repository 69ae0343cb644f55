/* eph.h: ephemeris lines and files.
**
** An ephemeris file is a text table with one dated sky position of a moving
** object per line: a date at the start of the line, then a right ascension,
** a declination, optionally a magnitude and two positional error values in
** arcseconds, with other columns allowed between them. The fields are found
** by token type, left to right, not by column position:
**
**     date  [any]  RA  [any]  DEC  [any]  mag|n.a.  [any]  err1  [any]  err2  [ignored]
**
**   date  a bare MJD or JD with a decimal point, or a calendar date with a
**         decimal day or a time (2004-Jan-05 12:30, 2004 01 05.5, ...)
**   RA    hh mm ss[.s] or decimal degrees, starting at an unsigned number
**   DEC   +dd mm ss[.s] or decimal degrees, starting at a signed number or
**         an unsigned decimal number (unsigned integers are skipped)
**   mag   the first unsigned decimal number after DEC; a word beginning
**         "n.a." stands for a missing magnitude
**   err   the next two unsigned decimal numbers, in arcseconds
**
** Inside, angles are radians and dates Modified Julian Dates (days).
**
** Messages go to stderr, or to the calling thread's message handler
** (imageio/message.h). Errors of single lines are counted, never printed;
** a time-step discontinuity is printed, in the form
** "file:line: error: message". The error count, the line count and the file
** name of the last load are process-wide: nothing here is reentrant, and a
** summary belongs to the most recent load. Number conversion and formatting
** do not depend on the process locale.
*/
#ifndef EPHEMERIS_EPH_H
#define EPHEMERIS_EPH_H

#include <stdint.h>
#include <stdio.h>

#include "imageio/radec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of eph_point.flags: EPH_HAS_MAG, mag was read from the line;
** EPH_HAS_ERR, both err1 and err2 were read from the line. */
enum { EPH_HAS_MAG = 1, EPH_HAS_ERR = 2 };

/* One parsed ephemeris line. Whatever the line does not supply is 0; mag
** is 15.0 without EPH_HAS_MAG for an "n.a." magnitude, and err1 may hold a
** value without EPH_HAS_ERR when the line ends before the second error. */
typedef struct eph_point {
    radec pos;     /* right ascension and declination, radians */
    double err1;   /* first error value, radians */
    double err2;   /* second error value, radians */
    double mjd;    /* date, Modified Julian Date */
    double mag;    /* magnitude */
    int32_t flags; /* EPH_HAS_MAG | EPH_HAS_ERR */
} eph_point;

/* A loaded ephemeris file: this header and, in the same malloc block right
** behind it, the n_points points, which `points` addresses.
**   start_mjd  MJD of the first point
**   step       MJD of the second point minus that of the first, days
**   mag_*      smallest, average, largest of the n_mag magnitudes counted
**   err_*      the same for the n_err combined errors sqrt(err1^2 + err2^2),
**              radians
** Statistics that nothing set read 0. */
typedef struct ephemeris {
    double start_mjd, step, mag_min, mag_av, mag_max, err_min, err_av, err_max;
    int32_t n_points, n_mag, n_err;
    eph_point *points;
} ephemeris;

/* eph_err: report one error of the line being parsed.
**   Given:    msg   message text, read only
**   Adds one to the process-wide error count and prints nothing: errors
**   are counted, not shown, and there is no setting that shows them. The
**   one exception is the time-step message of read_ephemeris, which is
**   printed through this function as "%s:%d: error: %s\n" (file name,
**   line number, msg) on stderr; before any file name was set the name
**   reads "(no file)". */
void eph_err(const char *msg);

/* eph_parse_line: turn one text line into a point.
**   Given:    line  NUL-terminated, a trailing newline allowed; not modified
**   Returned: pt    the point; every field is cleared first
**   Result:   0 when the line gave at least a date, a right ascension and a
**             declination; -1 otherwise (pt is then of no use)
**   A line without any token gives -1 silently; every other rejected line
**   is passed to eph_err with the reason. A missing magnitude or missing
**   errors are no error. No allocation; not reentrant (eph_err). */
int eph_parse_line(const char *line, eph_point *pt);

/* read_ephemeris: load a whole ephemeris file.
**   Given:    path  the file; kept by reference for eph_err and eph_summary,
**                   so it must stay valid while those may use it
**   Result:   the loaded record, one malloc block that the caller releases
**             with free(); or NULL when the file cannot be opened or read,
**             or memory runs out
**   Lines are taken as a 255-byte line buffer gives them (the file itself
**   is read in 64 KiB blocks): a longer line is read in pieces of at most
**   254 characters, each counted and parsed as a line of its own. Lines
**   that do not parse are skipped. The time step is set by the first two
**   points; a point more than 0.001 day away from the previous point plus
**   the step ends the load with the message "timestep discontinuity!
**   stopping parsing" (the points before it are returned; that line's
**   magnitude and error still count in the statistics). A file without a
**   valid line gives a record with n_points 0.
**   Messages: perror "fopen()" then "unable to open <path>"; perror
**   "fgets()" on a read error (the names of the stdio calls this loader
**   once made, kept for the hosts and logs that match them); perror
**   "malloc()" when memory runs out. */
ephemeris *read_ephemeris(const char *path);

/* eph_summary: print the statistics of the most recent load.
**   Given:    out  stream to write to
**             eph  the record that the most recent read_ephemeris returned
**   Writes, with tabs as shown:
**       Ephemeris <file>:
**       	lines:		<lines read>
**       	points:		<n_points>
**       	errors:		<errors of all loads so far>
**       	start MJD:	<%f>
**       	time step:	<%f>
**       	mag min/av/max:	<%.2f/%.2f/%.2f, or unknown>
**       	err min/av/max:	<the same in arcseconds, or unknown>
**   and an empty line. Writes nothing when out or eph is NULL. */
void eph_summary(FILE *out, const ephemeris *eph);

#ifdef __cplusplus
}
#endif

#endif /* EPHEMERIS_EPH_H */
