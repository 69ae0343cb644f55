// ascii.hpp: the character classes of the text readers, independent of the
// locale. Never installed, never included from a public header.
#ifndef ASTROKIT_INTERNAL_ASCII_HPP
#define ASTROKIT_INTERNAL_ASCII_HPP

namespace astrokit::ascii {

// '0' to '9'. One unsigned compare: this is the test the number scans run
// per character.
constexpr bool is_digit(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'} < 10u;
}

// '0' to '9', 'a' to 'f' and 'A' to 'F'.
constexpr bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Value of a digit.
constexpr unsigned digit_value(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
}

// A blank between tokens: every byte whose value as a signed 8-bit number is
// at most 32 (the control characters, the space and every byte from 0x80 up),
// except NUL, which ends the text.
constexpr bool is_blank(char c) {
    return c != '\0' && static_cast<signed char>(c) <= 32;
}

// The characters that tie the fields of a date or time: 2004-Jan-05 12:30.
constexpr bool is_joiner(char c) {
    return c == ':' || c == '-' || c == '/';
}

constexpr bool is_sign(char c) {
    return c == '+' || c == '-';
}

// 'A' to 'Z' and 'a' to 'z' only.
constexpr bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A letter folded to lower case by the 0x20 bit (meaningful for letters only).
constexpr char fold_letter(char c) {
    return static_cast<char>(c | 0x20);
}

// The white space of the "C" locale's isspace (what atoi and strtod skip).
constexpr bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace astrokit::ascii

#endif // ASTROKIT_INTERNAL_ASCII_HPP
