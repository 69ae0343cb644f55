// Image kinds from the first four bytes of a file.
#include "imageio/image_type.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/files.hpp"

#include <string>

namespace {

using namespace std::string_literals;

// This message is expected for any file shorter than four bytes.
const std::string short_message =
    "read_generic_image_s(): unable to read first 4 bytes to determine type\n";

// Each test counts open descriptors before and after. A path that left its file open would raise
// the count and fail in TearDown.
class ImageType : public ::testing::Test {
  protected:
    void SetUp() override { fds_ = support::open_fds(); }
    // Every return path closes the file.
    void TearDown() override { EXPECT_EQ(support::open_fds(), fds_); }

    std::string write(const std::string &bytes) {
        // Every write gets a fresh numbered name in the same directory.
        return dir_.write(std::to_string(files_++), bytes);
    }

    // The kind of path, and what it printed.
    static std::pair<int, std::string> identify(const char *path) {
        // The capture is limited to the identify call, so only that call's output is checked.
        support::stderr_capture capture;
        int kind = identify_image_type(path);
        return {kind, capture.text()};
    }

    support::temp_dir dir_;
    int fds_ = 0;
    int files_ = 0;
};

struct kind_case {
    const char *what;
    std::string bytes;
    int kind;
};

TEST_F(ImageType, KindsByFirstFourBytes) {
    // A 'P' followed by any digit from '0' to '9' means PNM, whatever follows. Four bytes, "SIMP",
    // are enough to mean FITS. Matching is case-sensitive, so "FOVB" and lower-case "p" and
    // "simple" mean other.
    const kind_case cases[] = {
        {"binary PGM", "P5\n4 3\n255\n"s.append(12, '\x80'), IMAGE_TYPE_PNM},
        {"plain PPM", "P3\n1 1\n255\n0 0 0\n", IMAGE_TYPE_PNM},
        {"lowest digit", "P0\0\0"s, IMAGE_TYPE_PNM},
        {"highest digit", "P9\xff\xff"s, IMAGE_TYPE_PNM},
        {"P and a letter", "PA\n1", IMAGE_TYPE_OTHER},
        {"byte below '0'", "P/00", IMAGE_TYPE_OTHER},
        {"byte above '9'", "P:00", IMAGE_TYPE_OTHER},
        {"lower-case p", "p5\n1", IMAGE_TYPE_OTHER},
        {"FITS", "SIMPLE  =                    T"s.append(50, ' '), IMAGE_TYPE_FITS},
        {"exactly SIMP", "SIMP", IMAGE_TYPE_FITS},
        {"fits in lower case", "simple  =", IMAGE_TYPE_OTHER},
        {"FOVb", "FOVb\x01\x02"s, IMAGE_TYPE_FOVB},
        {"FOVB is not FOVb", "FOVB", IMAGE_TYPE_OTHER},
        {"four zero bytes", "\0\0\0\0"s, IMAGE_TYPE_OTHER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write(c.bytes);
        auto [kind, message] = identify(path.c_str());
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(message, "");
    }
}

TEST_F(ImageType, FilesTooShortToTell) {
    // Files of zero to three bytes, even a prefix of a known kind, give an error and the
    // short-read message.
    for (const std::string &bytes : {""s, "P"s, "P5\n"s, "SIM"s}) {
        SCOPED_TRACE(bytes);
        std::string path = write(bytes);
        auto [kind, message] = identify(path.c_str());
        EXPECT_EQ(kind, IMAGE_TYPE_ERROR);
        EXPECT_EQ(message, short_message);
    }
}

TEST_F(ImageType, PathsThatNameNoFile) {
    // A null or empty path returns -1 and prints nothing. A missing file prints the fopen error.
    EXPECT_EQ(identify(nullptr), std::make_pair(-1, ""s));
    EXPECT_EQ(identify(""), std::make_pair(-1, ""s));
    std::string missing = dir_.file("missing.pgm");
    EXPECT_EQ(identify(missing.c_str()),
              std::make_pair(-1, "fopen(): No such file or directory\n"s));
}

} // namespace
