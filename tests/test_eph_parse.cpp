// eph_parse_line: fields found by token type, magnitudes and "n.a.", error
// values in radians, flags, and which rejected lines count as errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "coords/date.h"
#include "coords/parse.h"
#include "eph_line.hpp"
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

// ---------------------------------------------------------------------------
// The common line read from its characters against the token readers: where
// that reader takes a line, its point must be theirs to the bit; where it
// declines, eph_parse_line is the token readers alone.

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Checks one line both ways; returns whether the common reader took it.
bool common_matches_tokens(const std::string &line) {
    SCOPED_TRACE(line);
    eph_point fast, slow, whole;
    parse_err_str = untouched;
    const int before = eph_test::error_count();
    const int slow_result = astrokit::eph_parse_tokens(line.c_str(), &slow);
    const char *const slow_message = parse_err_str;
    const int slow_errors = eph_test::error_count() - before;

    // eph_parse_line gives the token readers' result, error and message
    // whichever way it went.
    parse_err_str = untouched;
    EXPECT_EQ(eph_parse_line(line.c_str(), &whole), slow_result);
    EXPECT_EQ(eph_test::error_count() - before, 2 * slow_errors);
    EXPECT_EQ(parse_err_str, slow_message);

    parse_err_str = untouched;
    const bool taken = astrokit::eph_read_common(line.c_str(), &fast);
    EXPECT_EQ(eph_test::error_count() - before, 2 * slow_errors); // counts none
    EXPECT_EQ(parse_err_str, untouched);
    if (!taken) return false;
    EXPECT_EQ(slow_result, 0);
    for (const eph_point *p : {&fast, &whole}) {
        EXPECT_TRUE(same_bits(p->mjd, slow.mjd)) << p->mjd << " " << slow.mjd;
        EXPECT_TRUE(same_bits(p->pos.ra, slow.pos.ra)) << p->pos.ra << " " << slow.pos.ra;
        EXPECT_TRUE(same_bits(p->pos.dec, slow.pos.dec)) << p->pos.dec << " " << slow.pos.dec;
        EXPECT_TRUE(same_bits(p->mag, slow.mag));
        EXPECT_TRUE(same_bits(p->err1, slow.err1));
        EXPECT_TRUE(same_bits(p->err2, slow.err2));
        EXPECT_EQ(p->flags, slow.flags);
    }
    return true;
}

// Lines at the edges of the shape the common reader takes, and whether it
// takes them; the declined ones are read by the token readers (some of
// them successfully, some not).
TEST(EphCommonLine, TakesItsShapeAndDeclinesTheRest) {
    const struct {
        const char *line;
        bool taken;
    } cases[] = {
        // Observer-table lines: month words or numbers, any joiners,
        // seconds in the time, words before the RA, "n.a.", fewer columns.
        {" 1982-Jan-01 00:00     18 14 46.94 -24 51 40.3   n.a.      0.205      0.130  3.82  "
         "-1.8    7.3 /T   2.5\n",
         true},
        {"2004-01-05 12:30:15 12:34:56.7 -05:30:00.5 14.2 0.8 1.2", true},
        {"2004/dEc/5 9:07 1 2 3", false},
        {"2004/dEc/5 9:07 01 02 3 +00 00 0\n", true},
        {"2004-Jan-05 12 12 34 56 -05 30 00", false}, // the line ends at the Dec
        {"2004-Jan-05 12 12 34 56 -05 30 00\n", true},
        {" 2004-Jan-05 12:30 *m  12 34 56.7 -05 30 00  14.20  0.8 1.2  3.7 -0.5\n", true},
        {"2004-Jan-05 12:30 A Nov -3 +2.5 12 34 56.7 B -05 30 00 x\n", true},
        {"2004-Jan-05 12:30 12 34 56.7 -00 30 00 15 x -1.0 12.5 N.A. 0.5 7 0.25\n", true},
        {"2004-Jan-05 12:30 12 34 60 +89 59 60. n.a.x .5 5.\n", true},
        {"1858-Jan-01 00:00 00 00 00 +00 00 00\n", true},
        {"9999-Dec-31 23:59:59 23 59 59.999999999999 -89 59 59.9999999999999\n", true},
        // Shapes that are the token readers' alone.
        {"53005.0 12 34 56.7 +05 30 00\n", false},       // MJD
        {"2004-Jan-05.5 12 34 56.7 +05 30 00\n", false}, // decimal day
        {"2004-Jan.-05 12:30 12 34 56.7 +05 30 00\n", false},
        {"2004-January-05 12:30 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-05 1230 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-05 12:30 150.5 -30.25\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 -30.25\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 7 +05 30 00\n", false},
        {"2004-Jan-05 12:30 12 34 1234567890 +05 30 00\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +05 30 00 12.0000000000000001\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +05 30 00 12.0 0.1 1.0000000000000001\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +05 30 00 . 0.1 0.2\n", false},
        // Lines that fail: each is the token readers' error.
        {"1857-Dec-31 00:00 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-32 12:30 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-05 24:00 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-05 12:5 12 34 56.7 +05 30 00\n", false},
        {"2004-Jan-05 12:30 12 34 60.5 +05 30 00\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +05 30 60.5\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +90 00 00\n", false},
        {"2004-Jan-05 12:30 12 34 56.7: +05 30 00\n", true}, // ':' then a blank: not joined
        {"2004-Jan-05 12:30 12 34 56.7:1 +05 30 00\n", false},
        {"2004-Jan-05 12:30 12 34 56.7 +05 30 00.5/7 14.2\n", false},
        {"2004-Jan-05 12:30 x\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(common_matches_tokens(c.line), c.taken) << c.line;
}

// The common reader looks at no token that the token path's split does
// not hold (63 a line): with words before the RA, lines that end right
// after the Dec, after the magnitude or after the errors, and a joined Dec
// seconds field, near and past that count.
TEST(EphCommonLine, TokenLimit) {
    for (int k = 40; k <= 60; ++k) {
        std::string words;
        for (int i = 0; i < k; ++i)
            words += i % 3 == 0 ? "x:y " : "x ";
        for (const char *tail : {"\n", " 14.2\n", " 14.2 0.8 1.2\n", "/7 14.2\n"})
            common_matches_tokens("2004-Jan-05 12:30 " + words + "12 34 56.7 -05:30:00.5" + tail);
    }
}

// Times of day on MJD 0, where the fractions are not lost in a large day
// number, and on a later day; the first and last days of every month of
// leap and common years at both ends of the calendar: the common reader's
// sums are the date reader's to the bit.
TEST(EphCommonLine, EveryTimeOfDayAndMonthEdge) {
    int taken = 0;
    for (const char *day : {"1858-Nov-17", "2004-Jan-05"})
        for (int s = 0; s < 86400; s += 7) {
            char line[96];
            std::snprintf(line, sizeof line, "%s %02d:%02d:%02d 12 34 56.7 +05 30 00\n", day,
                          s / 3600, s / 60 % 60, s % 60);
            taken += common_matches_tokens(line);
        }
    for (const int year : {1858, 1900, 2000, 2004, 2100, 9999})
        for (int month = 1; month <= 12; ++month)
            for (const int day : {1, 28, 29, 30, 31}) {
                char line[96];
                std::snprintf(line, sizeof line, "%d-%s-%02d 00:00 00 00 00 -00 00 00\n", year,
                              months3[month - 1], day);
                taken += common_matches_tokens(line);
                std::snprintf(line, sizeof line, "%d/%d/%d 23 23 59 59.9 +89 59 59.9\n", year,
                              month, day);
                taken += common_matches_tokens(line);
            }
    EXPECT_EQ(taken, 2 * (86400 / 7 + 1) + 6 * 12 * 5 * 2);
}

// Lines put together at random from field texts in and out of the common
// shape: the two readers agree on every one, and many are taken. (Arcseconds
// above 60, which print a line, are in the table above.)
TEST(EphCommonLine, AgreesOnRandomLines) {
    const std::vector<std::vector<std::string>> fields = {
        {"", " ", "\t "},
        {"2004", "1858", "1857", "9999", "0200", "20040"},
        {"-", "/", " ", ":", "--"},
        {"Jan", "dec", "MAY", "12", "1", "0", "13", "Jan.", "Sept", "January", "Ja1"},
        {"-", "/", " ", ":"},
        {"05", "5", "31", "32", "0", "5.5", "005"},
        {" 12:30", " 12:30:15", " 12", " 1230", " 23:59:59", " 24:00", " 12:5", " 12:30:", " 9:07",
         " 12:30:60", " 12-30/15"},
        {"", " *m", " A", " -3", " +2.5x", " 7x", " Nov", " /T"},
        {" 12 34 56.7", " 23:59:60", " 23 59 60.01", " 150.5", " 1 2 3", " 12 34 56", " 12 34 .5",
         " 12 34 5.", " 12 34 00000000001", " 00 00 0.000000000000001", " 12 34 56.7:1",
         " 12  34\t56.75"},
        {"", " 7", " x"},
        {" -05 30 00", " +89 59 59.9", " -00 30 00", " +90 00 00", " -30.25", " +10.5",
         " -05:30:00.5", " -5 30 00", " -05 30 00/7", " +05 30 60"},
        {" 14.20 0.8 1.2\n", "", "\n", " n.a. 0.205 0.130 3.8 -1.8\n", " 15 0.5 x 0.7 0.9",
         " 12.0 1.0", " 1.5.5 2.0 3.0 4.0", " N.A. 0.5 0.25 2.0", " 12.0000000000000001 0.1 0.2",
         " n.a.", " 12.5 n.a. 0.5 -1 0.75 9.9", "\t12.5\r\n"},
    };
    std::mt19937 rng(20261213);
    int taken = 0;
    constexpr int lines = 20000;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        // The first text of each field, which is in the common shape, in
        // three cases of four: enough lines are then taken.
        for (const auto &choices : fields)
            line += choices[rng() % 4 != 0 ? 0 : rng() % choices.size()];
        taken += common_matches_tokens(line);
        if (::testing::Test::HasFailure()) break; // the first line that differs is enough
    }
    EXPECT_GT(taken, lines / 10);
}

} // namespace
