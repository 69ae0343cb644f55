/* date.h: month name tables used by the tokeniser and the date reader. */
#ifndef COORDS_DATE_H
#define COORDS_DATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const char months3[12][4];
extern const int32_t month_offset[12];
extern const char *const months[12];

#ifdef __cplusplus
}
#endif

#endif /* COORDS_DATE_H */
