// fuzz_write_pgm: dump_pgm8 and dump_pgm16 with fuzzed sizes and samples. The
// file must be the header line and the big-endian raster, byte for byte, and
// read back through read_pnm_grey16 to the same samples. A negative size
// returns -1 and creates no file, without touching the samples.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_write_pgm.cpp
// ../../imageio/pnm.cpp
#include "fuzz_writers.hpp"

#include "imageio/pnm.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace astrokit_fuzz;
    param_reader in(data, size);
    const bool wide = in.u8() & 1;
    const image_size is = fuzzed_size(in);
    const std::size_t n = is.samples();
    const auto s8 = fuzzed_samples<std::uint8_t>(wide ? 0 : n, in.rest(), in.rest_size());
    const auto s16 = fuzzed_samples<std::uint16_t>(wide ? n : 0, in.rest(), in.rest_size());

    const char *path = output_dir::instance().fresh("out.pgm");
    const int r = wide ? dump_pgm16(path, is.negative() ? nullptr : s16.data(), is.columns, is.rows)
                       : dump_pgm8(path, is.negative() ? nullptr : s8.data(), is.columns, is.rows);
    if (is.negative()) {
        FUZZ_CHECK(r == -1);
        FUZZ_CHECK(!file_exists(path));
        return 0;
    }
    FUZZ_CHECK(r == 0);

    // The exact bytes.
    char head[64];
    std::snprintf(head, sizeof head, wide ? "P5 %7d %6d 65535\n" : "P5 %4d %3d 255\n", is.columns,
                  is.rows);
    std::string want = head;
    for (std::size_t i = 0; i < n; ++i) {
        if (wide) {
            want += static_cast<char>(s16[i] >> 8);
            want += static_cast<char>(s16[i] & 0xff);
        } else {
            want += static_cast<char>(s8[i]);
        }
    }
    FUZZ_CHECK(file_bytes(path) == want);

    // Read back: a reader takes no empty image (a width or height of 0).
    if (n == 0) return 0;
    std::uint16_t *back = nullptr;
    int w = -1, h = -1;
    FUZZ_CHECK(read_pnm_grey16(path, &back, &w, &h) == 0);
    FUZZ_CHECK(w == is.columns && h == is.rows);
    for (std::size_t i = 0; i < n; ++i)
        FUZZ_CHECK(back[i] == (wide ? s16[i] : s8[i]));
    std::free(back);
    return 0;
}
