// Allocation failures inside the readers and writers. This binary is linked
// with --wrap=malloc, --wrap=calloc and --wrap=realloc, so every such call of
// the libraries goes through the wrappers below. A test fails the first
// allocation of a call, then the second, and so on until a run makes no more
// allocations than that: every allocation site of the call is taken once.
// Each failure must end in the documented result, with every file closed;
// ASan or valgrind sees any buffer left behind.
#include "test_faults_support.hpp"

#include "ephemeris/eph.h"
#include "imageio/fits.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
}

namespace {

struct alloc_faults {
    bool armed = false;
    long count = 0;          // allocations since arming
    long fail_at = 0;        // the allocation that fails, counted from 1; 0: none
    std::size_t largest = 0; // the largest request since arming
};
alloc_faults af;

bool inject(std::size_t size) {
    if (!af.armed) return false;
    if (size > af.largest) af.largest = size;
    return ++af.count == af.fail_at;
}

void arm(long n) {
    af = alloc_faults{true, 0, n};
}
// Disarms; true when the chosen allocation was reached (and failed).
bool disarm() {
    af.armed = false;
    return af.count >= af.fail_at;
}

} // namespace

extern "C" void *__wrap_malloc(size_t size) {
    if (inject(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {
    if (inject(n * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(n, size);
}

extern "C" void *__wrap_realloc(void *p, size_t size) {
    if (inject(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_realloc(p, size);
}

namespace {

using faults::open_fds;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr long max_sites = 64;

bool has(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

TEST(AllocFaults, ReadFitsImage) {
    faults::temp_dir dir;
    const std::string path = dir.file("image.fits");
    ASSERT_TRUE(faults::write_file(path, faults::unit(-32, 30, 20)));
    long sites = 0;
    for (long n = 1; n < max_sites; ++n) {
        SCOPED_TRACE(n);
        const int fds = open_fds();
        fits_image img{};
        CaptureStderr();
        arm(n);
        const int r = read_fits_image(&img, path.c_str());
        const bool failed = disarm();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(open_fds(), fds);
        if (!failed) {
            EXPECT_EQ(r, 0) << err;
            std::free(img.data);
            break;
        }
        ++sites;
        EXPECT_EQ(r, 1);
        EXPECT_EQ(img.data, nullptr);
        EXPECT_TRUE(has(err, "malloc(): ")) << err;
    }
    EXPECT_GE(sites, 1);
}

// Failing the n-th allocation of a set read: result 1 with the malloc()
// message; the units kept until then stay for the caller, who frees them.
TEST(AllocFaults, ReadImageSet) {
    faults::temp_dir dir;
    const std::string path = dir.file("set.fits");
    const std::string file =
        faults::header({"SIMPLE  =                    T", "BITPIX  =                    8",
                        "NAXIS   =                    0"}) +
        faults::unit(16, 20, 10, "Intensity") + faults::unit(8, 5, 5, "Other") +
        faults::unit(16, 20, 10, "Weight") + faults::unit(16, 20, 10, "Weight") +
        faults::unit(16, 20, 10, "Coverage");
    ASSERT_TRUE(faults::write_file(path, file));
    long sites = 0;
    for (long n = 1; n < max_sites; ++n) {
        SCOPED_TRACE(n);
        const int fds = open_fds();
        fits_image_set set{};
        CaptureStderr();
        arm(n);
        const int r = read_image_set(&set, path.c_str());
        const bool failed = disarm();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(open_fds(), fds);
        std::free(set.intensity.data);
        std::free(set.weight.data);
        std::free(set.coverage.data);
        if (!failed) {
            EXPECT_EQ(r, 0) << err;
            break;
        }
        ++sites;
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(has(err, "malloc(): ")) << err;
    }
    EXPECT_GE(sites, 3);
}

// Each raster layout allocates differently: the result buffer alone, or a
// temporary as well. A failure stores nothing in the caller's variables.
TEST(AllocFaults, ReadPnmGrey16) {
    faults::temp_dir dir;
    struct pnm_case {
        const char *name;
        std::string bytes;
    };
    const pnm_case cases[] = {
        {"p5_8bit", std::string("P5 4 2 255\n") + std::string(8, 'a')},
        {"p5_16bit", std::string("P5 4 2 65535\n") + std::string(16, 'a')},
        {"p6_8bit", std::string("P6 4 2 255\n") + std::string(24, 'a')},
        {"p6_16bit", std::string("P6 4 2 65535\n") + std::string(48, 'a')},
    };
    for (const auto &c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(faults::write_file(path, c.bytes));
        long sites = 0;
        for (long n = 1; n < max_sites; ++n) {
            SCOPED_TRACE(::testing::Message() << c.name << ", allocation " << n);
            const int fds = open_fds();
            std::uint16_t sentinel = 0;
            std::uint16_t *buffer = &sentinel;
            int width = -7, height = -7;
            CaptureStderr();
            arm(n);
            const int r = read_pnm_grey16(path.c_str(), &buffer, &width, &height);
            const bool failed = disarm();
            const std::string err = GetCapturedStderr();
            EXPECT_EQ(open_fds(), fds);
            if (!failed) {
                EXPECT_EQ(r, 0) << err;
                EXPECT_EQ(width, 4);
                EXPECT_EQ(height, 2);
                if (buffer != &sentinel) std::free(buffer);
                break;
            }
            ++sites;
            EXPECT_EQ(r, 1);
            EXPECT_EQ(buffer, &sentinel);
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
            EXPECT_TRUE(has(err, "malloc(): ")) << err;
        }
        EXPECT_GE(sites, 1);
    }
}

// read_raw16 reallocates the caller's buffer: on failure the caller's
// pointer still holds the old buffer (or null), and the result is 0.
TEST(AllocFaults, ReadRaw16) {
    faults::temp_dir dir;
    const std::string path = dir.file("frame.raw");
    ASSERT_TRUE(faults::write_file(path, std::string(1000, 'r')));
    for (bool caller_buffer : {false, true}) {
        long sites = 0;
        for (long n = 1; n < max_sites; ++n) {
            SCOPED_TRACE(::testing::Message()
                         << "caller buffer " << caller_buffer << ", allocation " << n);
            const int fds = open_fds();
            std::uint16_t *old =
                caller_buffer ? static_cast<std::uint16_t *>(std::malloc(10)) : nullptr;
            std::uint16_t *buffer = old;
            CaptureStderr();
            arm(n);
            const int r = read_raw16(path.c_str(), &buffer, 0, 0, 0);
            const bool failed = disarm();
            const std::string err = GetCapturedStderr();
            EXPECT_EQ(open_fds(), fds);
            if (!failed) {
                EXPECT_EQ(r, 1000) << err;
                std::free(buffer);
                break;
            }
            ++sites;
            EXPECT_EQ(r, 0);
            EXPECT_EQ(buffer, old);
            EXPECT_TRUE(has(err, "realloc(): ")) << err;
            std::free(buffer);
        }
        EXPECT_GE(sites, 1);
    }
}

// The loader allocates the block, grows it after point 998 and shrinks it at
// the end; any of the three failing gives null with the malloc() message.
TEST(AllocFaults, ReadEphemeris) {
    faults::temp_dir dir;
    const std::string path = dir.file("eph.txt");
    std::string text;
    char line[80];
    for (int i = 0; i < 1200; ++i) {
        std::snprintf(line, sizeof line, "%d.0 12 00 00 +10 00 00 12.5 0.3 0.4\n", 50000 + i);
        text += line;
    }
    ASSERT_TRUE(faults::write_file(path, text));
    long sites = 0;
    for (long n = 1; n < max_sites; ++n) {
        SCOPED_TRACE(n);
        const int fds = open_fds();
        CaptureStderr();
        arm(n);
        ephemeris *eph = read_ephemeris(path.c_str());
        const bool failed = disarm();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(open_fds(), fds);
        if (!failed) {
            ASSERT_NE(eph, nullptr) << err;
            EXPECT_EQ(eph->n_points, 1200);
            std::free(eph);
            break;
        }
        ++sites;
        EXPECT_EQ(eph, nullptr);
        std::free(eph);
        EXPECT_TRUE(has(err, "malloc(): ")) << err;
    }
    EXPECT_GE(sites, 3);
}

// dump_pgm16's byte-order block: -1 with the malloc() message; the block is
// allocated before the file is opened, so no file is created.
TEST(AllocFaults, DumpPgm16) {
    faults::temp_dir dir;
    const std::string path = dir.file("out.pgm");
    std::vector<std::uint16_t> samples(12, 0x1234);
    long sites = 0;
    for (long n = 1; n < max_sites; ++n) {
        SCOPED_TRACE(n);
        const int fds = open_fds();
        CaptureStderr();
        arm(n);
        const int r = dump_pgm16(path.c_str(), samples.data(), 4, 3);
        const bool failed = disarm();
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(open_fds(), fds);
        if (!failed) {
            EXPECT_EQ(r, 0) << err;
            break;
        }
        ++sites;
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has(err, "malloc(): ")) << err;
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a file was created";
    }
    EXPECT_GE(sites, 1);
}

// Headers that claim more than a regular file holds: the readers fail as on
// a short file, with the same messages and result, and ask for no memory
// beyond their stream's own buffers. Through a pipe, whose length cannot be
// known, the raster is still allocated and read until the pipe ends.
TEST(AllocFaults, ClaimsBeyondTheFileAskForNoMemory) {
    faults::temp_dir dir;
    struct claim_case {
        const char *name;
        std::string bytes;
        bool fits;          // read with read_fits_image and read_image_set
        const char *ending; // the last lines of the messages
    };
    const claim_case cases[] = {
        {"20-byte PPM of 25000 x 25000", "P6 25000 25000 255\n", false,
         "reading green channel of 8bpp RGB image of 1875000000 bytes\npremature end of file\n"},
        {"16-bit PGM one byte short", std::string("P5 3 2 65535\n") + std::string(11, 'a'), false,
         "reading 16bpp grey image of 12 bytes\npremature end of file\n"},
        {"one FITS block claiming 1.8 GB",
         faults::header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 30000",
                         "NAXIS2  = 30000", "EXTNAME = 'Intensity'"}),
         true, "bytes per pixel\npremature end of file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("claim");
        ASSERT_TRUE(faults::write_file(path, c.bytes));
        for (int reader = 0; reader < (c.fits ? 2 : 1); ++reader) {
            CaptureStderr();
            arm(0);
            int r;
            if (!c.fits) {
                std::uint16_t *buffer = nullptr;
                int w = 0, h = 0;
                r = read_pnm_grey16(path.c_str(), &buffer, &w, &h);
                EXPECT_EQ(buffer, nullptr);
            } else if (reader == 0) {
                fits_image img{};
                r = read_fits_image(&img, path.c_str());
                EXPECT_EQ(img.data, nullptr);
            } else {
                fits_image_set set{};
                r = read_image_set(&set, path.c_str());
                EXPECT_EQ(set.intensity.data, nullptr);
            }
            disarm();
            const std::string err = GetCapturedStderr();
            EXPECT_EQ(r, 1);
            EXPECT_TRUE(err.ends_with(c.ending)) << err;
            EXPECT_LT(af.largest, std::size_t{1} << 16) << "largest allocation";
        }
    }

    // A PGM through a pipe: its length cannot be known, so the raster is
    // allocated and read, and comes up short as before.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes = std::string("P5 300 300 65535\n") + std::string(11, 'a');
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    const std::string pipe_path = "/dev/fd/" + std::to_string(fds[0]);
    std::uint16_t *buffer = nullptr;
    int w = 0, h = 0;
    CaptureStderr();
    arm(0);
    EXPECT_EQ(read_pnm_grey16(pipe_path.c_str(), &buffer, &w, &h), 1);
    disarm();
    EXPECT_TRUE(GetCapturedStderr().ends_with(
        "reading 16bpp grey image of 180000 bytes\npremature end of file\n"));
    EXPECT_GE(af.largest, 180000u);
    ::close(fds[0]);
}

} // namespace
