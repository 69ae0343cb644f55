/* A C host that takes the libraries' messages with a handler of its own,
** built against an installed copy. The messages of imageio itself and of the
** default checked I/O calls (checkio) must all reach the handler of the
** thread, whichever library the program's copy of the handler calls came
** from and however the shared library binds its own calls.
**
** Usage: message_host DIR    exit status 0 when every message reached the
**                            handler and nothing went to stderr.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "imageio/checkio.h"
#include "imageio/fits.h"
#include "imageio/message.h"
#include "imageio/pnm.h"

/* What the handler saw: whether a message began with the text looked for. */
struct seen {
    const char *want;
    int found;
};

static void take(void *context, const char *text, int error) {
    struct seen *s = context;
    (void)error;
    if (strncmp(text, s->want, strlen(s->want)) == 0) s->found = 1;
}

static int expect(const char *who, struct seen *s) {
    if (s->found) return 0;
    fprintf(stderr, "message_host: the message '%s...' of %s did not reach the handler\n", s->want,
            who);
    return 1;
}

int main(int argc, char **argv) {
    struct seen s = {"", 0};
    imageio_message_handler handler = {take, &s};
    char missing[4096];
    uint16_t *samples = NULL;
    int width = 0, height = 0, failed = 0;
    fits_image image;

    if (argc != 2) return 2;
    snprintf(missing, sizeof missing, "%s/no-such-dir/missing", argv[1]);
    imageio_set_message_handler(handler);

    /* imageio's own message (perror of fopen). */
    s.want = "fopen(): ";
    s.found = 0;
    if (read_pnm_grey16(missing, &samples, &width, &height) == 0) return 2;
    free(samples);
    failed |= expect("imageio", &s);

    /* checkio's messages, through a FITS reader of imageio. */
    s.want = "check_open(): unable to open ";
    s.found = 0;
    memset(&image, 0, sizeof image);
    if (read_fits_image(&image, missing) == 0) return 2;
    free(image.data);
    failed |= expect("checkio", &s);

    if (!failed) puts("message_host: ok");
    return failed;
}
