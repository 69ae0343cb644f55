// Allocation failures inside the readers and writers. This binary is linked
// with --wrap for malloc, calloc, realloc and posix_memalign, so every such call of
// the libraries goes through the wrappers below. A test fails the first
// allocation of a call, then the second, and so on until a run makes no more
// allocations than that: every allocation site of the call is taken once.
// Each failure must end in the documented result, with every file closed;
// ASan or valgrind sees any buffer left behind.
#include "ephemeris/eph.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/fits_bytes.hpp"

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
int __real_posix_memalign(void **p, size_t alignment, size_t size);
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

extern "C" int __wrap_posix_memalign(void **p, size_t alignment, size_t size) {
    if (inject(size)) return ENOMEM;
    return __real_posix_memalign(p, alignment, size);
}

namespace {

namespace fits = support::fits;
using support::open_fds;

constexpr long max_sites = 64;

bool has(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

// One run of the call under test with its n-th allocation failing.
class alloc_run {
  public:
    explicit alloc_run(long n) : n_(n) {}

    // Runs call() with stderr captured and the allocation armed; checks that
    // every descriptor it opened is closed again. Returns call()'s result.
    template <class F> auto operator()(F &&call) {
        const int fds = open_fds();
        support::stderr_capture capture;
        arm(n_);
        auto result = call();
        failed_ = disarm();
        err_ = capture.text();
        EXPECT_EQ(open_fds(), fds);
        return result;
    }

    bool failed() const { return failed_; } // the n-th allocation was reached and failed
    const std::string &err() const { return err_; }

  private:
    long n_;
    bool failed_ = false;
    std::string err_;
};

// Fails the first allocation of a call, then the second, and so on until a
// run makes no more allocations than that. `body` makes the call through the
// alloc_run it gets and checks the outcome. Returns how many allocation sites
// were failed.
template <class Body> long fail_each_allocation(Body body) {
    long sites = 0;
    for (long n = 1; n < max_sites; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n);
        alloc_run run(n);
        body(run);
        if (!run.failed()) break;
        ++sites;
    }
    return sites;
}

// A small image, and one of 2 MiB whose buffer is allocated aligned for
// huge pages.
TEST(AllocFaults, ReadFitsImage) {
    support::temp_dir dir;
    struct image_case {
        int bitpix, width, height;
    };
    for (const auto &c : {image_case{-32, 30, 20}, image_case{16, 1024, 1024}}) {
        SCOPED_TRACE(c.width);
        const std::string path = dir.file("image.fits");
        ASSERT_TRUE(support::write_file(path, fits::image_unit(c.bitpix, c.width, c.height)));
        const long sites = fail_each_allocation([&](alloc_run &run) {
            fits_image img{};
            const int r = run([&] { return read_fits_image(&img, path.c_str()); });
            if (!run.failed()) {
                EXPECT_EQ(r, 0) << run.err();
                std::free(img.data);
                return;
            }
            EXPECT_EQ(r, 1);
            EXPECT_EQ(img.data, nullptr);
            EXPECT_TRUE(has(run.err(), "malloc(): Cannot allocate memory")) << run.err();
        });
        EXPECT_GE(sites, 1);
    }
}

// Failing the n-th allocation of a set read: result 1 with the malloc()
// message; the units kept until then stay for the caller, who frees them.
TEST(AllocFaults, ReadImageSet) {
    support::temp_dir dir;
    const std::string path = dir.file("set.fits");
    const std::string file =
        fits::header({"SIMPLE  =                    T", "BITPIX  =                    8",
                      "NAXIS   =                    0", "END"}) +
        fits::image_unit(16, 20, 10, "Intensity") + fits::image_unit(8, 5, 5, "Other") +
        fits::image_unit(16, 20, 10, "Weight") + fits::image_unit(16, 20, 10, "Weight") +
        fits::image_unit(16, 20, 10, "Coverage");
    ASSERT_TRUE(support::write_file(path, file));
    const long sites = fail_each_allocation([&](alloc_run &run) {
        fits_image_set set{};
        const int r = run([&] { return read_image_set(&set, path.c_str()); });
        std::free(set.intensity.data);
        std::free(set.weight.data);
        std::free(set.coverage.data);
        if (!run.failed()) {
            EXPECT_EQ(r, 0) << run.err();
            return;
        }
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
    });
    EXPECT_GE(sites, 3);
}

// Each raster layout allocates differently: the result buffer alone, or a
// temporary as well. A failure stores nothing in the caller's variables.
TEST(AllocFaults, ReadPnmGrey16) {
    support::temp_dir dir;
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
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(support::write_file(path, c.bytes));
        const long sites = fail_each_allocation([&](alloc_run &run) {
            std::uint16_t sentinel = 0;
            std::uint16_t *buffer = &sentinel;
            int width = -7, height = -7;
            const int r =
                run([&] { return read_pnm_grey16(path.c_str(), &buffer, &width, &height); });
            if (!run.failed()) {
                EXPECT_EQ(r, 0) << run.err();
                EXPECT_EQ(width, 4);
                EXPECT_EQ(height, 2);
                if (buffer != &sentinel) std::free(buffer);
                return;
            }
            EXPECT_EQ(r, 1);
            EXPECT_EQ(buffer, &sentinel);
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
            EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
        });
        EXPECT_GE(sites, 1);
    }
}

// read_raw16 reallocates the caller's buffer: on failure the caller's
// pointer still holds the old buffer (or null), and the result is 0.
TEST(AllocFaults, ReadRaw16) {
    support::temp_dir dir;
    const std::string path = dir.file("frame.raw");
    ASSERT_TRUE(support::write_file(path, std::string(1000, 'r')));
    for (bool caller_buffer : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "caller buffer " << caller_buffer);
        const long sites = fail_each_allocation([&](alloc_run &run) {
            std::uint16_t *old =
                caller_buffer ? static_cast<std::uint16_t *>(std::malloc(10)) : nullptr;
            std::uint16_t *buffer = old;
            const int r = run([&] { return read_raw16(path.c_str(), &buffer, 0, 0, 0); });
            if (!run.failed()) {
                EXPECT_EQ(r, 1000) << run.err();
                std::free(buffer);
                return;
            }
            EXPECT_EQ(r, 0);
            EXPECT_EQ(buffer, old);
            EXPECT_TRUE(has(run.err(), "realloc(): ")) << run.err();
            std::free(buffer);
        });
        EXPECT_GE(sites, 1);
    }
}

// The loader allocates its read buffer and the point block (room for a
// point every 64 bytes of the file and 1000 more), grows the block when a
// file of shorter lines has more points, and shrinks it at the end; any of
// these failing gives null with the malloc() message.
TEST(AllocFaults, ReadEphemeris) {
    support::temp_dir dir;
    const std::string path = dir.file("eph.txt");
    std::string text;
    char line[80];
    for (int i = 0; i < 3000; ++i) { // 37 bytes a line
        std::snprintf(line, sizeof line, "%d.0 12 00 00 +10 00 00 12.5 0.3 0.4\n", 50000 + i);
        text += line;
    }
    ASSERT_TRUE(support::write_file(path, text));
    long n = 0;
    const long sites = fail_each_allocation([&](alloc_run &run) {
        ++n; // the allocation that fails in this run
        ephemeris *eph = run([&] { return read_ephemeris(path.c_str()); });
        // Without the point block that the file's size suggests (the second
        // allocation), the loader starts with room for 1000 points instead.
        if (!run.failed() || n == 2) {
            ASSERT_NE(eph, nullptr) << run.err();
            EXPECT_EQ(eph->n_points, 3000);
            EXPECT_EQ(run.err(), "");
            std::free(eph);
            return;
        }
        EXPECT_EQ(eph, nullptr);
        std::free(eph);
        EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
    });
    EXPECT_GE(sites, 4); // the read buffer, the point block, one growth, the shrink
}

// A large file's point array is one large block from the start; when that
// block cannot be had, the loader starts small and grows as the file is read,
// with the same result and no message.
TEST(AllocFaults, ReadEphemeris2MiBFirstBlockFallsBack) {
    support::temp_dir dir;
    const std::string path = dir.file("eph.txt");
    std::string text;
    char line[80];
    constexpr int lines = 40000; // 64 bytes a line: room for 40000 points, over 2 MiB
    for (int i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "%6d.0 12 00 00 +10 00 00 12.5 0.3 0.4 %22s\n", 10000 + i,
                      "extra");
        text += line;
    }
    ASSERT_EQ(text.size(), std::size_t{64} * lines);
    ASSERT_TRUE(support::write_file(path, text));

    alloc_run whole(max_sites); // fails nothing
    ephemeris *eph = whole([&] { return read_ephemeris(path.c_str()); });
    ASSERT_NE(eph, nullptr) << whole.err();
    EXPECT_EQ(eph->n_points, lines);
    // The read buffer, the point block and its shrink at the end: no growth.
    EXPECT_EQ(af.count, 3);
    std::free(eph);

    // The second allocation is the point block (the first the read buffer).
    alloc_run fallback(2);
    eph = fallback([&] { return read_ephemeris(path.c_str()); });
    EXPECT_TRUE(fallback.failed());
    ASSERT_NE(eph, nullptr) << fallback.err();
    EXPECT_EQ(eph->n_points, lines);
    EXPECT_EQ(eph->points[lines - 1].mjd, 10000.0 + lines - 1);
    EXPECT_EQ(fallback.err(), "");
    std::free(eph);
}

// dump_pgm16's byte-order block: -1 with the malloc() message; the block is
// allocated before the file is opened, so no file is created.
TEST(AllocFaults, DumpPgm16) {
    support::temp_dir dir;
    const std::string path = dir.file("out.pgm");
    std::vector<std::uint16_t> samples(12, 0x1234);
    const long sites = fail_each_allocation([&](alloc_run &run) {
        const int r = run([&] { return dump_pgm16(path.c_str(), samples.data(), 4, 3); });
        if (!run.failed()) {
            EXPECT_EQ(r, 0) << run.err();
            return;
        }
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "a file was created";
    });
    EXPECT_GE(sites, 1);
}

// The EPS writers allocate nothing: their block of lines lives on the stack.
TEST(AllocFaults, EpsWritersAllocateNothing) {
    support::temp_dir dir;
    const std::string path = dir.file("out.eps");
    constexpr int columns = 1001, rows = 301; // text over several of the writers' pieces
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(columns) * rows, 0x1234);
    for (auto dump : {dump_eps8_16, dump_eps12}) {
        alloc_run run(max_sites); // fails nothing, counts
        ASSERT_EQ(run([&] { return dump(path.c_str(), samples.data(), columns, rows, 10, 10); }),
                  0);
        EXPECT_EQ(af.count, 0);
    }
}

// Headers that claim more than a regular file holds: the readers fail as on
// a short file, with the same messages and result, and ask for no memory
// beyond their stream's own buffers. Through a pipe, whose length cannot be
// known, the raster is still allocated and read until the pipe ends.
TEST(AllocFaults, ClaimsBeyondTheFileAskForNoMemory) {
    support::temp_dir dir;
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
         fits::header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 30000",
                       "NAXIS2  = 30000", "EXTNAME = 'Intensity'"}),
         true, "bytes per pixel\npremature end of file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("claim");
        ASSERT_TRUE(support::write_file(path, c.bytes));
        for (int reader = 0; reader < (c.fits ? 2 : 1); ++reader) {
            support::stderr_capture capture;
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
            const std::string err = capture.text();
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
    support::stderr_capture capture;
    arm(0);
    EXPECT_EQ(read_pnm_grey16(pipe_path.c_str(), &buffer, &w, &h), 1);
    disarm();
    EXPECT_TRUE(capture.text().ends_with(
        "reading 16bpp grey image of 180000 bytes\npremature end of file\n"))
        << capture.text();
    EXPECT_GE(af.largest, 180000u);
    ::close(fds[0]);
}

} // namespace
