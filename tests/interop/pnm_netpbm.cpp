// Interop: netpbm's tools read the PGM files written here with the same
// values, and PGM and PPM files that netpbm writes read back with the right
// samples (the green channel of a colour file).
#include "imageio/pnm.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.hpp"

namespace {

using namespace support;

constexpr int columns = 41, rows = 19;
constexpr std::size_t n = static_cast<std::size_t>(columns) * rows;

// A plain (text) PGM of values 0 to maxval, the form netpbm converts from.
std::string plain_pgm(const std::vector<uint16_t> &v, int maxval) {
    std::string s = "P2\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n" +
                    std::to_string(maxval) + "\n";
    for (std::size_t i = 0; i < v.size(); ++i)
        s += std::to_string(v[i]) + (i % 16 == 15 ? "\n" : " ");
    return s + "\n";
}

std::vector<uint16_t> values_up_to(int maxval, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, maxval);
    std::vector<uint16_t> v(n);
    for (auto &x : v)
        x = static_cast<uint16_t>(dist(gen));
    return v;
}

// Reads a file with the library; fails the test unless it succeeds.
std::vector<uint16_t> read_back(const std::string &path) {
    const pnm_read r = read_pnm(path);
    EXPECT_EQ(r.result, 0) << r.messages;
    if (r.result != 0) return {};
    EXPECT_EQ(r.width, columns);
    EXPECT_EQ(r.height, rows);
    return r.samples;
}

TEST(PnmNetpbm, NetpbmReadsWrittenPgm) {
    temp_dir dir;
    const auto pgm = dir.file("written.pgm");
    const auto s8 = random_samples<uint8_t>(n, 21);
    const auto s16 = random_samples<uint16_t>(n, 22);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "dump_pgm16" : "dump_pgm8");
        ASSERT_EQ(wide ? dump_pgm16(pgm.c_str(), s16.data(), columns, rows)
                       : dump_pgm8(pgm.c_str(), s8.data(), columns, rows),
                  0);
        std::string out;
        ASSERT_EQ(run("pnmtoplainpnm " + pgm + " 2>&1", &out), 0) << out;
        const auto img = parse_pnm(out);
        ASSERT_TRUE(img.ok) << out.substr(0, 200);
        EXPECT_EQ(img.format, '2');
        EXPECT_EQ(img.width, columns);
        EXPECT_EQ(img.height, rows);
        EXPECT_EQ(img.maxval, wide ? 65535 : 255);
        const std::vector<std::uint32_t> want =
            wide ? std::vector<std::uint32_t>(s16.begin(), s16.end())
                 : std::vector<std::uint32_t>(s8.begin(), s8.end());
        EXPECT_EQ(img.samples, want);
    }
}

// netpbm's raw PGM at several maxvals: one byte per sample up to 255, two
// above; the values come back as they are, not rescaled.
TEST(PnmNetpbm, ReadsNetpbmPgm) {
    temp_dir dir;
    for (int maxval : {255, 100, 256, 1000, 65535}) {
        SCOPED_TRACE(maxval);
        const auto v = values_up_to(maxval, static_cast<unsigned>(maxval));
        write_file(dir.file("plain.pgm"), plain_pgm(v, maxval));
        std::string out;
        ASSERT_EQ(
            run("pnmtopnm " + dir.file("plain.pgm") + " > " + dir.file("raw.pgm") + " 2>&1", &out),
            0)
            << out;
        EXPECT_EQ(read_back(dir.file("raw.pgm")), v);
    }
}

// rgb3toppm joins three grey planes into a colour file; the reader keeps green.
TEST(PnmNetpbm, ReadsGreenOfNetpbmPpm) {
    temp_dir dir;
    for (int maxval : {255, 65535}) {
        SCOPED_TRACE(maxval);
        const auto green = values_up_to(maxval, 31);
        write_file(dir.file("r.pgm"), plain_pgm(values_up_to(maxval, 30), maxval));
        write_file(dir.file("g.pgm"), plain_pgm(green, maxval));
        write_file(dir.file("b.pgm"), plain_pgm(values_up_to(maxval, 32), maxval));
        std::string out;
        ASSERT_EQ(run("rgb3toppm " + dir.file("r.pgm") + " " + dir.file("g.pgm") + " " +
                          dir.file("b.pgm") + " > " + dir.file("rgb.ppm") + " 2>&1",
                      &out),
                  0)
            << out;
        EXPECT_EQ(read_file(dir.file("rgb.ppm")).substr(0, 2), "P6");
        EXPECT_EQ(read_back(dir.file("rgb.ppm")), green);
    }
}

} // namespace
