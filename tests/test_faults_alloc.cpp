// Allocation failures inside the readers and writers. This binary is linked
// with --wrap=malloc, --wrap=calloc and --wrap=realloc, so every such call of
// the libraries goes through the wrappers below. A test fails the first
// allocation of a call, then the second, and so on until a run makes no more
// allocations than that: every allocation site of the call is taken once.
// Each failure must end in the documented result, with every file closed;
// ASan or valgrind sees any buffer left behind.
#include "ephemeris/eph.h"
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

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);
}

namespace {

struct alloc_faults {
    bool armed = false;
    long count = 0;   // allocations since arming
    long fail_at = 0; // the allocation that fails, counted from 1
};
alloc_faults af;

bool inject() {
    if (!af.armed) return false;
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
    if (inject()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {
    if (inject()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(n, size);
}

extern "C" void *__wrap_realloc(void *p, size_t size) {
    if (inject()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_realloc(p, size);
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

TEST(AllocFaults, ReadFitsImage) {
    support::temp_dir dir;
    const std::string path = dir.file("image.fits");
    ASSERT_TRUE(support::write_file(path, fits::image_unit(-32, 30, 20)));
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
        EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
    });
    EXPECT_GE(sites, 1);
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

// The loader allocates the block, grows it after point 998 and shrinks it at
// the end; any of the three failing gives null with the malloc() message.
TEST(AllocFaults, ReadEphemeris) {
    support::temp_dir dir;
    const std::string path = dir.file("eph.txt");
    std::string text;
    char line[80];
    for (int i = 0; i < 1200; ++i) {
        std::snprintf(line, sizeof line, "%d.0 12 00 00 +10 00 00 12.5 0.3 0.4\n", 50000 + i);
        text += line;
    }
    ASSERT_TRUE(support::write_file(path, text));
    const long sites = fail_each_allocation([&](alloc_run &run) {
        ephemeris *eph = run([&] { return read_ephemeris(path.c_str()); });
        if (!run.failed()) {
            ASSERT_NE(eph, nullptr) << run.err();
            EXPECT_EQ(eph->n_points, 1200);
            std::free(eph);
            return;
        }
        EXPECT_EQ(eph, nullptr);
        std::free(eph);
        EXPECT_TRUE(has(run.err(), "malloc(): ")) << run.err();
    });
    EXPECT_GE(sites, 3);
}

// dump_pgm16's temporary buffer: -1 with the malloc() message, the file
// closed (created, and left empty).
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
    });
    EXPECT_GE(sites, 1);
}

} // namespace
