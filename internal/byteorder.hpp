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

#include "simd.hpp"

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

#ifdef ASTROKIT_HAVE_AVX2_CODE
// The byte shuffle that reverses each value of `size` bytes in a 16-byte lane.
template <std::size_t size> ASTROKIT_AVX2 inline __m256i reversing_order() {
    alignas(32) std::uint8_t order[32];
    for (std::size_t i = 0; i < 32; ++i)
        order[i] = static_cast<std::uint8_t>(i % 16 / size * size + size - 1 - i % size);
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(order));
}

// The whole 64-byte lines of reversed_block, 32 bytes a shuffle; returns the
// number of values done.
template <class T>
ASTROKIT_AVX2 inline std::size_t reversed_block_avx2(const unsigned char *from, T *to,
                                                     std::size_t n) noexcept {
    const __m256i order = reversing_order<sizeof(T)>();
    constexpr std::size_t per_line = 64 / sizeof(T);
    auto *out = reinterpret_cast<unsigned char *>(to);
    std::size_t i = 0;
    for (; n - i >= per_line; i += per_line) {
        const unsigned char *line = from + i * sizeof(T);
        prefetch_page_ahead(line);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i * sizeof(T)),
                            _mm256_shuffle_epi8(a, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i * sizeof(T) + 32),
                            _mm256_shuffle_epi8(b, order));
    }
    return i;
}
#endif

// n values of sizeof(T) bytes from `from` into `to`, each with its bytes in
// reverse order; `from` may be `to` itself (in place), or another block that
// does not overlap it, and needs no alignment. A 64-byte line at a time, each
// asked for a page ahead; with AVX2, 32 bytes a shuffle.
template <class T> inline void reversed_block(const void *from, T *to, std::size_t n) noexcept {
    static_assert(std::is_unsigned_v<T>, "byte order of unsigned values only");
    const auto *bytes = static_cast<const unsigned char *>(from);
    const auto value = [&](std::size_t i) {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof v);
        return byte_reversed(v);
    };
    std::size_t i = 0;
#ifdef ASTROKIT_HAVE_AVX2_CODE
    if (sizeof(T) > 1 && have_avx2()) i = reversed_block_avx2(bytes, to, n);
#endif
    constexpr std::size_t per_line = 64 / sizeof(T);
    for (; n - i >= per_line; i += per_line) {
        prefetch_page_ahead(bytes + i * sizeof(T));
        for (std::size_t j = i; j < i + per_line; ++j)
            to[j] = value(j);
    }
    for (; i < n; ++i)
        to[i] = value(i);
}

// n big-endian values at `from` as host values into `to` (from may be to),
// or host values into big-endian ones: the same step both ways.
template <class T> inline void big_endian_block(const void *from, T *to, std::size_t n) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        reversed_block(from, to, n);
    } else if (from != to) {
        std::memcpy(to, from, n * sizeof(T));
    }
}

// n values in place between big-endian and host order; nothing on a
// big-endian host.
template <class T> inline void big_endian_block(T *values, std::size_t n) noexcept {
    big_endian_block(values, values, n);
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_BYTEORDER_HPP
