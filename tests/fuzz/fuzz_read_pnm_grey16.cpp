// fuzz_read_pnm_grey16: a PGM or PPM file of arbitrary bytes.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_pnm_grey16.cpp
// ../../imageio/pnm.cpp
#include "fuzz_support.hpp"

#include "imageio/pnm.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    // Sentinels: a failure stores nothing.
    std::uint16_t sentinel = 0;
    std::uint16_t *buffer = &sentinel;
    int width = -7, height = -7;
    const int r = read_pnm_grey16(path, &buffer, &width, &height);
    FUZZ_CHECK(r == 0 || r == 1);
    if (r == 1) {
        FUZZ_CHECK(buffer == &sentinel && width == -7 && height == -7);
        return 0;
    }
    // The buffer holds width x height samples, and the raster was in the file.
    FUZZ_CHECK(buffer != nullptr && buffer != &sentinel);
    FUZZ_CHECK(width > 0 && height > 0);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    FUZZ_CHECK(n <= size);
    astrokit_fuzz::touch(buffer, n * sizeof *buffer);
    std::free(buffer);
    return 0;
}
