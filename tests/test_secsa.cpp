// Sexagesimal text of a position: both forms, rounding with carries, the wrap
// of right ascension, the sign and the poles of declination, the shared buffer.
#include "imageio/secsa.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace {

constexpr double pi = std::numbers::pi;
constexpr double hours(double h, double m, double s) {
    return (h + m / 60 + s / 3600) * pi / 12;
}
constexpr double degrees(double d, double m, double s) {
    return (d + m / 60 + s / 3600) * pi / 180;
}

struct secsa_case {
    const char *what;
    double ra, dec;
    const char *full, *shrt;
};

constexpr secsa_case cases[] = {
    {"one radian, half a radian", 1, 0.5, "03 49 10.99 +28 38 52.4", "03 49.2 +28 39"},
    {"negative ra counts back from 24h", -0.1, -0.2, "23 37 04.90 -11 27 33.0", "23 37.1 -11 28"},
    {"a full turn wraps to 0h", 2 * pi, 0, "00 00 00.00 +00 00 00.0", "00 00.0 +00 00"},
    {"carry into hours wraps at 24h, carry into degrees", hours(23, 59, 59.996),
     -degrees(45, 59, 59.96), "00 00 00.00 -46 00 00.0", "00 00.0 -46 00"},
    {"sign of a tiny negative dec", 0, -1e-9, "00 00 00.00 -00 00 00.0", "00 00.0 -00 00"},
    {"negative zero dec is '+'", 0, -0.0, "00 00 00.00 +00 00 00.0", "00 00.0 +00 00"},
    {"carry into minutes and degrees", hours(0, 59, 59.996), degrees(10, 59, 59.96),
     "01 00 00.00 +11 00 00.0", "01 00.0 +11 00"},
    {"short form carries from tenths", hours(5, 59, 59), degrees(7, 59, 40),
     "05 59 59.00 +07 59 40.0", "06 00.0 +08 00"},
    {"beyond a full turn and negative turns", hours(25, 30, 0), 0, "01 30 00.00 +00 00 00.0",
     "01 30.0 +00 00"},
    {"minus one full turn", -2 * pi, 0, "00 00 00.00 +00 00 00.0", "00 00.0 +00 00"},
    // The poles print as 90 degrees.
    {"north pole", pi / 2, pi / 2, "06 00 00.00 +90 00 00.0", "06 00.0 +90 00"},
    {"south pole", pi, -pi / 2, "12 00 00.00 -90 00 00.0", "12 00.0 -90 00"},
    {"rounds up to the pole", 0, degrees(89, 59, 59.96), "00 00 00.00 +90 00 00.0",
     "00 00.0 +90 00"},
    {"just short of the pole", 0, -degrees(89, 59, 59.9), "00 00 00.00 -89 59 59.9",
     "00 00.0 -90 00"},
    // Magnitudes beyond 90 degrees are no declinations and wrap modulo 90.
    {"beyond 90 degrees wraps", 0, degrees(91, 0, 0), "00 00 00.00 +01 00 00.0", "00 00.0 +01 00"},
    {"minus 100 degrees wraps", 0, -degrees(100, 0, 0), "00 00 00.00 -10 00 00.0",
     "00 00.0 -10 00"},
    {"180 degrees wraps to 0", 0, pi, "00 00 00.00 +00 00 00.0", "00 00.0 +00 00"},
};

void expect_table() {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        radec pos{c.ra, c.dec};
        EXPECT_STREQ(secsa_str(&pos), c.full);
        EXPECT_STREQ(secsa_trunc_str(&pos), c.shrt);
    }
}

TEST(Secsa, FullAndShortForms) {
    expect_table();
}

// The text is written digit by digit, never through the locale's number format.
TEST(Secsa, SameTextUnderACommaDecimalLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locales-all not installed";
    expect_table();
    std::setlocale(LC_ALL, "C");
}

TEST(Secsa, OneSharedBuffer) {
    radec pos{1, 0.5};
    char *full = secsa_str(&pos);
    EXPECT_EQ(full, __secsagesimal_string);
    EXPECT_EQ(std::strlen(full), 23u);
    char *shrt = secsa_trunc_str(&pos);
    EXPECT_EQ(shrt, full);
    EXPECT_STREQ(__secsagesimal_string, "03 49.2 +28 39");
}

// Out of range inputs are open, but must stay defined (no overflowing
// conversion) and keep the layout.
TEST(Secsa, HugeAndNonFiniteInputsKeepTheLayout) {
    const double inputs[] = {2000.0, -2000.0, 1e300, -1e300, INFINITY, -INFINITY, NAN};
    for (double v : inputs) {
        SCOPED_TRACE(v);
        radec pos{v, v};
        std::string full = secsa_str(&pos);
        ASSERT_EQ(full.size(), 23u);
        EXPECT_EQ(full.substr(0, 12).find_first_not_of("0123456789 ."), std::string::npos);
        EXPECT_EQ(full[11], ' ');
        std::string shrt = secsa_trunc_str(&pos);
        ASSERT_EQ(shrt.size(), 14u);
        EXPECT_TRUE(shrt[8] == '+' || shrt[8] == '-');
    }
    // Beyond the 32-bit count the wrap goes on: 1561.69 rad is near the limit
    // of the full form, and 1600 rad lies past it.
    radec a{1600.0, 0}, b{1600.0 - 254 * 2 * pi, 0};
    std::string wide = secsa_str(&a);
    EXPECT_EQ(wide.substr(0, 8), std::string(secsa_str(&b)).substr(0, 8));
}

} // namespace
