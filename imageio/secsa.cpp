#include "imageio/secsa.h"

#include <cmath>
#include <cstdint>

#include "units.hpp"

char __secsagesimal_string[24];

namespace {

// Counts of each form's smallest unit per radian, and per range.
namespace units = astrokit::units;
constexpr double ra_hundredths_per_rad = 8640000 / units::two_pi; // 1375098.7083139757
constexpr double dec_tenths_per_rad = 10 * units::arcsec_per_rad; // 2062648.0624709637
constexpr double ra_tenth_min_per_rad = 14400 / units::two_pi;    // 2291.831180523293
constexpr double dec_arcmin_per_rad = units::arcmin_per_rad;      // 3437.7467707849396
constexpr std::int32_t ra_hundredths_per_day = 8640000;
constexpr std::int32_t dec_tenths_per_90deg = 3240000;
constexpr std::int32_t ra_tenth_min_per_day = 14400;
constexpr std::int32_t dec_arcmin_per_90deg = 5400;

// round(x) modulo m, in [0, m): the remainder of truncating division, made
// non-negative. Counts beyond the 32-bit range wrap the same way (fmod is
// exact); a NaN or an infinity gives 0.
std::int32_t rounded_mod(double x, std::int32_t m) {
    double r = std::round(x);
    if (!std::isfinite(r)) return 0;
    if (std::fabs(r) < 2147483648.0) {
        std::int32_t n = static_cast<std::int32_t>(r) % m;
        return n < 0 ? n + m : n;
    }
    double f = std::fmod(r, m);
    return static_cast<std::int32_t>(f < 0 ? f + m : f);
}

// |round(x)| modulo m, except that exactly m stays m: a declination that
// rounds to 90 degrees is a pole and prints as 90, not as the equator.
std::int32_t rounded_abs_mod(double x, std::int32_t m) {
    double r = std::fabs(std::round(x));
    if (!std::isfinite(r)) return 0;
    if (r == m) return m;
    if (r < 2147483648.0) return static_cast<std::int32_t>(r) % m;
    return static_cast<std::int32_t>(std::fmod(r, m));
}

// Writes v (0 to 99) as two digits.
char *put2(char *p, std::int32_t v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// The sign of the unrounded declination; negative zero counts as '+'.
char dec_sign(double dec) {
    return dec >= 0 ? '+' : '-';
}

} // namespace

char *secsa_str(const radec *pos) {
    std::int32_t ra = rounded_mod(pos->ra * ra_hundredths_per_rad, ra_hundredths_per_day);
    std::int32_t dec = rounded_abs_mod(pos->dec * dec_tenths_per_rad, dec_tenths_per_90deg);

    // "HH MM SS.ss +DD MM SS.s"
    char *p = __secsagesimal_string;
    p = put2(p, ra / 360000);
    *p++ = ' ';
    p = put2(p, ra % 360000 / 6000);
    *p++ = ' ';
    p = put2(p, ra % 6000 / 100);
    *p++ = '.';
    p = put2(p, ra % 100);
    *p++ = ' ';
    *p++ = dec_sign(pos->dec);
    p = put2(p, dec / 36000);
    *p++ = ' ';
    p = put2(p, dec % 36000 / 600);
    *p++ = ' ';
    p = put2(p, dec % 600 / 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + dec % 10);
    *p = '\0';
    return __secsagesimal_string;
}

char *secsa_trunc_str(const radec *pos) {
    std::int32_t ra = rounded_mod(pos->ra * ra_tenth_min_per_rad, ra_tenth_min_per_day);
    std::int32_t dec = rounded_abs_mod(pos->dec * dec_arcmin_per_rad, dec_arcmin_per_90deg);

    // "HH MM.m +DD MM"
    char *p = __secsagesimal_string;
    p = put2(p, ra / 600);
    *p++ = ' ';
    p = put2(p, ra % 600 / 10);
    *p++ = '.';
    *p++ = static_cast<char>('0' + ra % 10);
    *p++ = ' ';
    *p++ = dec_sign(pos->dec);
    p = put2(p, dec / 60);
    *p++ = ' ';
    p = put2(p, dec % 60);
    *p = '\0';
    return __secsagesimal_string;
}
