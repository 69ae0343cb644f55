/* A small C host of the imageio library, built against an installed copy
** (find_package or pkg-config) or the source tree (add_subdirectory).
** It links imageio and the default checked I/O calls of checkio.
**
** Usage: host_c DIR    writes host_c.pgm and host_c.fits into DIR, reads them
**                      back and checks every value; exit status 0 when all hold.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/secsa.h"

static int fail(const char *what) {
    fprintf(stderr, "host_c: %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    static const uint16_t image[6] = {0, 1, 255, 256, 32768, 65535};
    char pgm[4096], fits[4096];
    uint16_t *back = NULL;
    int width = 0, height = 0, same;
    fits_image header;
    radec pos = {1.0, 0.5};

    if (argc != 2) return fail("usage: host_c DIR");
    snprintf(pgm, sizeof pgm, "%s/host_c.pgm", argv[1]);
    snprintf(fits, sizeof fits, "%s/host_c.fits", argv[1]);

    /* 16-bit PGM out and back. */
    if (dump_pgm16(pgm, image, 3, 2) != 0) return fail("dump_pgm16 failed");
    if (read_pnm_grey16(pgm, &back, &width, &height) != 0) return fail("read_pnm_grey16 failed");
    same = width == 3 && height == 2 && memcmp(back, image, sizeof image) == 0;
    free(back);
    if (!same) return fail("PGM samples differ");
    if (identify_image_type(pgm) != IMAGE_TYPE_PNM) return fail("PGM not identified as PNM");

    /* 16-bit FITS out and back, through the host's checked I/O calls. */
    if (dump_fits_image_s(fits, image, 3, 2) != 0) return fail("dump_fits_image_s failed");
    memset(&header, 0, sizeof header);
    if (read_fits_image(&header, fits) != 0) {
        free(header.data);
        return fail("read_fits_image failed");
    }
    same = header.bytes_per_value == 2 && header.naxis == 2 && header.naxis1 == 3 &&
           header.naxis2 == 2 && memcmp(header.data, image, sizeof image) == 0;
    free(header.data);
    if (!same) return fail("FITS samples differ");
    if (identify_image_type(fits) != IMAGE_TYPE_FITS) return fail("FITS not identified as FITS");

    if (strcmp(secsa_str(&pos), "03 49 10.99 +28 38 52.4") != 0) return fail("secsa_str");
    puts("host_c: ok");
    return 0;
}
