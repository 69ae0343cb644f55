// fits_tool: drives the FITS routines for the interop tests, which check its
// files with outside tools (fitsverify, astropy) and give it files that those
// tools wrote. Raw sample files are plain arrays in host byte order.
//
//   fits_tool dump16 RAW WIDTH HEIGHT OUT.fits    dump_fits_image_s
//   fits_tool dump8 RAW WIDTH HEIGHT OUT.fits     dump_fits_image_c
//   fits_tool write RAW BYTES WIDTH HEIGHT OUT.fits   write_fits_image
//   fits_tool read IN.fits OUT.raw                read_fits_image; prints
//       "bytes_per_value naxis naxis1 naxis2 naxis3 n_values extname"
//   fits_tool readset IN.fits PREFIX              read_image_set; writes
//       PREFIX.<role>.raw and prints "role bytes_per_value naxis1 naxis2"
//       for each image found
//
// Exit status 0 on success, 1 when the routine failed, 2 on a usage error.
#include "imageio/checkio.h"
#include "imageio/fits.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::vector<char> slurp(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool spill(const std::string &path, const void *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

int usage() {
    std::fputs("usage: fits_tool dump16|dump8|write|read|readset ...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];

    if ((cmd == "dump16" || cmd == "dump8") && argc == 6) {
        std::vector<char> raw = slurp(argv[2]);
        int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        int rc =
            cmd == "dump16"
                ? dump_fits_image_s(argv[5], reinterpret_cast<const uint16_t *>(raw.data()), w, h)
                : dump_fits_image_c(argv[5], reinterpret_cast<const uint8_t *>(raw.data()), w, h);
        return rc == 0 ? 0 : 1;
    }

    if (cmd == "write" && argc == 7) {
        std::vector<char> raw = slurp(argv[2]);
        fits_image image{};
        image.bytes_per_value = std::atoi(argv[3]);
        image.naxis = 2;
        image.naxis1 = std::atoi(argv[4]);
        image.naxis2 = std::atoi(argv[5]);
        image.n_values = image.naxis1 * image.naxis2;
        image.data_size = image.n_values * image.bytes_per_value;
        image.data_size_padded = (image.data_size + 2879) / 2880 * 2880;
        raw.resize(static_cast<std::size_t>(image.data_size_padded), '\0');
        image.data = raw.data();
        int fd = check_open(argv[6], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return 1;
        int put = write_fits_image(fd, &image);
        if (::close(fd) != 0) return 1;
        return put == image.data_size_padded ? 0 : 1;
    }

    if (cmd == "read" && argc == 4) {
        fits_image image{};
        int rc = read_fits_image(&image, argv[2]);
        if (rc == 0) {
            std::printf("%d %d %d %d %d %d %s\n", image.bytes_per_value, image.naxis, image.naxis1,
                        image.naxis2, image.naxis3, image.n_values, image.extname);
            std::size_t size = static_cast<std::size_t>(image.n_values) *
                               static_cast<std::size_t>(image.bytes_per_value);
            if (!spill(argv[3], image.data, size)) rc = 1;
        }
        std::free(image.data);
        return rc == 0 ? 0 : 1;
    }

    if (cmd == "readset" && argc == 4) {
        fits_image_set set{};
        int rc = read_image_set(&set, argv[2]);
        const struct {
            const char *role;
            const fits_image &image;
        } images[] = {
            {"intensity", set.intensity}, {"weight", set.weight}, {"coverage", set.coverage}};
        for (const auto &i : images) {
            if (i.image.data == nullptr) continue;
            std::printf("%s %d %d %d\n", i.role, i.image.bytes_per_value, i.image.naxis1,
                        i.image.naxis2);
            std::size_t size = static_cast<std::size_t>(i.image.n_values) *
                               static_cast<std::size_t>(i.image.bytes_per_value);
            if (!spill(std::string(argv[3]) + "." + i.role + ".raw", i.image.data, size)) rc = 1;
        }
        std::free(set.intensity.data);
        std::free(set.weight.data);
        std::free(set.coverage.data);
        return rc == 0 ? 0 : 1;
    }

    return usage();
}
