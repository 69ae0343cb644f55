// fuzz_tok_get_date: the date reader at every token of an arbitrary line.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_tok_get_date.cpp
// ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "fuzz_tokens.hpp"

using astrokit_fuzz::as_line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string line = as_line(data, size);
    astrokit_fuzz::sealed_tokens<64> tokens;
    if (!tokens.tokenise_line(line.c_str())) return 0;
    const int n = tokens.count();

    // Reading may start at any token, the end marker included: the reader
    // must never consume past the end marker, nor read more of it than its type.
    for (int i = 0; i <= n; ++i) {
        parse_err_str = nullptr;
        double mjd = 0.0;
        const int r = tok_get_date(tokens.at(i), &mjd);
        FUZZ_CHECK(r == 0 || r == 1 || r == 3 || r == 4 || r == 5 || r == 6);
        FUZZ_CHECK(i + r <= n);
        if (r == 0) FUZZ_CHECK(parse_err_str != nullptr);
    }
    return 0;
}
