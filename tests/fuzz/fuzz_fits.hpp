// fuzz_fits.hpp: checks shared by the FITS fuzz targets.
#ifndef ASTROKIT_FUZZ_FITS_HPP
#define ASTROKIT_FUZZ_FITS_HPP

#include "fuzz_support.hpp"

#include "imageio/fits.h"

#include <cstring>

namespace astrokit_fuzz {

// A record as read_fitsheader leaves it: a NUL inside extname, sizes that agree.
inline void check_header(const fits_image &img, int result) {
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(std::memchr(img.extname, 0, sizeof img.extname) != nullptr);
    FUZZ_CHECK((result == 0) == (img.bytes_per_value != 0));
    FUZZ_CHECK(img.bytes_per_value >= 0);
}

// A unit whose data a reader handed over: the buffer holds the padded size,
// and that covers every value that the header announces, as a host reads them.
inline void check_data(const fits_image &img) {
    FUZZ_CHECK(img.data != nullptr);
    FUZZ_CHECK(img.data_size_padded > 0);
    FUZZ_CHECK(img.n_values >= 0);
    const long long values_bytes = static_cast<long long>(img.n_values) * img.bytes_per_value;
    FUZZ_CHECK(values_bytes <= img.data_size_padded);
    touch(img.data, static_cast<std::size_t>(img.data_size_padded));
}

} // namespace astrokit_fuzz

#endif // ASTROKIT_FUZZ_FITS_HPP
