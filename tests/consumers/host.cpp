// A small C++ host of the imageio library, built against an installed copy
// (find_package or pkg-config) or the source tree (add_subdirectory). It links
// imageio and the default checked I/O calls of checkio.
//
// Usage: host_cxx DIR    writes host_cxx.{eps,pgm,fits,raw} into DIR, reads
//                        them back and checks them; exit status 0 when all hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"
#include "imageio/secsa.h"

namespace {

struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

int fail(const std::string &what) {
    std::cerr << "host_cxx: " << what << '\n';
    return 1;
}

std::string first_line(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return fail("usage: host_cxx DIR");
    const std::string dir = argv[1];
    const int columns = 4, rows = 3;
    std::vector<std::uint8_t> image(columns * rows);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(20 * i);

    // 8-bit EPS and PGM.
    const std::string eps = dir + "/host_cxx.eps", pgm = dir + "/host_cxx.pgm";
    if (dump_eps8(eps.c_str(), image.data(), columns, rows, 40, 30) != 0) return fail("dump_eps8");
    if (first_line(eps) != "%!PS-Adobe-2.0 EPSF-2.0") return fail("EPS header line");
    if (dump_pgm8(pgm.c_str(), image.data(), columns, rows) != 0) return fail("dump_pgm8");
    if (first_line(pgm) != "P5    4   3 255") return fail("PGM header line");

    // 8-bit FITS out and back.
    const std::string fits = dir + "/host_cxx.fits";
    if (dump_fits_image_c(fits.c_str(), image.data(), columns, rows) != 0)
        return fail("dump_fits_image_c");
    fits_image header{};
    const int status = read_fits_image(&header, fits.c_str());
    std::unique_ptr<void, free_deleter> data(header.data);
    if (status != 0 || header.bytes_per_value != 1 || header.naxis1 != columns ||
        header.naxis2 != rows || std::memcmp(data.get(), image.data(), image.size()) != 0)
        return fail("FITS round trip");

    // Raw 16-bit: the PGM's 12 raster bytes behind its 16-byte header, as 6 samples.
    std::uint16_t *raw = nullptr;
    const int size = read_raw16(pgm.c_str(), &raw, 0, 0, 16);
    std::unique_ptr<std::uint16_t, free_deleter> samples(raw);
    if (size != 28 || std::memcmp(samples.get(), image.data(), image.size()) != 0)
        return fail("read_raw16");

    const radec pos{1.0, 0.5};
    if (std::string(secsa_trunc_str(&pos)) != "03 49.2 +28 39") return fail("secsa_trunc_str");
    std::cout << "host_cxx: ok\n";
    return 0;
}
