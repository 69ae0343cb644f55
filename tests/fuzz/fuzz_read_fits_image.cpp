// fuzz_read_fits_image: a FITS file of arbitrary bytes, read as one image.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_fits_image.cpp
// ../../imageio/fits.cpp ../../checkio/checkio.cpp
#include "fuzz_fits.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    fits_image img;
    std::memset(&img, 0, sizeof img);
    const int r = read_fits_image(&img, path);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r == 0) astrokit_fuzz::check_data(img);
    // On failure a buffer may stay in data; the caller releases it.
    std::free(img.data);
    return 0;
}
