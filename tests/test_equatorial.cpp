// Coordinate readers and parse_equatorial: forms, values, messages.
#include "coords/parse.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"

#include <clocale>
#include <numbers>
#include <string>

namespace {

constexpr double pi = std::numbers::pi;
// One day of 86400 seconds of time spans 2 pi radians of right ascension, hence pi over 43200.
constexpr double time_sec = pi / 43200; // radians per second of time
constexpr double arcsec = pi / 648000;  // radians per arcsecond
constexpr double degree = pi / 180;

// One row of the parse table: ra and dec are the expected radians, and error is the exact text
// expected in parse_err_str.
struct eq_case {
    const char *text;
    bool ok;
    double ra, dec;    // when ok
    const char *error; // when not
};

// Worked values: "12 34 56.7" is 12·3600 + 34·60 + 56.7 = 45296.7 seconds of time, and "+05 30 00"
// is 5·3600 + 30·60 = 19800 arcseconds; a lone decimal token such as "150.5" is read as degrees;
// "23 59 60 +89 59 60" gives 86400 s and 324000″, exactly 2 pi and pi / 2.
const eq_case cases[] = {
    {"12 34 56.7 +05 30 00", true, 45296.7 * time_sec, 19800 * arcsec, nullptr},
    {"12:34:56.7 +05:30:00", true, 45296.7 * time_sec, 19800 * arcsec, nullptr},
    {"12-34/56.7 +05/30-00", true, 45296.7 * time_sec, 19800 * arcsec, nullptr},
    {"12 34 56 -00 30 00", true, 45296 * time_sec, -1800 * arcsec, nullptr},
    {"12 34 56 -05 30 00", true, 45296 * time_sec, -19800 * arcsec, nullptr},
    {"12 34 56 +00 00 00.5", true, 45296 * time_sec, 0.5 * arcsec, nullptr},
    {"150.5 -30.25", true, 150.5 * degree, -30.25 * degree, nullptr},
    {"150.5 +05 30 00", true, 150.5 * degree, 19800 * arcsec, nullptr},
    {"12 34 56 -30.25", true, 45296 * time_sec, -30.25 * degree, nullptr},
    {"0.0 89.999", true, 0.0, 89.999 * degree, nullptr},
    {"23 59 60 +89 59 60", true, 2 * pi, pi / 2, nullptr},
    {"12 34 56 +05 30 00 extra words", true, 45296 * time_sec, 19800 * arcsec, nullptr},
    {"12\t34\t56\xb0+05 30 00", true, 45296 * time_sec, 19800 * arcsec, nullptr},
    {"12 34 61 +05 30 00", false, 0, 0, "invalid seconds in RA"},
    {"360.0 +05 30 00", false, 0, 0, "degrees >= 360 for RA"},
    {"24 00 00 +05 30 00", false, 0, 0, "invalid secsagesimal RA"},
    {"5 30 00 +05 30 00", false, 0, 0, "invalid secsagesimal RA"},
    {"12 60 00 +05 30 00", false, 0, 0, "invalid secsagesimal RA"},
    {"+150.0 -30.0", false, 0, 0, "invalid secsagesimal RA"},
    {"150 -30.0", false, 0, 0, "invalid secsagesimal RA"},
    {"150.5/-30.25", false, 0, 0, "invalid secsagesimal RA"},
    {"12:34:56:10 +05 30 00", false, 0, 0, "invalid secsagesimal RA"},
    {"12 34", false, 0, 0, "invalid secsagesimal RA"},
    {"12 34 56 90.0", false, 0, 0, "degrees out of range for DEC"},
    {"12 34 56 -90.0", false, 0, 0, "degrees out of range for DEC"},
    {"12 34 56 +90 00 00", false, 0, 0, "invalid secsagesimal DEC"},
    {"12 34 56 05 30 00", false, 0, 0, "invalid secsagesimal DEC"},
    {"12 34 56 -5 30 00", false, 0, 0, "invalid secsagesimal DEC"},
    {"12 34 56 +05 60 00", false, 0, 0, "invalid secsagesimal DEC"},
    {"150.5 +05 30 00:1", false, 0, 0, "invalid secsagesimal DEC"},
    // Only six tokens are looked at: the seventh cannot join the sixth.
    {"12 34 56 +05 30 00:1", true, 45296 * time_sec, 19800 * arcsec, nullptr},
    {"12 34 56", false, 0, 0, "invalid secsagesimal DEC"},
};

TEST(ParseEquatorial, FormsValuesAndMessages) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared before each case, so a success can be shown to leave no message behind.
        parse_err_str = nullptr;
        // Starting at -1 makes a field that the parser never wrote stand out against the expected
        // radians.
        radec pos{-1, -1};
        const int got = parse_equatorial(c.text, &pos);
        if (c.ok) {
            ASSERT_EQ(got, 0);
            // A tolerance of 1e-15 radians allows only rounding differences in the unit
            // conversions.
            EXPECT_NEAR(pos.ra, c.ra, 1e-15);
            EXPECT_NEAR(pos.dec, c.dec, 1e-15);
            EXPECT_EQ(parse_err_str, nullptr);
        } else {
            ASSERT_EQ(got, -1);
            ASSERT_NE(parse_err_str, nullptr);
            EXPECT_STREQ(parse_err_str, c.error);
        }
    }
}

// The readers report how many tokens they took, and leave their result alone
// when they fail.
TEST(TokGetRaDec, ConsumedCountsAndUntouchedResult) {
    token t[16];
    // Tokens: 0–2 are "12 34 56", 3 is "150.5", 4 is "-30.25", 5–7 are "+05 30 00", and 8–10 are
    // "25 00 00".
    ASSERT_EQ(tokenise("12 34 56 150.5 -30.25 +05 30 00 25 00 00", t, 16), 0);
    double v = 0;
    EXPECT_EQ(tok_get_ra(t, &v), 3);
    EXPECT_EQ(tok_get_ra(t + 3, &v), 1);
    EXPECT_EQ(tok_get_dec(t + 4, &v), 1);
    EXPECT_EQ(tok_get_dec(t + 5, &v), 3);
    // A sentinel value: both readers must refuse the 25-hour tokens at t + 8 without writing
    // through v.
    v = 42;
    EXPECT_EQ(tok_get_ra(t + 8, &v), 0);
    EXPECT_EQ(tok_get_dec(t + 8, &v), 0);
    EXPECT_EQ(v, 42);
}

// A blank text gives -1 at once and leaves the last message in place.
TEST(ParseEquatorial, BlankTextKeepsLastMessage) {
    radec pos{};
    // A message left by an earlier call, which the blank inputs must not overwrite.
    parse_err_str = "earlier";
    EXPECT_EQ(parse_equatorial("", &pos), -1);
    EXPECT_EQ(parse_equatorial(" \t ", &pos), -1);
    EXPECT_STREQ(parse_err_str, "earlier");
}

// Arcseconds above 60 print one line, formatted with '.' in any locale.
TEST(TokGetDec, BadArcsecondsLine) {
    const struct {
        const char *text;
        const char *line;
    } cases[] = {{"12 34 56 +05 30 61", "s = 61.000000\n"},
                 {"12 34 56 -05 30 60.0000006", "s = 60.000001\n"},
                 {"12 34 56 +05 30 1234.5678", "s = 1234.567800\n"}};
    // This locale writes decimals with a comma, so the expected '.' lines show that the printout
    // ignores it; the test stops here if the locale is missing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        radec pos{};
        // Only stderr written during this one parse call is captured.
        support::stderr_capture capture;
        const int got = parse_equatorial(c.text, &pos);
        const std::string err = capture.text();
        EXPECT_EQ(got, -1);
        // The arcsecond check refuses anything above 60, even 60.0000006, which prints rounded to
        // six decimals as 60.000001.
        EXPECT_STREQ(parse_err_str, "invalid arc-seconds in DEC");
        EXPECT_EQ(err, c.line);
    }
    // Restores the C locale so that later tests in this binary format numbers as before.
    std::setlocale(LC_ALL, "C");
}

} // namespace
