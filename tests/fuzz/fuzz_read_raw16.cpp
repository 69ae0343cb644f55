// fuzz_read_raw16: raw files of arbitrary bytes with arbitrary size, width and
// offset arguments, with and without a caller buffer.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_raw16.cpp
// ../../imageio/raw16.cpp
//
// Input layout: byte 0 mode (bit 0: pass a caller buffer; bit 1: expected
// size = the file's size; bit 2: expected size from bytes 1-4), bytes 1-4
// expected size, 5-8 width, 9-12 offset (little-endian int32), then the file.
#include "fuzz_support.hpp"

#include "imageio/raw16.h"

#include <cstdlib>

namespace {

std::int32_t read_le32(const std::uint8_t *p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 |
                      static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t head = 13;
    if (size < head) return 0;
    const std::uint8_t mode = data[0];
    const std::int32_t width = read_le32(data + 5);
    // Small offsets are the interesting ones; keep the full range reachable.
    const std::int32_t offset =
        (mode & 8) ? read_le32(data + 9) : static_cast<std::int8_t>(data[9]);
    const std::size_t file_size = size - head;
    std::int32_t expected = 0;
    if (mode & 2)
        expected = static_cast<std::int32_t>(file_size);
    else if (mode & 4)
        expected = read_le32(data + 1);
    const char *path = astrokit_fuzz::input_file(data + head, file_size);

    // A caller buffer must hold expected - offset bytes when expected is not 0.
    std::uint16_t *buffer = nullptr;
    std::size_t given = 0;
    if (mode & 1) {
        const long long need = static_cast<long long>(expected) - offset;
        given = (expected != 0 && need > 0 && need <= static_cast<long long>(file_size))
                    ? static_cast<std::size_t>(need)
                    : 1;
        buffer = static_cast<std::uint16_t *>(std::malloc(given));
        if (!buffer) return 0;
    }
    std::uint16_t *const before = buffer;

    const int r = read_raw16(path, &buffer, expected, width, offset);
    FUZZ_CHECK(r == 0 || r == static_cast<int>(file_size));
    if (r != 0) {
        // The data (file size - offset bytes) are in the buffer.
        FUZZ_CHECK(offset >= 0 && offset <= r);
        const std::size_t length = static_cast<std::size_t>(r - offset);
        FUZZ_CHECK(length == 0 || buffer != nullptr);
        if (length) {
            astrokit_fuzz::touch(buffer, length);
            FUZZ_CHECK(std::memcmp(buffer, data + head + offset, length) == 0);
        }
        if (before && expected != 0) FUZZ_CHECK(buffer == before);
    }
    // Failure or not, the pointer is the caller's to release.
    std::free(buffer);
    return 0;
}
