/* eps.h: images written as Encapsulated PostScript. */
#ifndef IMAGEIO_EPS_H
#define IMAGEIO_EPS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void fwrite_eps8(FILE *out, const uint8_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix);
void fwrite_eps8_16(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                    int box_height, const char *prefix);
void fwrite_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                  int box_height, const char *prefix);
int dump_eps8(const char *path, const uint8_t *samples, int columns, int rows, int box_width,
              int box_height);
int dump_eps8_16(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height);
int dump_eps12(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
               int box_height);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_EPS_H */
