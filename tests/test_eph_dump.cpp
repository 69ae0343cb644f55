// The ephemeris_dump program, run as a separate process: exact stdout and
// stderr bytes and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/program.hpp"

namespace {

using support::read_file;
using support::temp_dir;

using program_test::result;

// Runs ephemeris_dump; see program_test::run.
result run(const std::vector<std::string> &args, const char *out_path = nullptr,
           bool no_argv0 = false) {
    return program_test::run(EPHEMERIS_DUMP, args, out_path, !no_argv0);
}

// Points 1000 days apart from MJD 44231: the window MJD 45231 to 50776
// selects indices 1 to 5, (45231 - 44231) / 1000 up to but not including
// trunc(6545 / 1000).
const char *const thousand_day_steps = "44231.0 10.0 -10.0\n"
                                       "45231.0 90.0 0.0 12.0 1.0 1.0\n"
                                       "46231.0 150.0 -28.64788975654116\n"
                                       "47231.0 23 59 59.99 -89 59 59.9\n"
                                       "48231.0 00 00 00.5 +00 00 01\n"
                                       "49231.0 359.99999 +45.5\n"
                                       "50231.0 12 00 00 +10 00 00\n"
                                       "51231.0 13 00 00 +11 00 00\n";
const char *const thousand_day_window = " 6.0000000   0.000000\n"
                                        "10.0000000 -28.647890\n"
                                        "23.9999972 -89.999972\n"
                                        " 0.0001389   0.000278\n"
                                        "23.9999993  45.500000\n";

struct file_case {
    const char *name;
    const char *text;
    const char *out;
    const char *err; // "@" stands for the file's path
};

TEST(EphemerisDump, WindowOfPoints) {
    const file_case cases[] = {
        {"window edges", thousand_day_steps, thousand_day_window, ""},
        {"one point", "45300.0 12 00 00 +10 00 00\n", "", ""},
        {"empty file", "", "", ""},
        {"starts after the window", "50777.0 12 00 00 +10 00 00\n50778.0 13 00 00 +11 00 00\n", "",
         ""},
        // (45231 - 50000) / 100 truncates to -47: output starts at index 0.
        {"starts inside the window",
         "50000.0 12 00 00 +10 00 00\n50100.0 13 00 00 +11 00 00\n50200.0 14 00 00 -12 00 00\n",
         "12.0000000  10.000000\n13.0000000  11.000000\n14.0000000 -12.000000\n", ""},
        // Half a step after MJD 45231: (45231 - 45731) / 1000 truncates to 0.
        {"half a step in", "45731.0 12 00 00 +10 00 00\n46731.0 13 00 00 +11 00 00\n",
         "12.0000000  10.000000\n13.0000000  11.000000\n", ""},
        {"descending", "50000.0 12 00 00 +10 00 00\n49999.0 13 00 00 +11 00 00\n", "", ""},
        {"zero step",
         "50000.0 12 00 00 +10 00 00\n50000.0 13 00 00 +11 00 00\n50000.0005 14 00 00 +12 00 00\n",
         "", ""},
        {"discontinuity",
         "50000.0 12 00 00 +10 00 00\n50001.0 13 00 00 +11 00 00\nbad\n50003.0 14 00 00 +12 00 "
         "00\n",
         "12.0000000  10.000000\n13.0000000  11.000000\n",
         "@:4: error: timestep discontinuity! stopping parsing\n"},
        // Steps so small that an index of the window end exceeds the int32
        // range: the indices are clamped, so the points inside the window
        // are printed and those outside are not.
        {"tiny step inside",
         "45231.000000 12 00 00 +10 00 00\n45231.000001 13 00 00 +11 00 00\n"
         "45231.000002 14 00 00 +12 00 00\n",
         "12.0000000  10.000000\n13.0000000  11.000000\n14.0000000  12.000000\n", ""},
        {"tiny step outside",
         "60000.0 12 00 00 +10 00 00\n59999.999995 13 00 00 +11 00 00\n"
         "59999.99999 14 00 00 +12 00 00\n",
         "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.write("eph.txt", c.text);
        const result r = run({path});
        std::string err = c.err;
        if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 0);
    }
}

// Points a fraction of a day apart from a whole day: the window holds
// exactly the points dated from 45231 up to 50776, though the dates' rounding
// puts the quotients of the window's indices a hair below whole numbers
// (30-minute steps from MJD 45230: 47.999999996 for 48). Each file spans the
// day before and the day of an edge; a point's time of day is its right
// ascension (hours) and its day its declination (degrees).
TEST(EphemerisDump, WindowOfSubDailySteps) {
    struct step_case {
        int minutes;     // the step written as a calendar time of day
        double fraction; // or as a bare MJD (0: calendar times)
    };
    const step_case steps[] = {{10, 0}, {20, 0}, {30, 0}, {60, 0}, {120, 0}, {0, 0.05}, {0, 0.01}};
    for (const auto &st : steps) {
        SCOPED_TRACE(::testing::Message() << st.minutes << " minutes, " << st.fraction << " day");
        const int per_day =
            st.minutes ? 1440 / st.minutes : static_cast<int>(1 / st.fraction + 0.5);
        // The first edge, in a file that starts on 1982-09-18 (MJD 45230),
        // and the second, in one that starts on 1997-11-23 (MJD 50775).
        for (const int first_day : {45230, 50775}) {
            std::string text;
            for (int day = 0; day < 2; ++day) {
                for (int k = 0; k < per_day; ++k) {
                    char line[96];
                    const int minute = st.minutes ? k * st.minutes : 0;
                    if (st.minutes)
                        std::snprintf(line, sizeof line,
                                      "%s %02d:%02d  %02d %02d 00.00  +%02d 00 00.0\n",
                                      first_day == 45230 ? (day ? "1982 Sep 19" : "1982 Sep 18")
                                                         : (day ? "1997 Nov 24" : "1997 Nov 23"),
                                      minute / 60, minute % 60, minute / 60, minute % 60, day);
                    else
                        std::snprintf(line, sizeof line, "%.2f  %02d 00 00.00  +%02d 00 00.0\n",
                                      first_day + day + k * st.fraction, k % 24, day);
                    text += line;
                }
            }
            temp_dir dir;
            const result r = run({dir.write("eph.txt", text)});
            ASSERT_EQ(r.status, 0);
            ASSERT_EQ(r.err, "");
            // Every point of one of the two days, and none of the other.
            const std::size_t lines =
                static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
            EXPECT_EQ(lines, static_cast<std::size_t>(per_day));
            const std::string day_of_all = first_day == 45230 ? "1.000000\n" : "0.000000\n";
            std::size_t at = 0, of_day = 0;
            while ((at = r.out.find(day_of_all, at)) != std::string::npos)
                ++of_day, at += day_of_all.size();
            EXPECT_EQ(of_day, static_cast<std::size_t>(per_day));
        }
    }
}

TEST(EphemerisDump, UsageAndLoadFailures) {
    temp_dir dir;
    const std::string missing = dir.path() + "/missing.txt";
    const std::string usage = std::string("useage: ") + EPHEMERIS_DUMP + " ephemeris_file\n";
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage},
        {{"a", "b"}, usage},
        {{missing},
         "fopen(): No such file or directory\nunable to open " + missing + "\nread_ephemeris(\"" +
             missing + "\") failed\n"},
        // A directory opens but cannot be read: a failure, not an empty file.
        {{dir.path()}, "fgets(): Is a directory\nread_ephemeris(\"" + dir.path() + "\") failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no argument)" : c.args[0]);
        const result r = run(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }

    // Started with an empty argv: the usage line names the program itself.
    const result r = run({}, nullptr, true);
    EXPECT_EQ(r.err, "useage: ephemeris_dump ephemeris_file\n");
    EXPECT_EQ(r.status, 1);
}

// Output that cannot be written is no success.
TEST(EphemerisDump, WriteFailureExitsOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    const result r = run({dir.write("eph.txt", thousand_day_steps)}, "/dev/full");
    EXPECT_EQ(r.err, "printf(): No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

// The bundled sample, as the demo shows it, against the golden output.
TEST(EphemerisDump, SampleMatchesGolden) {
    const result r = run({ASTROKIT_SAMPLES "/ephemeris.txt"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == read_file(ASTROKIT_TEST_GOLDEN "/ephemeris_dump_sample.txt"))
        << "stdout differs from tests/golden/ephemeris_dump_sample.txt";
}

} // namespace
