// Readers on files of more than 2 GiB: a small image at the start of a sparse
// file that goes on beyond 2^31 bytes (the rest reads as zeros and costs no
// disk). Where off_t has 32 bits, open and fstat refuse such a file
// (EOVERFLOW) unless the code is built with the 64-bit file interface.
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/fits_bytes.hpp"

namespace {

using namespace std::string_literals;

constexpr std::int64_t beyond_2gib = (std::int64_t{1} << 31) + 4096;

TEST(LargeFiles, ReadersTakeTheStartOfAFileBeyond2GiB) {
    support::temp_dir dir;
    const std::string fits = dir.write("image.fits", support::fits::image_unit(16, 4, 2, "", 7));
    const std::string pgm =
        dir.write("image.pgm", "P5 4 2 255\n"s + "\x01\x02\x03\x04\x05\x06\x07\x08");
    for (const std::string &path : {fits, pgm})
        ASSERT_EQ(::truncate(path.c_str(), beyond_2gib), 0) << path;

    support::stderr_capture progress;
    EXPECT_EQ(identify_image_type(fits.c_str()), IMAGE_TYPE_FITS);
    EXPECT_EQ(identify_image_type(pgm.c_str()), IMAGE_TYPE_PNM);

    fits_image image{};
    EXPECT_EQ(read_fits_image(&image, fits.c_str()), 0);
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(static_cast<std::uint16_t *>(image.data)[7], 14);
    std::free(image.data);

    std::uint16_t *samples = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(read_pnm_grey16(pgm.c_str(), &samples, &width, &height), 0) << progress.text();
    EXPECT_EQ(width * height, 8);
    EXPECT_EQ(samples[7], 8);
    std::free(samples);
}

// Where size_t has 32 bits, two ints can name an image whose bytes it cannot
// count: 65536 x 65536 samples would wrap to 0 bytes, 46341 x 46341 16-bit
// samples to 9266. No buffer of such a host is that large, so the writers
// refuse the size before they read a sample or create a file.
TEST(LargeFiles, WritersRefuseImagesBeyondSizeT) {
    if (sizeof(std::size_t) >= 8) GTEST_SKIP() << "every image of int dimensions fits a size_t";
    support::temp_dir dir;
    const std::uint16_t samples[4] = {};
    const auto bytes = reinterpret_cast<const std::uint8_t *>(samples);
    struct writer_case {
        const char *name;
        int width, height;
        int (*write)(const char *, const void *, int, int);
    };
    const writer_case cases[] = {
        {"dump_pgm8", 65536, 65536,
         [](const char *p, const void *s, int w, int h) {
             return dump_pgm8(p, static_cast<const std::uint8_t *>(s), w, h);
         }},
        {"dump_pgm16", 46341, 46341,
         [](const char *p, const void *s, int w, int h) {
             return dump_pgm16(p, static_cast<const std::uint16_t *>(s), w, h);
         }},
        {"dump_fits_image_c", 65536, 65536,
         [](const char *p, const void *s, int w, int h) {
             return dump_fits_image_c(p, static_cast<const std::uint8_t *>(s), w, h);
         }},
        {"dump_fits_image_s", 46341, 46341,
         [](const char *p, const void *s, int w, int h) {
             return dump_fits_image_s(p, static_cast<const std::uint16_t *>(s), w, h);
         }},
    };
    for (const writer_case &c : cases) {
        const std::string path = dir.file(c.name);
        const std::string message = support::stderr_of(
            [&] { EXPECT_EQ(c.write(path.c_str(), bytes, c.width, c.height), -1); });
        EXPECT_EQ(message, std::string(c.name) + "(): invalid image size " +
                               std::to_string(c.width) + " x " + std::to_string(c.height) + "\n");
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
}

} // namespace
