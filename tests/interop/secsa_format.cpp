// Reads positions "ra dec" (radians, shortest round-trip decimal text) from the
// standard input and prints "full|short" sexagesimal text for each, for the
// interop test that compares them with astropy.
#include "imageio/secsa.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Parses one double at p, then skips one separator; nullptr on bad text.
const char *parse(const char *p, const char *end, double *out) {
    auto [next, ec] = std::from_chars(p, end, *out);
    if (ec != std::errc()) return nullptr;
    return next < end ? next + 1 : next;
}

} // namespace

int main() {
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const char *end = line + std::strcspn(line, "\n");
        radec pos;
        const char *p = parse(line, end, &pos.ra);
        if (p == nullptr || parse(p, end, &pos.dec) == nullptr) {
            std::fprintf(stderr, "secsa_format: bad line: %s", line);
            return 1;
        }
        std::string full = secsa_str(&pos);
        std::printf("%s|%s\n", full.c_str(), secsa_trunc_str(&pos));
    }
    return 0;
}
