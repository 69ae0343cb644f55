// fuzz_read_fitsheader: FITS headers of arbitrary bytes, read from a descriptor.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_fitsheader.cpp
// ../../imageio/fits.cpp ../../checkio/checkio.cpp
#include "fuzz_fits.hpp"

#include "imageio/checkio.h"

#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) astrokit_fuzz::fuzz_fail("open() of the scratch file");
    fits_image img;
    std::memset(&img, 0xa5, sizeof img);
    img.data = nullptr;
    const int r = read_fitsheader(fd, &img);
    astrokit_fuzz::check_header(img, r);
    // The descriptor stands at a block boundary, or at the end of the input.
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    FUZZ_CHECK(pos >= 0 && (pos % 2880 == 0 || pos == static_cast<off_t>(size)));
    FUZZ_CHECK(img.data == nullptr);
    ::close(fd);
    return 0;
}
