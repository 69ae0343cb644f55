/* date.h: month tables for the tokeniser and the date reader.
**
** Read-only data, no code. Everything is in calendar order, index 0 being
** January. The name is older than the contents: the date reader itself is
** declared in coords/parse.h, but hosts include this header as
** "coords/date.h", so it keeps that name.
*/
#ifndef COORDS_DATE_H
#define COORDS_DATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* months3: the twelve three-letter abbreviations "Jan" to "Dec", each
** NUL-terminated in four bytes. The tokeniser compares three-letter words
** (and such a word followed by '.') with them, ignoring ASCII case. */
extern const char months3[12][4];

/* month_offset: days of a common (non-leap) year before each month:
** 0, 31, 59, ..., 334. The date reader adds one day from March on in a
** Gregorian leap year. */
extern const int32_t month_offset[12];

/* months: the twelve full month names, used by the tokeniser only. The
** second entry is spelled "Febuary"; the word "February" is no month. */
extern const char *const months[12];

#ifdef __cplusplus
}
#endif

#endif /* COORDS_DATE_H */
