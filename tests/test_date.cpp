// Date reader: every form, result count, MJD and failure message.
#include "coords/parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct date_case {
    const char *text;
    int consumed;      // 0: failure
    double mjd;        // when consumed > 0
    const char *error; // when consumed == 0
};

constexpr date_case cases[] = {
    // Bare numbers: MJD below 1000000, JD from 2400000.5 on.
    {"53005.5", 1, 53005.5, nullptr},
    {"2453005.5", 1, 53005.0, nullptr},
    {"999999.9", 1, 999999.9, nullptr},
    {"2400000.5", 1, 0.0, nullptr},
    {"1500000.0", 0, 0, "date before MJD 0.0"},
    {"2400000.4", 0, 0, "date before MJD 0.0"},
    {"53005", 0, 0, "invalid date"},
    {"53005.5/1", 0, 0, "invalid date"},
    {"Jan 2004", 0, 0, "invalid date"},
    // Calendar dates: the zero point and the reckoning of leap years.
    {"1858 Nov 17 00:00", 5, 0.0, nullptr},
    {"1858 Nov 17.0", 3, 0.0, nullptr},
    {"1858 Nov 17.5", 3, 0.5, nullptr},
    {"1858 Jan 01 00", 4, -320.0, nullptr},
    {"1857 Dec 31 00", 0, 0, "date before MJD 0.0"},
    {"0999 Jan 01 00", 0, 0, "date before MJD 0.0"},
    {"1900 Mar 01 00", 4, 15079.0, nullptr},
    {"2000 Mar 01 00", 4, 51604.0, nullptr},
    {"2004 Feb 30 00", 4, 53065.0, nullptr},
    {"2004 Mar 01 00", 4, 53065.0, nullptr},
    {"2000 Jan 31.9", 3, 51574.9, nullptr},
    {"2000 Jan 1.5", 3, 51544.5, nullptr},
    {"2000 Jan 0.5", 3, 51543.5, nullptr},
    {"2004 Jan 5.5 12:00", 3, 53009.5, nullptr},
    {"9999 Dec 31 23:59:59", 6, 2973483.0 + (23 * 3600 + 59 * 60 + 59) / 86400.0, nullptr},
    // Month words and numbers, free separators between year, month and day.
    {"2004 1 05 00", 4, 53009.0, nullptr},
    {"2004/Jan/05 00", 4, 53009.0, nullptr},
    {"2004-01-05 00", 4, 53009.0, nullptr},
    {"2004 Febuary 05 00", 4, 53040.0, nullptr},
    {"2004 13 05 00", 0, 0, "invalid date (2nd field not valid month)"},
    {"2004 0 05 00", 0, 0, "invalid date (2nd field not valid month)"},
    {"2004 February 05 00", 0, 0, "invalid date (2nd field not valid month)"},
    {"2004", 0, 0, "invalid date (2nd field not valid month)"},
    {"2004 Jan 32 00", 0, 0, "invalid date (3rd field not valid day no.)"},
    {"2004 Jan 005 00", 0, 0, "invalid date (3rd field not valid day no.)"},
    {"2004 Jan 00 00", 0, 0, "invalid date (3rd field not valid day no.)"},
    {"2004 Jan 32.0", 0, 0, "invalid date (3rd field not valid day no.)"},
    {"2004 Jan", 0, 0, "invalid date (3rd field not valid day no.)"},
    // Times after an integer day.
    {"2000 Jan 1 12", 4, 51544.5, nullptr},
    {"2000-01-01 1200", 4, 51544.5, nullptr},
    {"2000 January 01 12:30:15", 6, 51544 + 12 / 24.0 + 30 / 1440.0 + 15 / 86400.0, nullptr},
    {"2000 Jan 01 12-30/15", 6, 51544 + 12 / 24.0 + 30 / 1440.0 + 15 / 86400.0, nullptr},
    {"2000 Jan 01 12:30 15", 5, 51544 + 12 / 24.0 + 30 / 1440.0, nullptr},
    {"2000 Jan 01 12 30", 4, 51544.5, nullptr},
    {"2000 Jan 01 123456", 4, 51544 + 45296 / 86400.0, nullptr},
    {"2000 Jan 01 1234:56", 4, 51544 + 45240 / 86400.0, nullptr},
    {"2004 Jan 05", 0, 0, "no valid time after date"},
    {"2004 Jan 05 Mon", 0, 0, "no valid time after date"},
    {"2004 Jan 05 12.5", 0, 0, "no valid time after date"},
    {"2004 Jan 05 12:3", 0, 0, "invalid minutes"},
    {"2004 Jan 05 12:60", 0, 0, "invalid minutes"},
    {"2004 Jan 05 12:", 4, 53009.5, nullptr},
    {"2004 Jan 05 12:30:5", 0, 0, "invalid seconds"},
    {"2004 Jan 05 12:30:60", 0, 0, "invalid seconds"},
    {"2004 Jan 05 24:00", 0, 0, "invalid time"},
    {"2004 Jan 05 2460", 0, 0, "invalid time"},
    {"2004 Jan 05 12345", 0, 0, "invalid time"},
    {"2004 Jan 05 126000", 0, 0, "invalid time"},
    {"2004 Jan 05 120060", 0, 0, "invalid time"},
};

TEST(TokGetDate, FormsResultsAndMessages) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        token t[16];
        ASSERT_EQ(tokenise(c.text, t, 16), 0);
        parse_err_str = nullptr;
        double mjd = -1e300;
        const int got = tok_get_date(t, &mjd);
        EXPECT_EQ(got, c.consumed);
        if (c.consumed > 0) {
            EXPECT_DOUBLE_EQ(mjd, c.mjd);
            EXPECT_EQ(parse_err_str, nullptr);
        } else {
            ASSERT_NE(parse_err_str, nullptr);
            EXPECT_STREQ(parse_err_str, c.error);
        }
    }
}

// The reader stops at the tokens it needs: a date followed by more fields
// consumes only its own tokens.
TEST(TokGetDate, ConsumesOnlyTheDate) {
    token t[16];
    ASSERT_EQ(tokenise("2004-Jan-05 12:30 12 34 56.7 +05 30 00", t, 16), 0);
    double mjd = 0;
    ASSERT_EQ(tok_get_date(t, &mjd), 5);
    EXPECT_EQ(std::string(t[5].text, 2), "12");
}

// Every time of day gives, bit for bit, the sum that the reader's rule
// spells out: the day, then hours / 24, minutes / 1440 and seconds / 86400
// added in that order, each quotient rounded as the processor's division
// rounds it.
TEST(TokGetDate, EveryTimeOfDayBitForBit) {
    volatile double per_hour = 24.0, per_minute = 1440.0, per_second = 86400.0;
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m)
            for (int s = 0; s < 60; ++s) {
                char text[32];
                std::snprintf(text, sizeof text, "2004 Jan 05 %02d:%02d:%02d", h, m, s);
                token t[16];
                ASSERT_EQ(tokenise(text, t, 16), 0);
                double got = 0;
                ASSERT_EQ(tok_get_date(t, &got), 6) << text;
                double want = 53009.0;
                want += h / per_hour;
                want += m / per_minute;
                want += s / per_second;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                    << text;
            }
}

} // namespace
