// fuzz_write_fits: dump_fits_image_s, dump_fits_image_c and write_fits_image
// with fuzzed sizes and values. Each file must be one header block and the
// padded data unit, and read back through read_fits_image to the same values
// (an empty image, which that reader refuses, gives the header block alone).
// A negative size returns -1 and writes nothing.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_write_fits.cpp
// ../../imageio/fits.cpp ../../checkio/checkio.cpp
#include "fuzz_writers.hpp"

#include "imageio/fits.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace astrokit_fuzz;

std::size_t padded(std::size_t bytes) {
    return (bytes + 2879) / 2880 * 2880;
}

// Reads the file back; true with its record when read_fits_image took it.
bool read_back(const char *path, fits_image *img) {
    std::memset(img, 0, sizeof *img);
    const int r = read_fits_image(img, path);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r != 0) {
        std::free(img->data);
        img->data = nullptr;
    }
    return r == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    param_reader in(data, size);
    const std::uint8_t which = in.u8();
    const image_size is = fuzzed_size(in);
    const std::size_t n = is.samples();
    const char *path = output_dir::instance().fresh("out.fits");
    fits_image back;

    if (which % 3 < 2) {
        // The dumps: 16-bit or 8-bit samples.
        const bool wide = which % 3 == 0;
        const auto s8 = fuzzed_samples<std::uint8_t>(wide ? 0 : n, in.rest(), in.rest_size());
        const auto s16 = fuzzed_samples<std::uint16_t>(wide ? n : 0, in.rest(), in.rest_size());
        const int r =
            wide
                ? dump_fits_image_s(path, is.negative() ? nullptr : s16.data(), is.columns, is.rows)
                : dump_fits_image_c(path, is.negative() ? nullptr : s8.data(), is.columns, is.rows);
        if (is.negative()) {
            FUZZ_CHECK(r == -1);
            FUZZ_CHECK(!file_exists(path));
            return 0;
        }
        FUZZ_CHECK(r == 0);
        const std::size_t unit = padded(n * (wide ? 2 : 1));
        FUZZ_CHECK(file_bytes(path).size() == 2880 + unit);
        const bool took = read_back(path, &back);
        FUZZ_CHECK(took == (n > 0));
        if (!took) return 0;
        FUZZ_CHECK(back.bytes_per_value == (wide ? 2 : 1) && back.naxis == 2);
        FUZZ_CHECK(back.naxis1 == is.columns && back.naxis2 == is.rows);
        FUZZ_CHECK(back.data_size_padded == static_cast<std::int32_t>(unit));
        const void *want = wide ? static_cast<const void *>(s16.data()) : s8.data();
        FUZZ_CHECK(std::memcmp(back.data, want, n * (wide ? 2 : 1)) == 0);
        // The padding is zero bytes.
        const auto *bytes = static_cast<const unsigned char *>(back.data);
        for (std::size_t i = n * (wide ? 2 : 1); i < unit; ++i)
            FUZZ_CHECK(bytes[i] == 0);
        std::free(back.data);
        return 0;
    }

    // write_fits_image of a record of 1, 2, 4 or 8 bytes per value; a record
    // whose size could not be worked out (-1) writes nothing.
    const int widths[] = {1, 2, 4, 8};
    const int bpv = widths[(which / 3) % 4];
    fits_image img{};
    img.bytes_per_value = bpv;
    img.naxis = 2;
    img.naxis1 = is.columns;
    img.naxis2 = is.rows;
    img.naxis3 = 1;
    const bool refused = is.negative();
    img.n_values = refused ? -1 : static_cast<std::int32_t>(n);
    img.data_size = refused ? -1 : static_cast<std::int32_t>(n * static_cast<std::size_t>(bpv));
    const std::size_t unit = refused ? 0 : padded(n * static_cast<std::size_t>(bpv));
    img.data_size_padded = refused ? -1 : static_cast<std::int32_t>(unit);
    auto values = fuzzed_samples<std::uint8_t>(unit, in.rest(), in.rest_size());
    const std::vector<std::uint8_t> original = values;
    img.data = refused ? nullptr : values.data();

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fuzz_fail("open() of the output file");
    const int r = write_fits_image(fd, &img);
    ::close(fd);
    if (refused) {
        FUZZ_CHECK(r == -1);
        FUZZ_CHECK(file_bytes(path).empty());
        return 0;
    }
    FUZZ_CHECK(r == static_cast<int>(unit));
    FUZZ_CHECK(file_bytes(path).size() == 2880 + unit);
    const bool took = read_back(path, &back);
    FUZZ_CHECK(took == (unit > 0));
    if (!took) return 0;
    FUZZ_CHECK(back.bytes_per_value == bpv && back.naxis == 2);
    FUZZ_CHECK(back.naxis1 == is.columns && back.naxis2 == is.rows);
    // The values come back in host order, and the padding as it was sent.
    FUZZ_CHECK(back.data_size_padded == static_cast<std::int32_t>(unit));
    FUZZ_CHECK(std::memcmp(back.data, original.data(), unit) == 0);
    std::free(back.data);
    return 0;
}
