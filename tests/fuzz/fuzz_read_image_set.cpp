// fuzz_read_image_set: a multi-unit FITS file of arbitrary bytes, read as an image set.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_image_set.cpp
// ../../imageio/fits.cpp ../../checkio/checkio.cpp
#include "fuzz_fits.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    fits_image_set set;
    std::memset(&set, 0, sizeof set);
    const int r = read_image_set(&set, path);
    FUZZ_CHECK(r == 0 || r == 1);
    // Success needs both required images; whatever was kept, failure or
    // not, is a whole unit.
    if (r == 0) FUZZ_CHECK(set.intensity.data && set.weight.data);
    for (const fits_image *img : {&set.intensity, &set.weight, &set.coverage})
        if (img->data) astrokit_fuzz::check_data(*img);
    // Three distinct buffers (or none), each the caller's to release, failure or not.
    FUZZ_CHECK(!set.intensity.data || set.intensity.data != set.weight.data);
    FUZZ_CHECK(!set.intensity.data || set.intensity.data != set.coverage.data);
    FUZZ_CHECK(!set.weight.data || set.weight.data != set.coverage.data);
    std::free(set.intensity.data);
    std::free(set.weight.data);
    std::free(set.coverage.data);
    return 0;
}
