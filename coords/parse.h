/* parse.h: tokens, dates and equatorial coordinates read from text.
**
** Angles come out in radians, dates as Modified Julian Dates (days).
** Nothing here allocates or prints, except the "s = %f" line that the
** declination reader writes to stderr for arcseconds above 60.
** The readers report failure through parse_err_str, a process-wide
** pointer to a constant message: not reentrant, one thread only.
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
    TOK_END = 0,
    TOK_UINT = 1,
    TOK_SINT = 2,
    TOK_UREAL = 3,
    TOK_SREAL = 4,
    TOK_MONTH = 5,
    TOK_OTHER = 255
};

typedef struct token {
    const char *text; /* first character inside the caller's line; null in the end marker */
    int32_t len;      /* characters in the token */
    int32_t type;     /* TOK_* code */
    int32_t joined;   /* 1 when tied to the next token by ':' '-' or '/' */
    union {
        int32_t ival;
        double dval;
    };
} token;

extern const char *parse_err_str;

int tokenise(const char *line, token *tokens, int capacity);
int tok_get_date(const token *t, double *mjd);
int tok_get_ra(const token *t, double *ra);
int tok_get_dec(const token *t, double *dec);
int parse_equatorial(const char *text, radec *pos);

#ifdef __cplusplus
}
#endif

#endif /* COORDS_PARSE_H */
