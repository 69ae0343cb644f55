// fuzz_identify_image_type: files of arbitrary bytes; the kind must follow
// the first four bytes exactly.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_identify_image_type.cpp
// ../../imageio/image_type.cpp
#include "fuzz_support.hpp"

#include "imageio/image_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    const int r = identify_image_type(path);
    int want = 0;
    if (size < 4)
        want = -1;
    else if (std::memcmp(data, "FOVb", 4) == 0)
        want = 2;
    else if (std::memcmp(data, "SIMP", 4) == 0)
        want = 3;
    else if (data[0] == 'P' && data[1] >= '0' && data[1] <= '9')
        want = 1;
    FUZZ_CHECK(r == want);
    return 0;
}
