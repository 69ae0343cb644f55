// fuzz_eph_parse_line: one ephemeris line of arbitrary bytes, read by
// eph_parse_line and by the token readers alone, which must agree.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. -I../../internal
// fuzz_eph_parse_line.cpp ../../ephemeris/eph.cpp ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "eph_line.hpp"
#include "ephemeris/eph.h"

#include <bit>
#include <cmath>

using astrokit_fuzz::as_line;

namespace {

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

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

    // Whichever way eph_parse_line went (the common line read from its
    // characters, or the token readers), its result is the token readers'
    // to the bit.
    eph_point slow;
    std::memset(&slow, 0x5a, sizeof slow);
    FUZZ_CHECK(astrokit::eph_parse_tokens(line.c_str(), &slow) == r);
    if (r == 0) {
        FUZZ_CHECK(same_bits(pt.mjd, slow.mjd));
        FUZZ_CHECK(same_bits(pt.pos.ra, slow.pos.ra));
        FUZZ_CHECK(same_bits(pt.pos.dec, slow.pos.dec));
        FUZZ_CHECK(same_bits(pt.mag, slow.mag));
        FUZZ_CHECK(same_bits(pt.err1, slow.err1));
        FUZZ_CHECK(same_bits(pt.err2, slow.err2));
        FUZZ_CHECK(pt.flags == slow.flags);
    }
    return 0;
}
