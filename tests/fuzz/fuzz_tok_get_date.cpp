// fuzz_tok_get_date: the date reader at every token of an arbitrary line.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_tok_get_date.cpp
// ../../coords/*.cpp
#include "fuzz_support.hpp"

#include "coords/parse.h"

using astrokit_fuzz::as_line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string line = as_line(data, size);
    token tokens[64];
    if (tokenise(line.c_str(), tokens, 64) != 0) return 0;
    int n = 0;
    while (tokens[n].type != TOK_END)
        ++n;

    // Reading may start at any token, the end marker included: the reader
    // must never consume past the end marker.
    for (int i = 0; i <= n; ++i) {
        parse_err_str = nullptr;
        double mjd = 0.0;
        const int r = tok_get_date(&tokens[i], &mjd);
        FUZZ_CHECK(r == 0 || r == 1 || r == 3 || r == 4 || r == 5 || r == 6);
        FUZZ_CHECK(i + r <= n);
        if (r == 0) FUZZ_CHECK(parse_err_str != nullptr);
    }
    return 0;
}
