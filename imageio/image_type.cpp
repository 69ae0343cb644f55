#include "imageio/image_type.h"

#include <cstdio>
#include <cstring>

#include "ascii.hpp"
#include "handles.hpp"
#include "message.hpp"

int identify_image_type(const char *path) {
    if (path == nullptr || path[0] == '\0') return IMAGE_TYPE_ERROR;

    astrokit::file_ptr in(astrokit::open_stream(path)); // close-on-exec
    if (!in) {
        astrokit::msg_perror("fopen()");
        return IMAGE_TYPE_ERROR;
    }

    // The kind is told by the first four bytes alone (a pipe is read until
    // they come or it ends, through any signal).
    unsigned char magic[4];
    if (!astrokit::read_bytes(in.get(), magic, sizeof magic)) {
        // The line names read_generic_image_s(), not this routine; callers match
        // the text as it stands, so it stays.
        astrokit::msg_puts(
            "read_generic_image_s(): unable to read first 4 bytes to determine type\n");
        return IMAGE_TYPE_ERROR;
    }

    if (std::memcmp(magic, "FOVb", 4) == 0) return IMAGE_TYPE_FOVB;
    if (std::memcmp(magic, "SIMP", 4) == 0) return IMAGE_TYPE_FITS;
    if (magic[0] == 'P' && astrokit::ascii::is_digit(static_cast<char>(magic[1])))
        return IMAGE_TYPE_PNM;
    return IMAGE_TYPE_OTHER;
}
