// read_ephemeris and eph_summary: the block and its growth, the time-step
// rule, the statistics, the line buffer, the summary text and the failures.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ephemeris/eph.h"
#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/ephemeris.hpp"
#include "support/fifo.hpp"

namespace {

using eph_test::error_count;
using eph_test::lasting;
using eph_test::summary;
using support::temp_dir;

struct free_eph {
    void operator()(ephemeris *e) const noexcept { std::free(e); }
};
using eph_ptr = std::unique_ptr<ephemeris, free_eph>;

// A point line at `mjd` with the given tail (magnitude, errors, ...).
std::string point(double mjd, const std::string &tail = "") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f 12 00 00 +10 00 00", mjd);
    return std::string(buf) + (tail.empty() ? "" : " " + tail) + "\n";
}

// The points lie right behind the header, in one block of exact size.
void expect_one_block(const ephemeris &e) {
    EXPECT_EQ(static_cast<const void *>(e.points), static_cast<const void *>(&e + 1));
}

TEST(ReadEphemeris, EmptyAndInvalidOnlyFiles) {
    struct {
        const char *text;
        int lines, errors;
    } cases[] = {{"", 0, 0}, {"junk\n\n  \n12 34 56 +05 30 00\n53005.0\n", 5, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        temp_dir dir;
        const std::string path = dir.write("eph.txt", c.text);
        const int before = error_count();
        eph_ptr e(read_ephemeris(lasting(path)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->n_points, 0);
        expect_one_block(*e);
        EXPECT_EQ(summary(*e), "Ephemeris " + path + ":\n\tlines:\t\t" + std::to_string(c.lines) +
                                   "\n\tpoints:\t\t0\n\terrors:\t\t" +
                                   std::to_string(before + c.errors) +
                                   "\n\tstart MJD:\t0.000000\n\ttime step:\t0.000000\n"
                                   "\tmag min/av/max:\tunknown\n\terr min/av/max:\tunknown\n\n");
    }
}

// The step comes from the first two points; each later point is checked
// against the previous accepted one, within 0.001 day.
TEST(ReadEphemeris, TimeStepRule) {
    struct {
        const char *name;
        std::string text;
        int points;
        double start, step;
        const char *message; // stderr, "@" standing for the path
    } cases[] = {
        {"one point", point(50000.25), 1, 50000.25, 0, ""},
        {"within", point(50000) + point(50001) + point(50002.0005), 3, 50000, 1, ""},
        {"break", point(50000) + point(50001) + point(50002.002) + point(50003), 2, 50000, 1,
         "@:3: error: timestep discontinuity! stopping parsing\n"},
        {"descending", point(50002) + point(50001) + point(50000), 3, 50002, -1, ""},
        {"zero step", point(50000) + point(50000) + point(50000.0005) + point(50000.5), 3, 50000, 0,
         "@:4: error: timestep discontinuity! stopping parsing\n"},
        // Deviations just inside the tolerance add up from point to point.
        {"drift",
         point(50000) + point(50001) + point(50002.0009) + point(50003.0018) + point(50004.0027), 5,
         50000, 1, ""},
        // Rejected lines do not break the chain, but count for the line number.
        {"gaps", point(50000) + "junk\n" + point(50001) + "\n" + point(50003), 2, 50000, 1,
         "@:5: error: timestep discontinuity! stopping parsing\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.write("eph.txt", c.text);
        support::stderr_capture capture;
        eph_ptr e(read_ephemeris(lasting(path)));
        std::string err = capture.text();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->n_points, c.points);
        EXPECT_DOUBLE_EQ(e->start_mjd, c.start);
        EXPECT_NEAR(e->step, c.step, 1e-9);
        std::string want = c.message;
        if (const auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, path);
        EXPECT_EQ(err, want);
        expect_one_block(*e);
    }
}

// The line that breaks the time step is no point, but its magnitude and
// error are in the statistics.
TEST(ReadEphemeris, BreakingLineCountsInStatistics) {
    temp_dir dir;
    const std::string path = dir.write("eph.txt", point(50000, "12.0 3.0 4.0") + point(50001) +
                                                      point(50002.002, "14.0 6.0 8.0"));
    support::stderr_capture capture;
    eph_ptr e(read_ephemeris(lasting(path)));
    capture.text();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->n_points, 2);
    EXPECT_EQ(e->n_mag, 2);
    EXPECT_EQ(e->n_err, 2);
    EXPECT_DOUBLE_EQ(e->mag_max, 14.0);
    EXPECT_NEAR(e->err_max * 206264.80624709636, 10.0, 1e-9);
}

TEST(ReadEphemeris, StatisticsAndSummaryText) {
    temp_dir dir;
    const std::string path =
        dir.write("eph.txt", point(50000, "12.5 3.0 4.0") + point(50000.5, "n.a. 6.0 8.0") +
                                 point(50001, "13.5") + point(50001.5, "x 7") + "bad\n");
    const int before = error_count();
    eph_ptr e(read_ephemeris(lasting(path)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->n_mag, 2);
    EXPECT_EQ(e->n_err, 2);
    EXPECT_EQ(summary(*e), "Ephemeris " + path + ":\n\tlines:\t\t5\n\tpoints:\t\t4\n\terrors:\t\t" +
                               std::to_string(before + 1) +
                               "\n\tstart MJD:\t50000.000000\n\ttime step:\t0.500000\n"
                               "\tmag min/av/max:\t12.50/13.00/13.50\n"
                               "\terr min/av/max:\t5.00/7.50/10.00\n\n");

    // A host that switched to a comma-decimal locale still gets points.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const std::string text = summary(*e);
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(text.find("\tstart MJD:\t50000.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tmag min/av/max:\t12.50/13.00/13.50\n"), std::string::npos) << text;
}

// The block starts with room for 1000 points where the file's size is not
// known (a pipe), and for a point every 64 bytes of the file and 1000 more
// where it is; it grows by 1000 whenever the next point would take one of
// its last two slots (after the point with index 998, 1998, ... from a
// pipe). Every point must land in it intact.
TEST(ReadEphemeris, GrowthKeepsEveryPoint) {
    temp_dir dir;
    for (int n : {998, 999, 1000, 1001, 2500, 6000})
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(::testing::Message() << n << (pipe ? " points from a pipe" : " points"));
            std::string text;
            for (int i = 0; i < n; ++i)
                text += point(40000 + 0.25 * i, std::to_string(10 + i % 7) + ".5");
            const std::string name = "eph" + std::to_string(n) + (pipe ? ".fifo" : ".txt");
            eph_ptr e;
            if (pipe) {
                const support::fifo_feed feed(dir.path() + "/" + name, text);
                e.reset(read_ephemeris(lasting(feed.path())));
            } else {
                e.reset(read_ephemeris(lasting(dir.write(name, text))));
            }
            ASSERT_TRUE(e);
            ASSERT_EQ(e->n_points, n);
            expect_one_block(*e);
            for (int i = 0; i < n; ++i)
                ASSERT_DOUBLE_EQ(e->points[i].mjd, 40000 + 0.25 * i) << i;
            EXPECT_EQ(e->n_mag, n);
            EXPECT_DOUBLE_EQ(e->mag_min, 10.5);
            EXPECT_DOUBLE_EQ(e->mag_max, 16.5);
        }
}

// A line longer than 254 characters is read, counted and parsed in pieces.
TEST(ReadEphemeris, LongLineReadInPieces) {
    std::string first = point(50000);
    first.pop_back();
    first.resize(254, ' ');
    const std::string second = point(50001); // the rest of the same 286-byte line
    temp_dir dir;
    const std::string path =
        dir.write("eph.txt", first + second + point(50002) + std::string(300, 'x') + "\n");
    const int before = error_count();
    eph_ptr e(read_ephemeris(lasting(path)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->n_points, 3);
    EXPECT_EQ(error_count() - before, 2); // 254 x's, then 46 x's and the newline
    EXPECT_NE(summary(*e).find("\tlines:\t\t5\n"), std::string::npos) << summary(*e);
}

// What a loader reading through a 255-byte fgets buffer finds in a file:
// the MJDs of the points parsed from each piece, and the piece count.
struct fgets_view {
    std::vector<double> mjds;
    int lines = 0;
};

fgets_view read_with_fgets(const std::string &path) {
    fgets_view v;
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return v;
    char line[255];
    eph_point pt;
    while (std::fgets(line, sizeof line, f)) {
        ++v.lines;
        if (eph_parse_line(line, &pt) == 0) v.mjds.push_back(pt.mjd);
    }
    std::fclose(f);
    return v;
}

// Random texts many blocks long, whose lines cross the loader's 64 KiB
// read blocks at every offset: points (some followed by a long tail, so the
// line is read in pieces, some with a NUL byte inside), blank lines and
// junk, with or without a final newline. The loader must find the points and
// the pieces that an fgets pass over the same file finds. A FIFO delivers the
// same text in small writes, so that reads return short.
TEST(ReadEphemeris, BlocksGiveTheLinesOfFgets) {
    std::mt19937 rng(1990);
    temp_dir dir;
    for (int round = 0; round < 4; ++round) {
        std::string text;
        double mjd = 50000;
        while (text.size() < 300000) {
            switch (rng() % 6) {
            case 0:
                text += "\n";
                break;
            case 1:
                text += std::string(rng() % 600, 'x') + "\n";
                break;
            case 2: {
                std::string p = point(mjd++);
                p.insert(p.size() - 1, std::string(" 1.5") + '\0' + "junk");
                text += p;
                break;
            }
            default: {
                std::string p = point(mjd++);
                if (rng() % 4 == 0) p.insert(p.size() - 1, std::string(rng() % 300, ' ') + "+5");
                text += p;
            }
            }
        }
        if (round % 2 == 1) text.pop_back(); // no final newline
        SCOPED_TRACE(round);
        const std::string path = dir.write("eph" + std::to_string(round) + ".txt", text);
        const fgets_view want = read_with_fgets(path);
        ASSERT_GT(want.mjds.size(), 1000u);

        const std::string fifo = dir.path() + "/fifo" + std::to_string(round);
        eph_ptr from_fifo;
        {
            const support::fifo_feed feed(fifo, text, false, 1000);
            from_fifo.reset(read_ephemeris(lasting(fifo)));
        }

        for (const std::string &source : {path, fifo}) {
            SCOPED_TRACE(source);
            eph_ptr owned(source == path ? read_ephemeris(lasting(path)) : nullptr);
            const ephemeris *e = source == path ? owned.get() : from_fifo.get();
            ASSERT_TRUE(e);
            ASSERT_EQ(e->n_points, static_cast<int>(want.mjds.size()));
            for (int i = 0; i < e->n_points; ++i)
                ASSERT_EQ(e->points[i].mjd, want.mjds[i]) << i;
            if (source == path) {
                EXPECT_NE(summary(*e).find("\tlines:\t\t" + std::to_string(want.lines) + "\n"),
                          std::string::npos);
            }
        }
    }
}

// The line count belongs to the last load, the error count to all of them.
TEST(ReadEphemeris, TwoLoads) {
    temp_dir dir;
    const std::string a = dir.write("a.txt", point(50000) + "junk\n" + point(50001));
    const std::string b = dir.write("b.txt", "junk\n" + point(50000));
    const int before = error_count();
    eph_ptr ea(read_ephemeris(lasting(a)));
    eph_ptr eb(read_ephemeris(lasting(b)));
    ASSERT_TRUE(ea && eb);
    const std::string s = summary(*eb);
    EXPECT_EQ(s.rfind("Ephemeris " + b + ":\n\tlines:\t\t2\n\tpoints:\t\t1\n\terrors:\t\t" +
                          std::to_string(before + 2) + "\n",
                      0),
              0u)
        << s;
}

// Files that cannot be opened or read give NULL and say why; a read
// error is not taken for the end of the file.
TEST(ReadEphemeris, OpenAndReadFailures) {
    temp_dir dir;
    const std::string good = dir.write("good.txt", point(50000));
    eph_ptr e(read_ephemeris(lasting(good)));
    ASSERT_TRUE(e);

    const std::string missing = dir.path() + "/missing.txt";
    EXPECT_STDERR(EXPECT_EQ(read_ephemeris(lasting(missing)), nullptr),
                  "fopen(): No such file or directory\nunable to open " + missing + "\n");
    // The name of the last load stays.
    EXPECT_EQ(summary(*e).rfind("Ephemeris " + good + ":\n", 0), 0u);

    EXPECT_STDERR(EXPECT_EQ(read_ephemeris(lasting(dir.path())), nullptr),
                  "fgets(): Is a directory\n");
}

// The bundled sample: daily points 1982-01-01 (MJD 44970) to 1997-12-31.
TEST(ReadEphemeris, BundledSample) {
    eph_ptr e(read_ephemeris(ASTROKIT_SAMPLES "/ephemeris.txt"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->n_points, 5844);
    EXPECT_EQ(e->start_mjd, 44970.0);
    EXPECT_EQ(e->step, 1.0);
    EXPECT_EQ(e->points[5843].mjd, 50813.0);
    EXPECT_EQ(e->n_err, 5844);
    EXPECT_GT(e->n_mag, 0);
    EXPECT_LT(e->n_mag, 5844); // some magnitudes are "n.a."
}

} // namespace
