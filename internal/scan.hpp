// scan.hpp: the character classes and number scan of the text readers,
// shared by the tokeniser and the readers that take the common ephemeris
// line without token records. Never installed, never included from a
// public header.
#ifndef ASTROKIT_INTERNAL_SCAN_HPP
#define ASTROKIT_INTERNAL_SCAN_HPP

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ascii.hpp"

namespace astrokit::scan {

// One table lookup per character where a test needs more than one compare:
// cc_blank marks the separators skipped between tokens, cc_ends every
// character that ends a token (separators, NUL and the joiners), cc_starts
// every character that begins one (anything but a separator or NUL),
// cc_ends_inside the characters that end a token where the text goes on
// (cc_ends but NUL).
inline constexpr std::uint8_t cc_blank = 1, cc_ends = 2, cc_starts = 4, cc_joiner = 8,
                              cc_letter = 16, cc_ends_inside = 32;
inline constexpr auto char_class = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool blank = ascii::is_blank(c), joiner = ascii::is_joiner(c);
        t[i] = static_cast<std::uint8_t>(
            (blank ? cc_blank : 0) | (blank || joiner || c == '\0' ? cc_ends : 0) |
            (!blank && c != '\0' ? cc_starts : 0) | (joiner ? cc_joiner : 0) |
            (ascii::is_letter(c) ? cc_letter : 0) | (blank || joiner ? cc_ends_inside : 0));
    }
    return t;
}();

constexpr std::uint8_t class_of(char c) {
    return char_class[static_cast<unsigned char>(c)];
}

// Exact powers of ten as doubles, one for each count of decimals that the
// scan values itself (see below).
inline constexpr double pow10_exact[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// What a scan values by itself: up to 9 digits always fit an int32_t, and
// up to 15 digits a double's 53-bit mantissa exactly, so that one division
// by an exact power of ten is the correctly rounded value, the same double
// that std::from_chars gives. Longer numbers need a converter.
// The division must be rounded once, to double: where double arithmetic
// runs in a wider format (the x87 unit of 32-bit x86) it is rounded twice
// and misses by one unit in the last place for some numbers of six digits
// and more (0.002877). Such builds use SSE2 arithmetic (CMakeLists.txt).
static_assert(FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1,
              "double arithmetic with excess precision: build with -msse2 -mfpmath=sse");
inline constexpr std::ptrdiff_t int_digits = 9;
inline constexpr std::ptrdiff_t real_digits = 15;
static_assert(std::size(pow10_exact) == real_digits + 1);

// Every token is its first character and the characters up to the next one
// that ends a token; a token may begin with a joiner, never with a blank or
// NUL. Returns that end: the token's ending character.
inline const char *token_end(const char *start) {
    const char *p = start + 1;
    while (!(class_of(*p) & cc_ends))
        ++p;
    return p;
}

// p, or the first character after the blanks that start there.
inline const char *skip_blanks(const char *p) {
    while (class_of(*p) & cc_blank)
        ++p;
    return p;
}

// The same, faster over runs of spaces, which are nearly all blanks: four
// at a time, each byte read only after a space, so never beyond the NUL.
inline const char *skip_spaces_and_blanks(const char *p) {
    while (p[0] == ' ') {
        if (p[1] != ' ') return skip_blanks(p + 1);
        if (p[2] != ' ') return skip_blanks(p + 2);
        if (p[3] != ' ') return skip_blanks(p + 3);
        p += 4;
    }
    return skip_blanks(p);
}

// The start of the next token after one that ends at `end`: the one ending
// character is consumed unless it is NUL, then the blanks. The result is
// at NUL when the text has no more tokens.
inline const char *next_token(const char *end) {
    const char *p = end + (*end != '\0');
    // Most tokens follow a single separator: one class test finds them.
    if (class_of(*p) & cc_starts) return p;
    return skip_spaces_and_blanks(p);
}

// Whether a token that ends at `end` is joined to the next one: its ending
// character is a joiner and the next token starts right after it.
inline bool joined_after(const char *end) {
    return (class_of(*end) & cc_joiner) && (class_of(end[1]) & cc_starts);
}

// An unsigned number at the start of a token: digits, or digits with one
// point. `end` is the first character after them; the token is that number
// when `end` ends the token (class cc_ends), and something else otherwise.
struct unsigned_scan {
    const char *end;
    std::uint64_t mantissa;  // all digits as one integer (exact up to 19 digits)
    std::ptrdiff_t digits;   // digits in all
    std::ptrdiff_t decimals; // digits after the point; -1 without a point
};

inline unsigned_scan scan_unsigned(const char *p) {
    unsigned_scan s{p, 0, 0, -1};
    const char *run = p;
    while (ascii::is_digit(*p)) {
        s.mantissa = s.mantissa * 10 + ascii::digit_value(*p);
        ++p;
    }
    s.digits = p - run;
    if (*p == '.') {
        run = ++p;
        while (ascii::is_digit(*p)) {
            s.mantissa = s.mantissa * 10 + ascii::digit_value(*p);
            ++p;
        }
        s.decimals = p - run;
        s.digits += s.decimals;
    }
    s.end = p;
    return s;
}

// The value of a decimal scan that the scan values itself (1 to real_digits
// digits): the correctly rounded double.
inline double real_value(const unsigned_scan &s) {
    return static_cast<double>(s.mantissa) / pow10_exact[s.decimals];
}

// Whether a decimal scan is valued by the scan itself.
inline bool real_in_reach(const unsigned_scan &s) {
    return s.decimals >= 0 && s.digits >= 1 && s.digits <= real_digits;
}

} // namespace astrokit::scan

#endif // ASTROKIT_INTERNAL_SCAN_HPP
