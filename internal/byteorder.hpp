// byteorder.hpp: big-endian values, the byte order of FITS data and of 16-bit
// PNM samples, whatever the host's order. Never installed, never included
// from a public header.
#ifndef ASTROKIT_INTERNAL_BYTEORDER_HPP
#define ASTROKIT_INTERNAL_BYTEORDER_HPP

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace astrokit {

// The bytes of an unsigned value of 1, 2, 4 or 8 bytes in reverse order.
template <class T> constexpr T byte_reversed(T v) noexcept {
    static_assert(std::is_unsigned_v<T>, "byte order of unsigned values only");
    if constexpr (sizeof(T) == 1) return v;
    if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
    if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

// A host value as its big-endian representation, and back: the same step
// both ways, nothing on a big-endian host.
template <class T> constexpr T big_endian(T v) noexcept {
    if constexpr (std::endian::native == std::endian::little) return byte_reversed(v);
    return v;
}

// A value from (load) or to (store) sizeof(T) bytes at p, most significant
// byte first; p needs no alignment.
template <class T> inline T load_be(const void *p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return big_endian(v);
}
template <class T> inline void store_be(void *p, T v) noexcept {
    v = big_endian(v);
    std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t load_be16(const void *p) noexcept {
    return load_be<std::uint16_t>(p);
}
inline std::uint32_t load_be32(const void *p) noexcept {
    return load_be<std::uint32_t>(p);
}
inline std::uint64_t load_be64(const void *p) noexcept {
    return load_be<std::uint64_t>(p);
}
inline void store_be16(void *p, std::uint16_t v) noexcept {
    store_be(p, v);
}
inline void store_be32(void *p, std::uint32_t v) noexcept {
    store_be(p, v);
}
inline void store_be64(void *p, std::uint64_t v) noexcept {
    store_be(p, v);
}

// n values in place between big-endian and host order (either way: the step
// is its own inverse); nothing on a big-endian host.
template <class T> inline void big_endian_block(T *values, std::size_t n) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < n; ++i)
            values[i] = byte_reversed(values[i]);
    }
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_BYTEORDER_HPP
