// fuzz_tokenise: tokenise on arbitrary bytes and capacities.
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_tokenise.cpp
// ../../coords/*.cpp The first byte picks the capacity (0 to 69), the rest is the line.
#include "fuzz_support.hpp"

#include "coords/parse.h"

#include <cstring>

using astrokit_fuzz::as_line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int capacity = data[0] % 70;
    const std::string line = as_line(data + 1, size - 1);
    const char *begin = line.c_str();
    const char *end = begin + line.size();

    // One record more than the capacity, to see a write past it.
    token tokens[71];
    std::memset(tokens, 0xa5, sizeof tokens);
    token untouched[71];
    std::memcpy(untouched, tokens, sizeof tokens);

    const int r = tokenise(begin, tokens, capacity);
    FUZZ_CHECK(r == 0 || r == -1);
    FUZZ_CHECK(
        std::memcmp(&tokens[capacity > 0 ? capacity : 0], &untouched[capacity > 0 ? capacity : 0],
                    sizeof(token) * static_cast<std::size_t>(71 - (capacity > 0 ? capacity : 0))) ==
        0);
    if (r == -1) {
        // Nothing stored at all.
        FUZZ_CHECK(std::memcmp(tokens, untouched, sizeof tokens) == 0);
        return 0;
    }

    // n tokens, 1 <= n <= capacity - 1, then the end marker.
    int n = 0;
    while (n < capacity && tokens[n].type != TOK_END)
        ++n;
    FUZZ_CHECK(n >= 1 && n <= capacity - 1);
    FUZZ_CHECK(tokens[n].text == nullptr);
    for (int i = 0; i < n; ++i) {
        const token &t = tokens[i];
        FUZZ_CHECK(t.text >= begin && t.text < end);
        FUZZ_CHECK(t.len >= 1 && t.text + t.len <= end);
        FUZZ_CHECK(i == 0 || t.text >= tokens[i - 1].text + tokens[i - 1].len);
        FUZZ_CHECK(t.type == TOK_UINT || t.type == TOK_SINT || t.type == TOK_UREAL ||
                   t.type == TOK_SREAL || t.type == TOK_MONTH || t.type == TOK_OTHER);
        FUZZ_CHECK(t.joined == 0 || t.joined == 1);
        if (t.joined) {
            // Tied by one joiner to a token that starts right behind it.
            FUZZ_CHECK(i + 1 < n);
            const char c = t.text[t.len];
            FUZZ_CHECK(c == ':' || c == '-' || c == '/');
            FUZZ_CHECK(tokens[i + 1].text == t.text + t.len + 1);
        }
        if (t.type == TOK_MONTH) FUZZ_CHECK(t.ival >= 1 && t.ival <= 12);
        if (t.type == TOK_UINT) FUZZ_CHECK(t.ival >= 0);
        if (t.type == TOK_UREAL) FUZZ_CHECK(!(t.dval < 0));
    }
    FUZZ_CHECK(tokens[n - 1].joined == 0);
    return 0;
}
