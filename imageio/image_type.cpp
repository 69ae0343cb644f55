#include "imageio/image_type.h"

#include <cstdio>
#include <cstring>

#include "handles.hpp"
#include "message.hpp"

int identify_image_type(const char *path) {
    if (path == nullptr || path[0] == '\0') return IMAGE_TYPE_ERROR;

    astrokit::file_ptr in(std::fopen(path, "r"));
    if (!in) {
        astrokit::msg_perror("fopen()");
        return IMAGE_TYPE_ERROR;
    }

    // The kind is told by the first four bytes alone.
    unsigned char magic[4];
    if (std::fread(magic, 1, sizeof magic, in.get()) != sizeof magic) {
        astrokit::msg_puts(
            "read_generic_image_s(): unable to read first 4 bytes to determine type\n");
        return IMAGE_TYPE_ERROR;
    }

    if (std::memcmp(magic, "FOVb", 4) == 0) return IMAGE_TYPE_FOVB;
    if (std::memcmp(magic, "SIMP", 4) == 0) return IMAGE_TYPE_FITS;
    if (magic[0] == 'P' && magic[1] >= '0' && magic[1] <= '9') return IMAGE_TYPE_PNM;
    return IMAGE_TYPE_OTHER;
}
