// Fault injection through the checked I/O calls, and writers on a full disk.
// This binary is the host: it supplies check_open, check_read, check_write
// and check_malloc itself, and each can be told to fail or come up short.
#include "test_faults_support.hpp"

#include "ephemeris/eph.h"
#include "imageio/checkio.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the injected calls do: count the calls, and from a chosen read call on
// return a short count, 0 or -1; make writes fail or come up short.
struct io_faults {
    int read_calls = 0;
    int fault_read_call = 0;     // 1-based read call that misbehaves; 0: none
    int fault_read_result = -1;  // -1: failure (EIO); 0: nothing more; > 0: bytes at most
    bool fail_writes = false;    // every write fails with ENOSPC
    std::size_t short_write = 0; // > 0: a write stores at most that many bytes
    std::set<int> opened;        // descriptors handed out by check_open
};
io_faults io;

} // namespace

extern "C" int check_open(const char *path, int flags, int mode) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) io.opened.insert(fd);
    return fd;
}

extern "C" int check_read(int fd, void *buffer, size_t count) {
    ++io.read_calls;
    if (io.read_calls == io.fault_read_call) {
        if (io.fault_read_result < 0) {
            errno = EIO;
            return -1;
        }
        if (io.fault_read_result == 0) return 0;
        count = std::min(count, static_cast<size_t>(io.fault_read_result));
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

extern "C" int check_write(int fd, const void *buffer, size_t count) {
    if (io.fail_writes) {
        errno = ENOSPC;
        return -1;
    }
    if (io.short_write > 0) count = std::min(count, io.short_write);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

extern "C" void *check_malloc(size_t size) {
    void *p = std::malloc(size ? size : 1);
    if (!p) std::abort();
    return p;
}

namespace {

using faults::open_fds;

class IoFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        io = io_faults{};
        fds_before_ = open_fds();
    }
    // Every descriptor that check_open handed out is closed again, and no
    // other descriptor or stream stayed open.
    void expect_all_closed() {
        for (int fd : io.opened)
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd;
        EXPECT_EQ(open_fds(), fds_before_);
    }
    faults::temp_dir dir_;
    int fds_before_ = 0;
};

// One image of 40 x 30 16-bit values: header block, then 2400 bytes of data
// in one padded block.
std::string image_file() {
    return faults::unit(16, 40, 30);
}

// The read calls of read_fits_image on that file: the header block (1) and
// the data (2). Each fault ends in the documented failure: result 1, with
// the buffer, if one was allocated, left in data for the caller.
TEST_F(IoFaults, ReadFitsImageDataReadFailsOrComesUpShort) {
    const std::string path = dir_.file("image.fits");
    ASSERT_TRUE(faults::write_file(path, image_file()));
    struct fault_case {
        int result;
        const char *what;
    };
    const fault_case cases[] = {
        {-1, "read fails"}, {0, "nothing more"}, {1000, "short count"}, {2879, "one byte short"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        io.fault_read_call = 2;
        io.fault_read_result = c.result;
        fits_image img{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_fits_image(&img, path.c_str()), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("premature end of file\n"), std::string::npos) << err;
        EXPECT_NE(img.data, nullptr);
        std::free(img.data);
        expect_all_closed();
    }
}

// A header read that fails ends the header: without a BITPIX card the
// result is 1 and nothing is allocated.
TEST_F(IoFaults, ReadFitsImageHeaderReadFails) {
    const std::string path = dir_.file("image.fits");
    ASSERT_TRUE(faults::write_file(path, image_file()));
    for (int result : {-1, 0, 79}) {
        SCOPED_TRACE(result);
        SetUp();
        io.fault_read_call = 1;
        io.fault_read_result = result;
        fits_image img{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_fits_image(&img, path.c_str()), 1);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(img.data, nullptr);
        EXPECT_EQ(img.bytes_per_value, 0);
        expect_all_closed();
    }
}

// read_fitsheader on its own: a failure after the BITPIX block ends the
// header there and keeps what was read.
TEST_F(IoFaults, ReadFitsheaderStopsAtFailedRead) {
    // 40 cards before END: the header takes two blocks; the second read fails.
    std::vector<std::string> cards = {
        "SIMPLE  =                    T", "BITPIX  =                   16",
        "NAXIS   =                    2", "NAXIS1  =                   40",
        "NAXIS2  =                   30"};
    while (cards.size() < 40)
        cards.push_back("HISTORY filler");
    const std::string path = dir_.file("two_blocks.fits");
    ASSERT_TRUE(faults::write_file(path, faults::header(cards)));
    io.fault_read_call = 2;
    io.fault_read_result = -1;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fits_image img{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_fitsheader(fd, &img), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::close(fd);
    EXPECT_EQ(img.bytes_per_value, 2);
    EXPECT_EQ(img.data_size_padded, 2880);
    EXPECT_NE(err.find("data_size = 2400, data_size_padded = 2880\n"), std::string::npos) << err;
    EXPECT_EQ(io.read_calls, 2);
}

// An image set whose data reads fail one after the other: the result is 1
// after the failing unit, the units kept before it stay in the set for the
// caller, and nothing else stays allocated (the leak check sees the rest).
TEST_F(IoFaults, ReadImageSetEveryReadFails) {
    const std::string file =
        faults::header({"SIMPLE  =                    T", "BITPIX  =                    8",
                        "NAXIS   =                    0"}) +
        faults::unit(16, 40, 30, "Intensity") + faults::unit(16, 40, 30, "Weight") +
        faults::unit(8, 10, 10, "Other") + faults::unit(16, 40, 30, "Coverage");
    const std::string path = dir_.file("set.fits");
    ASSERT_TRUE(faults::write_file(path, file));
    // Read calls: primary header (1), then header and data of each unit
    // (2-3, 4-5, 6-7, 8-9), then the end of the file (10).
    // A header read fails; a data read fails or comes up short.
    for (int call = 1; call <= 10; ++call) {
        const bool data_read = call == 3 || call == 5 || call == 7 || call == 9;
        for (int result : {-1, 100}) {
            if (result > 0 && !data_read) continue;
            SCOPED_TRACE(::testing::Message() << "read call " << call << " gives " << result);
            SetUp();
            io.fault_read_call = call;
            io.fault_read_result = result;
            fits_image_set set{};
            ::testing::internal::CaptureStderr();
            const int r = read_image_set(&set, path.c_str());
            const std::string err = ::testing::internal::GetCapturedStderr();
            if (data_read) {
                EXPECT_EQ(r, 1);
                EXPECT_NE(err.find("premature end of file\n"), std::string::npos) << err;
            }
            // Intensity and Weight both read whole: success, whatever came after.
            const bool both = call >= 6 && !data_read;
            if (both) {
                EXPECT_EQ(r, 0) << err;
            } else if (!data_read) {
                EXPECT_EQ(r, 1) << err;
            }
            EXPECT_EQ(set.intensity.data != nullptr, call >= 4);
            EXPECT_EQ(set.weight.data != nullptr, call >= 6);
            EXPECT_EQ(set.coverage.data != nullptr, call >= 10);
            std::free(set.intensity.data);
            std::free(set.weight.data);
            std::free(set.coverage.data);
            expect_all_closed();
        }
    }
}

// write_fits_image hands back what check_write returned for the data when
// both writes went out whole, and -1 when either failed or came up short. A
// failed header write stops it before the data are converted or written.
TEST_F(IoFaults, WriteFitsImageReturnsFailedWrite) {
    struct write_case {
        const char *what;
        bool fail;
        std::size_t short_write;
        int want;
        bool converted; // the buffer left in file order
    };
    const write_case cases[] = {
        {"every write fails", true, 0, -1, false},
        {"header short", false, 1000, -1, false},
        {"data short", false, 2880, -1, true},
        {"both whole", false, 0, 5760, true},
    };
    const std::string path = dir_.file("out.fits");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(100, 1.5f);
        const int padded = 5760;
        void *buffer = std::calloc(padded, 1);
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, values.data(), values.size() * sizeof(float));
        fits_image img{};
        img.bytes_per_value = 4;
        img.naxis = 2;
        img.naxis1 = 10;
        img.naxis2 = 10;
        img.naxis3 = 1;
        img.n_values = 100;
        img.data_size = 400;
        img.data_size_padded = padded;
        img.data = buffer;
        io.fail_writes = c.fail;
        io.short_write = c.short_write;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write_fits_image(fd, &img), c.want);
        ::close(fd);
        EXPECT_EQ(std::memcmp(buffer, values.data(), sizeof(float)) != 0, c.converted);
        std::free(buffer);
    }
}

// A directory opens for reading, but every read of it fails (EISDIR): each
// reader must take that as a failure, never as an empty file.
TEST_F(IoFaults, ReadersOnUnreadableFile) {
    const std::string path = dir_.file("subdir");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const char *p = path.c_str();
    ::testing::internal::CaptureStderr();
    ephemeris *eph = read_ephemeris(p);
    EXPECT_EQ(eph, nullptr);
    std::free(eph);
    std::uint16_t *buffer = nullptr;
    int width = -7, height = -7;
    EXPECT_EQ(read_pnm_grey16(p, &buffer, &width, &height), 1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(read_raw16(p, &buffer, 0, 0, 0), 0);
    std::free(buffer);
    EXPECT_EQ(identify_image_type(p), -1);
    fits_image img{};
    EXPECT_EQ(read_fits_image(&img, p), 1);
    std::free(img.data);
    fits_image_set set{};
    EXPECT_EQ(read_image_set(&set, p), 1);
    std::free(set.intensity.data);
    std::free(set.weight.data);
    std::free(set.coverage.data);
    ::testing::internal::GetCapturedStderr();
    expect_all_closed();
}

// /dev/full: the device on which every write fails with ENOSPC.
bool have_dev_full() {
    return ::access("/dev/full", W_OK) == 0;
}

// Every file writer on a full disk returns -1 with a message, and closes its
// stream. A small image fails only when the stream is flushed at close, a
// large one already in fwrite.
TEST_F(IoFaults, FileWritersOnFullDisk) {
    if (!have_dev_full()) GTEST_SKIP() << "no writable /dev/full";
    struct writer {
        const char *name;
        std::function<int(const char *, int, int)> dump;
    };
    std::vector<std::uint8_t> bytes(300 * 300, 0x5a);
    std::vector<std::uint16_t> words(300 * 300, 0x5a5a);
    const writer writers[] = {
        {"dump_eps8",
         [&](const char *p, int w, int h) { return dump_eps8(p, bytes.data(), w, h, 100, 100); }},
        {"dump_eps8_16", [&](const char *p, int w,
                             int h) { return dump_eps8_16(p, words.data(), w, h, 100, 100); }},
        {"dump_eps12",
         [&](const char *p, int w, int h) { return dump_eps12(p, words.data(), w, h, 100, 100); }},
        {"dump_pgm8",
         [&](const char *p, int w, int h) { return dump_pgm8(p, bytes.data(), w, h); }},
        {"dump_pgm16",
         [&](const char *p, int w, int h) { return dump_pgm16(p, words.data(), w, h); }},
        {"dump_fits_image_s",
         [&](const char *p, int w, int h) { return dump_fits_image_s(p, words.data(), w, h); }},
        {"dump_fits_image_c",
         [&](const char *p, int w, int h) { return dump_fits_image_c(p, bytes.data(), w, h); }},
    };
    for (const auto &w : writers) {
        for (int side : {3, 300}) {
            SCOPED_TRACE(::testing::Message() << w.name << " " << side << " x " << side);
            SetUp();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(w.dump("/dev/full", side, side), -1);
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(err.empty());
            expect_all_closed();
        }
    }
}

// write_fits_image through a check_write that really writes: on /dev/full
// the failure comes back to the caller.
TEST_F(IoFaults, WriteFitsImageOnFullDisk) {
    if (!have_dev_full()) GTEST_SKIP() << "no writable /dev/full";
    void *buffer = std::calloc(2880, 1);
    ASSERT_NE(buffer, nullptr);
    fits_image img{};
    img.bytes_per_value = 2;
    img.naxis = 2;
    img.naxis1 = 4;
    img.naxis2 = 4;
    img.naxis3 = 1;
    img.n_values = 16;
    img.data_size = 32;
    img.data_size_padded = 2880;
    img.data = buffer;
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_fits_image(fd, &img), -1);

    // A record without data: only the header is written, and its failure
    // is the result.
    fits_image header_only{};
    header_only.bytes_per_value = 2;
    header_only.naxis = 0;
    EXPECT_EQ(write_fits_image(fd, &header_only), -1);
    ::close(fd);
    std::free(buffer);
}

} // namespace
