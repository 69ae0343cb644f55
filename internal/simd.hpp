// simd.hpp: code compiled for AVX2 whatever the build's baseline, and used
// only where the processor has it (decided once per process). Never
// installed, never included from a public header.
//
// Where ASTROKIT_HAVE_AVX2_CODE is defined, functions marked ASTROKIT_AVX2
// may use the AVX2 intrinsics; every caller tests have_avx2() first and has
// portable code for other processors and architectures, which gives the
// same results.
#ifndef ASTROKIT_INTERNAL_SIMD_HPP
#define ASTROKIT_INTERNAL_SIMD_HPP

#include <cstdint>

namespace astrokit {

// Asks for the cache line a page after p: the hardware's own prefetching
// stops at page boundaries, and large sources are seldom in cache. The
// address is formed as a number, since it may lie past the source's end.
// Portable, and inlined into the AVX2 code as well.
inline void prefetch_page_ahead(const void *p) {
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(p) + 4096));
}

} // namespace astrokit

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ASTROKIT_HAVE_AVX2_CODE 1
#define ASTROKIT_AVX2 __attribute__((target("avx2")))

namespace astrokit {

inline bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace astrokit
#endif

#endif // ASTROKIT_INTERNAL_SIMD_HPP
