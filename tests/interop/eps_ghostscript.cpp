// Interop: Ghostscript renders the EPS files, one sample per device pixel,
// and every pixel must match the image (first data row at the bottom).
#include "imageio/eps.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.hpp"

namespace {

using namespace support;

// Renders an EPS file at 72 dpi, cropped to the bounding box, so that one
// point is one pixel. The 8-bit RGB device is used: Ghostscript's grey PGM
// device moves some odd grey levels down by one, its RGB device does not.
pnm_data render(const temp_dir &dir, const std::string &eps) {
    const auto ppm = dir.file("render.ppm");
    std::string out;
    const int status = run("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw "
                           "-sOutputFile=" +
                               ppm + " " + eps + " 2>&1",
                           &out);
    EXPECT_EQ(status, 0) << out;
    auto img = parse_pnm(read_file(ppm));
    EXPECT_EQ(img.format, '6');
    return img;
}

// Checks every channel of every rendered pixel against the grey level that
// want(row, column) gives for the image's row and column, within tolerance.
// The first row of data is drawn at the bottom.
template <class Want>
void expect_pixels(const pnm_data &img, int columns, int rows, double tolerance, Want want) {
    ASSERT_TRUE(img.ok);
    ASSERT_EQ(img.format, '6');
    ASSERT_EQ(img.width, columns);
    ASSERT_EQ(img.height, rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const auto pixel = static_cast<std::size_t>((rows - 1 - r) * columns + c);
            for (std::size_t ch = 0; ch < 3; ++ch) {
                ASSERT_NEAR(img.samples[3 * pixel + ch], want(r, c), tolerance)
                    << "row " << r << " column " << c << " channel " << ch;
            }
        }
    }
}

constexpr int columns = 37, rows = 23; // odd width: 12-bit rows end in a fill digit

TEST(EpsGhostscript, EightBitPixelsMatch) {
    temp_dir dir;
    const auto eps = dir.file("eight.eps");
    const auto s8 = random_samples<uint8_t>(columns * rows, 11);
    ASSERT_EQ(dump_eps8(eps.c_str(), s8.data(), columns, rows, columns, rows), 0);
    expect_pixels(render(dir, eps), columns, rows, 0.0,
                  [&](int r, int c) { return s8[static_cast<std::size_t>(r * columns + c)]; });
}

TEST(EpsGhostscript, SixteenBitPixelsMatch) {
    temp_dir dir;
    const auto s16 = random_samples<uint16_t>(columns * rows, 12);
    for (bool twelve : {false, true}) {
        SCOPED_TRACE(twelve ? "dump_eps12" : "dump_eps8_16");
        const auto eps = dir.file("sixteen.eps");
        ASSERT_EQ(twelve ? dump_eps12(eps.c_str(), s16.data(), columns, rows, columns, rows)
                         : dump_eps8_16(eps.c_str(), s16.data(), columns, rows, columns, rows),
                  0);
        // 8 bits: the high byte exactly; 12 bits: the top twelve bits scaled to
        // 8 bits, within one step of quantisation.
        expect_pixels(render(dir, eps), columns, rows, twelve ? 1.0 : 0.0, [&](int r, int c) {
            const unsigned v = s16[static_cast<std::size_t>(r * columns + c)];
            return twelve ? (v >> 4) * 255.0 / 4095.0 : double(v >> 8);
        });
    }
}

// The image operator must take exactly the sample data: PostScript placed
// after the EPS file (as in a document that includes it) still runs. Rows
// wider than a PostScript string can be announced (from 43691 columns on)
// are read in pieces that divide them: 65537 bytes at 43691 columns and 65543
// at 43695 are primes (pieces of one byte), 75000 at 50000 and 98303 at 65535
// (= 197 x 499) are not.
TEST(EpsGhostscript, TwelveBitDataEndsWhereTheImageEnds) {
    temp_dir dir;
    const auto eps = dir.file("marker.eps");
    for (int width : {25, 3, 24, 1, 43690, 43691, 43695, 50000, 65535}) {
        SCOPED_TRACE(width);
        const auto s16 = random_samples<uint16_t>(static_cast<std::size_t>(width) * 3, 13);
        std::FILE *f = std::fopen(eps.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite_eps12(f, s16.data(), width, 3, 300, 3, nullptr);
        std::fputs("(astrokit marker) print flush\n", f);
        std::fclose(f);
        std::string out;
        const int status =
            run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + eps + " 2>&1", &out);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "astrokit marker");
    }
}

} // namespace
