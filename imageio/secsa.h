/* secsa.h: a position as fixed-width sexagesimal text. */
#ifndef IMAGEIO_SECSA_H
#define IMAGEIO_SECSA_H

#include "imageio/radec.h"

#ifdef __cplusplus
extern "C" {
#endif

extern char __secsagesimal_string[24];
char *secsa_str(const radec *pos);
char *secsa_trunc_str(const radec *pos);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_SECSA_H */
