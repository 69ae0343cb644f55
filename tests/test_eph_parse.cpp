// eph_parse_line: fields found by token type, magnitudes and "n.a.", error
// values in radians, flags, and which rejected lines count as errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "support/ephemeris.hpp"

namespace {

constexpr double pi = std::numbers::pi;
constexpr double sec = pi / 43200;   // one second of time
constexpr double asec = pi / 648000; // one arcsecond
constexpr double deg = pi / 180;

// parse_err_str is set to this before each line: a case that expects it
// still there was rejected by the line parser itself, not by a reader.
const char *const untouched = "untouched";

struct line_case {
    const char *line;
    int result;
    int errors;          // growth of the error count
    const char *message; // parse_err_str afterwards
    double mjd = 0, ra = 0, dec = 0, mag = 0, err1 = 0, err2 = 0;
    int flags = 0;
};

// 2004 Jan 05 is MJD 53009.
const line_case cases[] = {
    // Lines without tokens are skipped silently.
    {"", -1, 0, untouched},
    {" \t  \r\n", -1, 0, untouched},
    // Date, RA and Dec only: nothing else is set.
    {"50000.5 12 34 56.7 +05 30 00\n", 0, 0, untouched, 50000.5, 45296.7 * sec, 19800 * asec, 0, 0,
     0, 0},
    // A full observer-table line: flags column, magnitude, two errors, extras.
    {" 2004-Jan-05 12:30 *m  12 34 56.7 -05 30 00  14.20  0.8 1.2  3.7 -0.5\n", 0, 0, untouched,
     53009 + 12.0 / 24 + 30.0 / 1440, 45296.7 * sec, -19800 * asec, 14.2, 0.8 * asec, 1.2 * asec,
     EPH_HAS_MAG | EPH_HAS_ERR},
    // "n.a.": magnitude 15 without its flag; the errors are still read.
    {"53005.0 150.5 -30.25 n.a. 0.5 0.25", 0, 0, untouched, 53005, 150.5 * deg, -30.25 * deg, 15,
     0.5 * asec, 0.25 * asec, EPH_HAS_ERR},
    {"53005.0 150.5 -30.25 n.a.x 0.5", 0, 0, untouched, 53005, 150.5 * deg, -30.25 * deg, 15,
     0.5 * asec, 0, 0},
    // Capitals are no "n.a.": skipped like any word, so 0.5 is the magnitude.
    {"53005.0 150.5 -30.25 N.A. 0.5 0.25 2.0", 0, 0, untouched, 53005, 150.5 * deg, -30.25 * deg,
     0.5, 0.25 * asec, 2.0 * asec, EPH_HAS_MAG | EPH_HAS_ERR},
    // An integer magnitude is skipped; the first decimal number takes its place.
    {"53005.0 150.5 -30.25 15 0.5 0.7 0.9", 0, 0, untouched, 53005, 150.5 * deg, -30.25 * deg, 0.5,
     0.7 * asec, 0.9 * asec, EPH_HAS_MAG | EPH_HAS_ERR},
    // Words, integers and signed numbers between the errors; extras ignored.
    {"53005.0 150.5 -30.25 12.0 1.0 x 5 -3 2.0 3.0", 0, 0, untouched, 53005, 150.5 * deg,
     -30.25 * deg, 12, asec, 2 * asec, EPH_HAS_MAG | EPH_HAS_ERR},
    // Only one error value: err1 set, no EPH_HAS_ERR.
    {"53005.0 150.5 -30.25 12.0 1.0", 0, 0, untouched, 53005, 150.5 * deg, -30.25 * deg, 12, asec,
     0, EPH_HAS_MAG},
    // Anything but unsigned numbers before RA is skipped; unsigned integers before Dec too.
    {"53005.0 foo -3 +2.5 Jan 12 00 00 bar 7 +10 00 00", 0, 0, untouched, 53005, 43200 * sec,
     36000 * asec, 0, 0, 0, 0},
    {"53005.0 12 34 56 12 34 56 -10.5", 0, 0, untouched, 53005, 45296 * sec, -10.5 * deg, 0, 0, 0,
     0},
    // Rejected lines, each one error.
    {"53005.0 12 34 56 12 34 56", -1, 1, untouched},
    {"53005.0", -1, 1, untouched},
    {"53005.0 n.a. x -4", -1, 1, untouched},
    {"hello 12 34 56 +05 30 00", -1, 1, "invalid date"},
    {"2004 13 05 00 12 34 56 +05 30 00", -1, 1, "invalid date (2nd field not valid month)"},
    {"53005.0 24 00 00 +05 30 00", -1, 1, "invalid secsagesimal RA"},
    {"53005.0 12 00 00 95.0", -1, 1, "degrees out of range for DEC"},
    {"53005.0 12 00 00 05.0/4", -1, 1, "invalid secsagesimal DEC"},
};

TEST(EphParseLine, FieldsFlagsAndErrors) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        eph_point pt;
        std::memset(&pt, 0x5a, sizeof pt); // every field must be cleared
        parse_err_str = untouched;
        const int before = eph_test::error_count();
        ASSERT_EQ(eph_parse_line(c.line, &pt), c.result);
        EXPECT_EQ(eph_test::error_count() - before, c.errors);
        EXPECT_STREQ(parse_err_str, c.message);
        if (c.result != 0) continue;
        EXPECT_NEAR(pt.mjd, c.mjd, 1e-9);
        EXPECT_NEAR(pt.pos.ra, c.ra, 1e-13);
        EXPECT_NEAR(pt.pos.dec, c.dec, 1e-13);
        EXPECT_DOUBLE_EQ(pt.mag, c.mag);
        EXPECT_DOUBLE_EQ(pt.err1, c.err1);
        EXPECT_DOUBLE_EQ(pt.err2, c.err2);
        EXPECT_EQ(pt.flags, c.flags);
    }
}

// One arcsecond is stored as exactly the conversion constant.
TEST(EphParseLine, ArcsecondToRadians) {
    eph_point pt;
    ASSERT_EQ(eph_parse_line("53005.0 150.5 -30.25 12.0 1.0 1.0", &pt), 0);
    EXPECT_EQ(pt.err1, 4.84813681109536e-6);
    EXPECT_EQ(pt.err2, 4.84813681109536e-6);
}

// The fields are found the same wherever they lie in the line, up to the 63
// tokens a line holds; a seconds field joined to the next token is no
// seconds field, also when that token comes far into the line.
TEST(EphParseLine, FieldsAnywhereInTheLine) {
    const double mjd = 53009 + (12 * 3600 + 30 * 60 + 15) / 86400.0;
    for (int k = 0; k <= 53; ++k) {
        std::string words;
        for (int i = 0; i < k; ++i)
            words += "x ";
        SCOPED_TRACE("words before RA: " + std::to_string(k));

        // Date (6 tokens), k words, RA, Dec, magnitude, two errors, extras:
        // err2 is token 14 + k, the last one stored is token 62.
        const std::string line =
            "2004-Jan-05 12:30:15 " + words + "12 34 56.7 -05:30:00.5 14.2 0.8 1.2 7.5 -3.0\n";
        eph_point pt;
        parse_err_str = untouched;
        const int result = eph_parse_line(line.c_str(), &pt);
        if (k >= 52) {
            // The Dec seconds (or minutes) are past the last token.
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(parse_err_str, "invalid secsagesimal DEC");
        } else {
            ASSERT_EQ(result, 0);
            EXPECT_NEAR(pt.mjd, mjd, 1e-9);
            EXPECT_NEAR(pt.pos.ra, 45296.7 * sec, 1e-13);
            EXPECT_NEAR(pt.pos.dec, -19800.5 * asec, 1e-13);
            EXPECT_DOUBLE_EQ(pt.mag, k <= 50 ? 14.2 : 0.0);
            EXPECT_DOUBLE_EQ(pt.err1, k <= 49 ? 0.8 * asec : 0.0);
            EXPECT_DOUBLE_EQ(pt.err2, k <= 48 ? 1.2 * asec : 0.0);
            EXPECT_EQ(pt.flags, (k <= 50 ? EPH_HAS_MAG : 0) | (k <= 48 ? EPH_HAS_ERR : 0));
        }

        // The same with the Dec seconds joined to a following 7: rejected
        // while the 7 is stored (token 12 + k); past that the cut line
        // ends at the seconds, which then read as such.
        const std::string joined =
            "2004-Jan-05 12:30:15 " + words + "12 34 56.7 -05:30:00.5/7 14.2 0.8 1.2\n";
        parse_err_str = untouched;
        const int joined_result = eph_parse_line(joined.c_str(), &pt);
        if (k <= 50) {
            EXPECT_EQ(joined_result, -1);
            EXPECT_STREQ(parse_err_str, "invalid secsagesimal DEC");
        } else if (k == 51) {
            EXPECT_EQ(joined_result, 0);
            EXPECT_NEAR(pt.pos.dec, -19800.5 * asec, 1e-13);
            EXPECT_EQ(pt.flags, 0);
        }
    }
}

} // namespace
