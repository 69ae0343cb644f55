// fuzz_tokens.hpp: token arrays whose end marker is sealed.
// Of the end marker only text and type are written, and a reader may read
// nothing else of it nor anything behind it. Sealing makes the rest of the
// marker and the records behind it unreadable under AddressSanitizer and
// undefined under valgrind, so a reader that looks further is caught.
#ifndef ASTROKIT_FUZZ_TOKENS_HPP
#define ASTROKIT_FUZZ_TOKENS_HPP

#include "coords/parse.h"

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ASTROKIT_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASTROKIT_FUZZ_ASAN 1
#endif
#endif
#ifdef ASTROKIT_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ASTROKIT_FUZZ_VALGRIND 1
#endif

namespace astrokit_fuzz {

// A token array of n tokens and the end marker, sealed while it lives.
template <int Capacity> class sealed_tokens {
    // The seal starts at the end marker's joined field, which lies in the
    // middle of an 8-byte granule where pointers take 4 bytes: the granule's
    // bytes before it stay readable. It ends at the array's end, a granule
    // boundary (alignas below), so nothing behind the array is sealed.
    static_assert(sizeof(token) % 8 == 0, "sealing ends on an 8-byte granule boundary");

  public:
    // Tokenises the line; false when it holds no token.
    bool tokenise_line(const char *line) {
        if (tokenise(line, t_, Capacity) != 0) return false;
        n_ = 0;
        while (t_[n_].type != TOK_END)
            ++n_;
        char *end = reinterpret_cast<char *>(&t_[n_]) + offsetof(token, joined);
        sealed_ = reinterpret_cast<char *>(t_ + Capacity) - end;
        sealed_at_ = end;
#ifdef ASTROKIT_FUZZ_ASAN
        ASAN_POISON_MEMORY_REGION(sealed_at_, sealed_);
#endif
#ifdef ASTROKIT_FUZZ_VALGRIND
        VALGRIND_MAKE_MEM_UNDEFINED(sealed_at_, sealed_);
#endif
        return true;
    }
    ~sealed_tokens() {
#ifdef ASTROKIT_FUZZ_ASAN
        if (sealed_at_) ASAN_UNPOISON_MEMORY_REGION(sealed_at_, sealed_);
#endif
    }
    const token *at(int i) const {
        return &t_[i];
    }
    int count() const {
        return n_;
    }

  private:
    alignas(8) token t_[Capacity];
    int n_ = 0;
    char *sealed_at_ = nullptr;
    std::ptrdiff_t sealed_ = 0;
};

} // namespace astrokit_fuzz

#endif // ASTROKIT_FUZZ_TOKENS_HPP
