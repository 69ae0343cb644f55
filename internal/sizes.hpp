// sizes.hpp: size arithmetic on numbers read from files, checked before any
// buffer is sized or filled from them. Never installed, never included from a
// public header.
#ifndef ASTROKIT_INTERNAL_SIZES_HPP
#define ASTROKIT_INTERNAL_SIZES_HPP

#include <cstddef>
#include <cstdint>
#include <limits>

#include <sys/stat.h>

namespace astrokit {

// a * b * c as a non-negative int32_t, or false when a factor is negative or
// the product does not fit: sizes read from files are checked before use.
inline bool mul_fits_i32(std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t *out) {
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    if (a < 0 || b < 0 || c < 0) return false;
    if (a != 0 && b > max / a) return false;
    std::int64_t ab = a * b;
    if (ab != 0 && c > max / ab) return false;
    *out = static_cast<std::int32_t>(ab * c);
    return true;
}

// Bytes of a regular file behind position pos, for a reader to compare with
// what a header claims before it allocates. A pipe, a device, a descriptor
// whose status cannot be read or an unknown position (pos < 0) give the
// largest value: their length is known only when they end.
inline std::int64_t bytes_left(int fd, std::int64_t pos) {
    struct stat st;
    if (pos < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::numeric_limits<std::int64_t>::max();
    return st.st_size > pos ? static_cast<std::int64_t>(st.st_size) - pos : 0;
}

// a * b * c as a size_t, or false on overflow or a negative factor.
inline bool mul_fits_size(std::int64_t a, std::int64_t b, std::int64_t c, std::size_t *out) {
    if (a < 0 || b < 0 || c < 0) return false;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b),
         uc = static_cast<std::size_t>(c);
    if (ua != 0 && ub > max / ua) return false;
    std::size_t ab = ua * ub;
    if (ab != 0 && uc > max / ab) return false;
    *out = ab * uc;
    return true;
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_SIZES_HPP
