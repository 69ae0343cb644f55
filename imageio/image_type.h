/* image_type.h: an image file's kind from its first four bytes. */
#ifndef IMAGEIO_IMAGE_TYPE_H
#define IMAGEIO_IMAGE_TYPE_H

#ifdef __cplusplus
extern "C" {
#endif

int identify_image_type(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_IMAGE_TYPE_H */
