/* pnm.h: binary PGM export and PGM/PPM import. */
#ifndef IMAGEIO_PNM_H
#define IMAGEIO_PNM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int dump_pgm8(const char *path, const uint8_t *samples, int columns, int rows);
int dump_pgm16(const char *path, const uint16_t *samples, int columns, int rows);
int read_pnm_grey16(const char *path, uint16_t **buffer, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_PNM_H */
