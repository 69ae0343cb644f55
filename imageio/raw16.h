/* raw16.h: headerless raw 16-bit images. */
#ifndef IMAGEIO_RAW16_H
#define IMAGEIO_RAW16_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int read_raw16(const char *path, uint16_t **buffer, int expected_size, int width, int offset);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_RAW16_H */
