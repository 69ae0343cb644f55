// fuzz_eph_parse_line: one ephemeris line of arbitrary bytes.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_eph_parse_line.cpp
// ../../ephemeris/eph.cpp ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "ephemeris/eph.h"

#include <cmath>

using astrokit_fuzz::as_line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string line = as_line(data, size);
    eph_point pt;
    std::memset(&pt, 0xa5, sizeof pt);
    const int r = eph_parse_line(line.c_str(), &pt);
    FUZZ_CHECK(r == 0 || r == -1);
    if (r == 0) {
        // Only the two flags, and a magnitude or errors only where flagged or 15.0 / err1.
        FUZZ_CHECK((pt.flags & ~(EPH_HAS_MAG | EPH_HAS_ERR)) == 0);
        FUZZ_CHECK(!(pt.flags & EPH_HAS_ERR) || (pt.err1 >= 0 && pt.err2 >= 0));
        FUZZ_CHECK(!std::isnan(pt.mjd) && !std::isnan(pt.pos.ra) && !std::isnan(pt.pos.dec));
    }
    return 0;
}
