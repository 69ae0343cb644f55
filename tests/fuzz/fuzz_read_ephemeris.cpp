// fuzz_read_ephemeris: a whole ephemeris file of arbitrary bytes.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_read_ephemeris.cpp
// ../../ephemeris/eph.cpp ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "ephemeris/eph.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const char *path = astrokit_fuzz::input_file(data, size);
    ephemeris *eph = read_ephemeris(path);
    // The file exists and is small: only an allocation failure may give null.
    FUZZ_CHECK(eph != nullptr);
    FUZZ_CHECK(eph->n_points >= 0);
    FUZZ_CHECK(eph->n_mag >= 0 && eph->n_err >= 0);
    FUZZ_CHECK(eph->n_points == 0 || eph->points != nullptr);
    // Every point lies inside the one block: read them all, as the dump does.
    astrokit_fuzz::touch(eph->points, sizeof(eph_point) * static_cast<std::size_t>(eph->n_points));
    for (int i = 0; i < eph->n_points; ++i)
        FUZZ_CHECK((eph->points[i].flags & ~(EPH_HAS_MAG | EPH_HAS_ERR)) == 0);
    // The summary reads the same record and the error globals.
    static std::FILE *null_out = std::fopen("/dev/null", "w");
    if (null_out) eph_summary(null_out, eph);
    std::free(eph);
    return 0;
}
