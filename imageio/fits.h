/* fits.h: FITS headers, single images and image sets. */
#ifndef IMAGEIO_FITS_H
#define IMAGEIO_FITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fits_image {
    int32_t bytes_per_value, naxis, naxis1, naxis2, naxis3;
    double crpix1, crpix2, crval1, crval2, cdelt1, cdelt2;
    int32_t n_values, data_size, data_size_padded;
    char extname[72];
    void *data;
} fits_image;

typedef struct fits_image_set {
    fits_image intensity, weight, coverage;
} fits_image_set;

int read_fitsheader(int fd, fits_image *image);
int read_fits_image(fits_image *image, const char *path);
void write_fitsheader(int fd, const fits_image *image);
int write_fits_image(int fd, fits_image *image);
int dump_fits_image_s(const char *path, const uint16_t *samples, int naxis1, int naxis2);
int dump_fits_image_c(const char *path, const uint8_t *samples, int naxis1, int naxis2);
int read_image_set(fits_image_set *set, const char *path);
int read_image_sets(fits_image_set *sets, const char *const *paths, int count, int *width,
                    int *height, int *n_pixels);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_FITS_H */
