/* pnm2fits: a binary PGM or PPM file as a minimal FITS image.
**
**   pnm2fits IN.pgm OUT.fits
**
** Reads IN with read_pnm_grey16 (of a PPM file the green channel) and writes
** OUT with dump_fits_image_c when every sample fits in 8 bits, otherwise with
** dump_fits_image_s. PNM puts the first row at the top of the picture, FITS
** viewers put it at the bottom, so the rows are flipped on the way: the image
** shows upright in both.
**
** A 16-bit FITS file is written under BITPIX 16 without BZERO: other FITS
** readers show samples of 32768 and above as negative numbers. The program
** says so when the image holds such samples.
**
** Exit status: 0 when OUT was written, 1 otherwise. The library's progress
** lines and messages go to the standard error stream.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imageio/fits.h"
#include "imageio/pnm.h"

int main(int argc, char **argv) {
    uint16_t *samples = NULL;
    int width = 0, height = 0, status = 1;
    uint16_t max = 0;
    size_t n, i;

    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.pgm OUT.fits\n", argv[0]);
        return 1;
    }
    if (read_pnm_grey16(argv[1], &samples, &width, &height) != 0) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }

    /* Flip the rows in place: first row last. */
    n = (size_t)width * (size_t)height;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint16_t *a = samples + (size_t)top * (size_t)width;
        uint16_t *b = samples + (size_t)bottom * (size_t)width;
        for (int x = 0; x < width; ++x) {
            uint16_t t = a[x];
            a[x] = b[x];
            b[x] = t;
        }
    }
    for (i = 0; i < n; ++i)
        if (samples[i] > max) max = samples[i];

    if (max <= 255) {
        /* Every sample fits a byte: BITPIX 8, which every FITS reader takes as unsigned. */
        uint8_t *bytes = malloc(n ? n : 1);
        if (!bytes) {
            perror("malloc()");
        } else {
            for (i = 0; i < n; ++i)
                bytes[i] = (uint8_t)samples[i];
            status = dump_fits_image_c(argv[2], bytes, width, height) == 0 ? 0 : 1;
            free(bytes);
        }
    } else {
        if (max >= 32768)
            fprintf(stderr,
                    "%s: note: %s holds samples of 32768 and above; they are written as "
                    "raw 16-bit patterns (BITPIX 16, no BZERO), which other FITS readers "
                    "show as negative numbers\n",
                    argv[0], argv[2]);
        status = dump_fits_image_s(argv[2], samples, width, height) == 0 ? 0 : 1;
    }
    free(samples);
    if (status == 0)
        printf("%s: %d x %d, %d-bit samples (largest %u) -> %s\n", argv[1], width, height,
               max <= 255 ? 8 : 16, (unsigned)max, argv[2]);
    else
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return status;
}
