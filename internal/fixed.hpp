// fixed.hpp: printf's "%.<n>f" of a double with '.' as the radix character,
// whatever locale the host program has set. Never installed, never included
// from a public header.
#ifndef ASTROKIT_INTERNAL_FIXED_HPP
#define ASTROKIT_INTERNAL_FIXED_HPP

#include <charconv>
#include <system_error>

namespace astrokit {

// The text of one value, NUL-terminated; size is -1 when it did not fit
// (which the room below rules out for up to 80 decimals).
struct fixed_text {
    char text[400]; // "%f" of the largest double needs 309 + 8 characters
    int size;
};

// The characters printf("%.*f", decimals, v) writes in the C locale.
inline fixed_text to_fixed(double v, int decimals) noexcept {
    fixed_text f;
    auto [end, ec] =
        std::to_chars(f.text, f.text + sizeof f.text - 1, v, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        f.text[0] = '\0';
        f.size = -1;
        return f;
    }
    *end = '\0';
    f.size = static_cast<int>(end - f.text);
    return f;
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_FIXED_HPP
