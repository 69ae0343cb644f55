/* fits2eps: the first image of a FITS file as EPS and as PGM.
**
**   fits2eps [-s] IN.fits OUT
**
** Reads the first header-data unit of IN with read_fits_image (8-bit or 16-bit
** data; of a cube, the first plane) and writes OUT.eps (dump_eps8 or
** dump_eps8_16) and OUT.pgm (dump_pgm8 or dump_pgm16). The EPS draws the first
** row at the bottom, as FITS viewers do; the PGM gets the rows flipped, so
** both show the picture the same way up. The EPS box is the image size in
** points, enlarged by the largest whole factor that keeps its long side at
** 144 points or less (an image of 73 to 144 pixels keeps one point a pixel).
**
** -s stretches the samples linearly from the image's smallest to its largest
**    value over the full range of the sample type before writing (the EPS
**    keeps only the top bits of 16-bit samples, so a faint 16-bit image is
**    black without it).
**
** 16-bit samples are taken as the library reads them: unsigned bit patterns,
** as dump_fits_image_s and pnm2fits write them. BZERO and BSCALE are not read.
**
** Exit status: 0 when both files were written, 1 otherwise.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/pnm.h"

/* Long side, in points (2 inches), up to which a small image's EPS box is enlarged. */
enum { min_box = 144 };

static void stretch16(uint16_t *s, size_t n) {
    uint16_t lo = 65535, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < lo) lo = s[i];
        if (s[i] > hi) hi = s[i];
    }
    if (hi <= lo) return;
    for (size_t i = 0; i < n; ++i)
        s[i] = (uint16_t)(((uint32_t)(s[i] - lo) * 65535u + (hi - lo) / 2) / (uint32_t)(hi - lo));
}

static void stretch8(uint8_t *s, size_t n) {
    uint8_t lo = 255, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < lo) lo = s[i];
        if (s[i] > hi) hi = s[i];
    }
    if (hi <= lo) return;
    for (size_t i = 0; i < n; ++i)
        s[i] = (uint8_t)(((unsigned)(s[i] - lo) * 255u + (hi - lo) / 2u) / (unsigned)(hi - lo));
}

/* A copy of the image with its rows in the opposite order, for the PGM. */
static void *flipped(const void *data, int width, int height, size_t bytes) {
    size_t row = (size_t)width * bytes;
    unsigned char *out = malloc(row * (size_t)height + 1);
    if (!out) {
        perror("malloc()");
        return NULL;
    }
    for (int y = 0; y < height; ++y)
        memcpy(out + (size_t)(height - 1 - y) * row, (const unsigned char *)data + (size_t)y * row,
               row);
    return out;
}

int main(int argc, char **argv) {
    fits_image image;
    int stretch = 0, width, height, box_w, box_h, scale, status = 1;
    char eps[4096], pgm[4096];
    void *pgm_rows = NULL;

    if (argc == 4 && strcmp(argv[1], "-s") == 0) {
        stretch = 1;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: fits2eps [-s] IN.fits OUT   (writes OUT.eps and OUT.pgm)\n");
        return 1;
    }
    if ((size_t)snprintf(eps, sizeof eps, "%s.eps", argv[2]) >= sizeof eps ||
        (size_t)snprintf(pgm, sizeof pgm, "%s.pgm", argv[2]) >= sizeof pgm) {
        fprintf(stderr, "fits2eps: output name too long\n");
        return 1;
    }

    memset(&image, 0, sizeof image);
    if (read_fits_image(&image, argv[1]) != 0) {
        fprintf(stderr, "fits2eps: cannot read an image from %s\n", argv[1]);
        free(image.data);
        return 1;
    }
    width = image.naxis1;
    height = image.naxis2;
    if (image.naxis < 2 || width <= 0 || height <= 0 ||
        (image.bytes_per_value != 1 && image.bytes_per_value != 2)) {
        fprintf(stderr, "fits2eps: %s: need a 2-D image of 8-bit or 16-bit values\n", argv[1]);
        free(image.data);
        return 1;
    }

    /* Box: one point per pixel, enlarged by a whole factor up to min_box on the long side. */
    scale = min_box / (width > height ? width : height);
    if (scale < 1) scale = 1;
    box_w = width * scale;
    box_h = height * scale;

    if (image.bytes_per_value == 2) {
        uint16_t *s = image.data;
        if (stretch) stretch16(s, (size_t)width * (size_t)height);
        pgm_rows = flipped(s, width, height, 2);
        if (pgm_rows && dump_eps8_16(eps, s, width, height, box_w, box_h) == 0 &&
            dump_pgm16(pgm, pgm_rows, width, height) == 0)
            status = 0;
    } else {
        uint8_t *s = image.data;
        if (stretch) stretch8(s, (size_t)width * (size_t)height);
        pgm_rows = flipped(s, width, height, 1);
        if (pgm_rows && dump_eps8(eps, s, width, height, box_w, box_h) == 0 &&
            dump_pgm8(pgm, pgm_rows, width, height) == 0)
            status = 0;
    }
    free(pgm_rows);
    free(image.data);
    if (status == 0)
        printf("%s: %d x %d, %d-bit%s -> %s (%d x %d pt), %s\n", argv[1], width, height,
               8 * image.bytes_per_value, stretch ? ", stretched" : "", eps, box_w, box_h, pgm);
    else
        fprintf(stderr, "fits2eps: cannot write %s and %s\n", eps, pgm);
    return status;
}
