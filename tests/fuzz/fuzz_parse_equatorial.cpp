// fuzz_parse_equatorial: coordinate texts, and the two coordinate readers at
// every token of the same text.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_parse_equatorial.cpp
// ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "fuzz_tokens.hpp"

#include <cmath>
#include <numbers>

using astrokit_fuzz::as_line;

namespace {

// Full circle and quarter circle, with room for the last bit of rounding.
constexpr double ra_max = 2 * std::numbers::pi * (1 + 1e-12);
constexpr double dec_max = std::numbers::pi / 2 * (1 + 1e-12);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text = as_line(data, size);

    // The entry point: on success both angles lie in their ranges; a failure
    // on a text with tokens always leaves a message.
    token probe[2];
    const bool has_tokens = tokenise(text.c_str(), probe, 2) == 0;
    parse_err_str = nullptr;
    radec pos{-1.0, -1.0};
    const int r = parse_equatorial(text.c_str(), &pos);
    FUZZ_CHECK(r == 0 || r == -1);
    if (r == 0) {
        FUZZ_CHECK(pos.ra >= 0 && pos.ra <= ra_max);
        FUZZ_CHECK(pos.dec >= -dec_max && pos.dec <= dec_max);
    } else if (has_tokens) {
        FUZZ_CHECK(parse_err_str != nullptr);
    }

    // Each reader from every token, the end marker included: never past it,
    // and nothing of it but its type.
    astrokit_fuzz::sealed_tokens<64> tokens;
    if (!tokens.tokenise_line(text.c_str())) return 0;
    const int n = tokens.count();
    for (int i = 0; i <= n; ++i) {
        double ra = -1.0, dec = -1.0;
        const int rr = tok_get_ra(tokens.at(i), &ra);
        FUZZ_CHECK(rr == 0 || rr == 1 || rr == 3);
        FUZZ_CHECK(i + rr <= n);
        if (rr == 0)
            FUZZ_CHECK(ra == -1.0);
        else
            FUZZ_CHECK(ra >= 0 && ra <= ra_max);
        const int rd = tok_get_dec(tokens.at(i), &dec);
        FUZZ_CHECK(rd == 0 || rd == 1 || rd == 3);
        FUZZ_CHECK(i + rd <= n);
        if (rd == 0)
            FUZZ_CHECK(dec == -1.0);
        else
            FUZZ_CHECK(dec >= -dec_max && dec <= dec_max);
    }
    return 0;
}
