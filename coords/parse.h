/* parse.h: tokens, dates and equatorial coordinates read from text.
**
** Angles come out in radians, dates as Modified Julian Dates (days,
** MJD = JD - 2400000.5, MJD 0.0 being 1858 November 17 at 0h).
**
** tokenise splits a line into typed tokens that point into the caller's
** line; the readers tok_get_date, tok_get_ra and tok_get_dec read one field
** each from such a token array and return how many tokens they consumed, or
** 0 with parse_err_str pointing at a constant message. parse_equatorial
** reads a whole "RA Dec" text.
**
** Accepted texts (fields may be separated by blanks or tabs; hours, minutes
** and seconds, degrees and arcminutes also by ':' '-' or '/'):
**   right ascension  hh mm ss[.s]  (two-digit hours 00-23 and minutes,
**                                   seconds up to 60 included)
**                    ddd.d         (decimal degrees, with a point, below 360)
**   declination      +dd mm ss[.s] (signed two-digit degrees -89 to +89)
**                    [+-]dd.d      (decimal degrees, strictly inside +-90)
**   date             yyyy mm|Mon dd hh[:mm[:ss]] | yyyy mm|Mon dd hhmm[ss]
**                    yyyy mm|Mon dd.d | mjd.d (below 1000000) | jd.d
**
** Nothing here allocates. Nothing prints, except the line "s = %f\n" that
** the declination reader writes to stderr (or to the thread's message
** handler, imageio/message.h) for arcseconds above 60. Number
** conversion ignores the process locale ('.' is always the decimal point).
** parse_err_str is process-wide and unlocked: the readers are not
** reentrant; use them from one thread.
*/
#ifndef COORDS_PARSE_H
#define COORDS_PARSE_H

#include <stdint.h>

#include "imageio/radec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Token type codes. */
enum {
    TOK_END = 0,    /* end marker of a token array; nothing else is set */
    TOK_UINT = 1,   /* digits only: ival */
    TOK_SINT = 2,   /* '+' or '-' then digits only (maybe none): ival */
    TOK_UREAL = 3,  /* digits with exactly one '.': dval */
    TOK_SREAL = 4,  /* '+' or '-', then digits with exactly one '.': dval */
    TOK_MONTH = 5,  /* month abbreviation or full name: ival = 1 to 12 */
    TOK_OTHER = 255 /* anything else: no value */
};

typedef struct token {
    const char *text; /* first character inside the caller's line, not
                         NUL-terminated; null in the end marker */
    int32_t len;      /* characters in the token, at least 1 */
    int32_t type;     /* TOK_* code */
    int32_t joined;   /* 1 when the next character is ':' '-' or '/' and the
                         next token starts right after it; else 0 */
    union {
        int32_t ival; /* TOK_UINT, TOK_SINT (saturated at the int32_t bounds), TOK_MONTH */
        double dval;  /* TOK_UREAL, TOK_SREAL */
    };
} token;

/* parse_err_str: message of the last failed date or coordinate reading.
** A constant string (never free it); null until the first failure; only
** meaningful right after a reader returned 0 (a success leaves it as it
** was). Messages: "invalid date", "date before MJD 0.0",
** "invalid date (2nd field not valid month)",
** "invalid date (3rd field not valid day no.)", "no valid time after date",
** "invalid time", "invalid minutes", "invalid seconds",
** "degrees >= 360 for RA", "invalid seconds in RA", "invalid secsagesimal RA",
** "degrees out of range for DEC", "invalid arc-seconds in DEC",
** "invalid secsagesimal DEC". */
extern const char *parse_err_str;

/* tokenise: split one line into typed tokens.
**   Given:    line      NUL-terminated, read only; the tokens point into it,
**                       so it must stay alive and unchanged while they are used
**             capacity  records at tokens, end marker included
**   Returned: tokens    n tokens (1 <= n <= capacity - 1), then a TOK_END
**                       marker of which only text (null) and type are written
**   Result:   0 if a token was stored; -1 if none (empty or blank line,
**             capacity 1 or less, null pointers): the array is then untouched
**   Tokens end at separator bytes (value <= 32 as a signed char: controls,
**   blank, bytes 0x80-0xFF) and at the joiners ':' '-' '/'; the one ending
**   character is consumed. A line with more tokens than fit is cut silently.
**   Prints nothing, allocates nothing, keeps no state; thread-safe. */
int tokenise(const char *line, token *tokens, int capacity);

/* tok_get_date: read a date, with an optional time of day, as an MJD.
**   Given:    t    first token to read, inside an array ending with TOK_END
**   Returned: mjd  the date; after a failure it may hold part of a date
**   Result:   tokens consumed: 1 bare MJD (decimal below 1000000) or JD
**             (decimal from 2400000.5 on); 3 year month day.fraction;
**             4 year month day hour, or year month day hhmm / hhmmss;
**             5 ... hour joined to minutes; 6 ... joined to seconds;
**             0 on failure, with parse_err_str set.
**   Years 1858 to 9999 (Gregorian), months as numbers or names; the day is
**   not checked against the month's length (Feb 30 is in March). */
int tok_get_date(const token *t, double *mjd);

/* tok_get_ra: read a right ascension.
**   Given:    t   first token to read, inside an array ending with TOK_END
**   Returned: ra  radians; untouched on failure
**   Result:   1 (decimal degrees) or 3 (hours minutes seconds) tokens
**             consumed; 0 on failure, with parse_err_str set. */
int tok_get_ra(const token *t, double *ra);

/* tok_get_dec: read a declination.
**   Given:    t    first token to read, inside an array ending with TOK_END
**   Returned: dec  radians; untouched on failure
**   Result:   1 (decimal degrees) or 3 (signed degrees, arcminutes,
**             arcseconds) tokens consumed; 0 on failure, with parse_err_str
**             set. Arcseconds above 60 also print "s = %f\n" to stderr. */
int tok_get_dec(const token *t, double *dec);

/* parse_equatorial: read "RA Dec" from a whole text.
**   Given:    text  NUL-terminated coordinate text, read only; at most six
**                   tokens are looked at, anything after the Dec is ignored
**   Returned: pos   ra and dec in radians; after a failure ra may already
**                   hold the right ascension
**   Result:   0 on success; -1 on failure (parse_err_str set by the failing
**             reader; left as it was for a text without tokens). */
int parse_equatorial(const char *text, radec *pos);

#ifdef __cplusplus
}
#endif

#endif /* COORDS_PARSE_H */
