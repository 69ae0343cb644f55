// Fault injection through the checked I/O calls, and writers on a full disk.
// This binary is the host (support/check_host.cpp): its checked I/O calls can
// be told to fail or come up short.
#include "ephemeris/eph.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/check_host.hpp"
#include "support/files.hpp"
#include "support/fits_bytes.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::host;
using support::open_fds;
using support::stderr_capture;
namespace fits = support::fits;

class IoFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        support::reset_host();
        fds_before_ = open_fds();
    }
    // Every descriptor that check_open handed out is closed again, and no
    // other descriptor or stream stayed open.
    void expect_all_closed() {
        for (int fd : host.opened)
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd;
        EXPECT_EQ(open_fds(), fds_before_);
    }
    support::temp_dir dir_;
    int fds_before_ = 0;
};

// One image of 40 x 30 16-bit values: header block, then 2400 bytes of data
// in one padded block.
std::string image_file() {
    return fits::image_unit(16, 40, 30);
}

// The read calls of read_fits_image on that file: the header block (1) and
// the data (2). Each fault ends in the documented failure: result 1, with
// the buffer, if one was allocated, left in data for the caller.
TEST_F(IoFaults, ReadFitsImageDataReadFailsOrComesUpShort) {
    const std::string path = dir_.file("image.fits");
    ASSERT_TRUE(support::write_file(path, image_file()));
    struct fault_case {
        int result;
        const char *what;
    };
    const fault_case cases[] = {
        {-1, "read fails"}, {0, "nothing more"}, {1000, "short count"}, {2879, "one byte short"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host.fault_read_call = 2;
        host.fault_read_result = c.result;
        fits_image img{};
        stderr_capture capture;
        EXPECT_EQ(read_fits_image(&img, path.c_str()), 1);
        const std::string err = capture.text();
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
    ASSERT_TRUE(support::write_file(path, image_file()));
    for (int result : {-1, 0, 79}) {
        SCOPED_TRACE(result);
        SetUp();
        host.fault_read_call = 1;
        host.fault_read_result = result;
        fits_image img{};
        stderr_capture capture;
        EXPECT_EQ(read_fits_image(&img, path.c_str()), 1);
        capture.text();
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
    cards.push_back("END");
    const std::string path = dir_.file("two_blocks.fits");
    ASSERT_TRUE(support::write_file(path, fits::header(cards)));
    host.fault_read_call = 2;
    host.fault_read_result = -1;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    fits_image img{};
    stderr_capture capture;
    EXPECT_EQ(read_fitsheader(fd, &img), 0);
    const std::string err = capture.text();
    ::close(fd);
    EXPECT_EQ(img.bytes_per_value, 2);
    EXPECT_EQ(img.data_size_padded, 2880);
    EXPECT_NE(err.find("data_size = 2400, data_size_padded = 2880\n"), std::string::npos) << err;
    EXPECT_EQ(host.read_calls, 2);
}

// An image set whose data reads fail one after the other: the result is 1
// after the failing unit, the units kept before it stay in the set for the
// caller, and nothing else stays allocated (the leak check sees the rest).
TEST_F(IoFaults, ReadImageSetEveryReadFails) {
    const std::string file =
        fits::header({"SIMPLE  =                    T", "BITPIX  =                    8",
                      "NAXIS   =                    0", "END"}) +
        fits::image_unit(16, 40, 30, "Intensity") + fits::image_unit(16, 40, 30, "Weight") +
        fits::image_unit(8, 10, 10, "Other") + fits::image_unit(16, 40, 30, "Coverage");
    const std::string path = dir_.file("set.fits");
    ASSERT_TRUE(support::write_file(path, file));
    // Read calls: primary header (1), then header and data of each unit
    // (2-3, 4-5, 6-7, 8-9), then the end of the file (10).
    // A header read fails; a data read fails or comes up short.
    for (int call = 1; call <= 10; ++call) {
        const bool data_read = call == 3 || call == 5 || call == 7 || call == 9;
        for (int result : {-1, 100}) {
            if (result > 0 && !data_read) continue;
            SCOPED_TRACE(::testing::Message() << "read call " << call << " gives " << result);
            SetUp();
            host.fault_read_call = call;
            host.fault_read_result = result;
            fits_image_set set{};
            stderr_capture capture;
            const int r = read_image_set(&set, path.c_str());
            const std::string err = capture.text();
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

// A record of naxis1 x naxis2 values of `bytes` bytes each, held in one
// padded block at `buffer`.
fits_image record(void *buffer, int bytes, int naxis1, int naxis2) {
    fits_image img{};
    img.bytes_per_value = bytes;
    img.naxis = 2;
    img.naxis1 = naxis1;
    img.naxis2 = naxis2;
    img.naxis3 = 1;
    img.n_values = naxis1 * naxis2;
    img.data_size = img.n_values * bytes;
    img.data_size_padded = 2880;
    img.data = buffer;
    return img;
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
        fits_image img = record(buffer, 4, 10, 10);
        img.data_size_padded = padded;
        host.fail_writes = c.fail;
        host.short_write = c.short_write;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write_fits_image(fd, &img), c.want);
        ::close(fd);
        // 1.5f is 0x3fc00000: in file order its most significant byte comes
        // first; unconverted, the buffer keeps the host's bytes (the same
        // bytes on a big-endian host).
        static const unsigned char file_order[4] = {0x3f, 0xc0, 0x00, 0x00};
        const void *want = c.converted ? static_cast<const void *>(file_order) : values.data();
        EXPECT_EQ(std::memcmp(buffer, want, sizeof(float)), 0);
        std::free(buffer);
    }
}

// A directory opens for reading, but every read of it fails (EISDIR): each
// reader must take that as a failure, never as an empty file.
TEST_F(IoFaults, ReadersOnUnreadableFile) {
    const std::string path = dir_.file("subdir");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const char *p = path.c_str();
    stderr_capture capture;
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
    capture.text();
    expect_all_closed();
}

// /dev/full: the device on which every write fails with ENOSPC.
bool have_dev_full() {
    return ::access("/dev/full", W_OK) == 0;
}

// Every file writer on a full disk, at every size: -1, the system's error and
// a line of the writer's own, and its stream closed. The FITS dumps fail in
// fwrite, or, with no data to write, when the stream is flushed at close.
TEST_F(IoFaults, FileWritersOnFullDisk) {
    if (!have_dev_full()) GTEST_SKIP() << "no writable /dev/full";
    const std::string in_fputs = "fputs(): No space left on device\n";
    const std::string in_fwrite = "fwrite(): No space left on device\n";
    const std::string in_fclose = "fclose(): No space left on device\n";
    struct writer {
        const char *name;
        std::function<int(const char *, int, int)> dump;
        std::string err;            // what it prints
        std::string empty_err = {}; // what it prints for 0 x 0, when that differs
    };
    std::vector<std::uint8_t> bytes(300 * 300, 0x5a);
    std::vector<std::uint16_t> words(300 * 300, 0x5a5a);
    const writer writers[] = {
        {"dump_eps8",
         [&](const char *p, int w, int h) { return dump_eps8(p, bytes.data(), w, h, 100, 100); },
         in_fputs + "dump_eps8(): unable to write /dev/full\n"},
        {"dump_eps8_16",
         [&](const char *p, int w, int h) { return dump_eps8_16(p, words.data(), w, h, 100, 100); },
         in_fputs + "dump_eps8_16(): unable to write /dev/full\n"},
        {"dump_eps12",
         [&](const char *p, int w, int h) { return dump_eps12(p, words.data(), w, h, 100, 100); },
         in_fputs + "dump_eps12(): unable to write /dev/full\n"},
        {"dump_pgm8", [&](const char *p, int w, int h) { return dump_pgm8(p, bytes.data(), w, h); },
         in_fwrite + "dump_pgm8(): unable to write /dev/full\n"},
        {"dump_pgm16",
         [&](const char *p, int w, int h) { return dump_pgm16(p, words.data(), w, h); },
         in_fwrite + "dump_pgm16(): unable to write /dev/full\n"},
        {"dump_fits_image_s",
         [&](const char *p, int w, int h) { return dump_fits_image_s(p, words.data(), w, h); },
         in_fwrite + "dump_fits_image_s(): error writing image data to /dev/full\n",
         in_fclose + "dump_fits_image_s(): error closing /dev/full\n"},
        {"dump_fits_image_c",
         [&](const char *p, int w, int h) { return dump_fits_image_c(p, bytes.data(), w, h); },
         in_fwrite + "dump_fits_image_c(): error writing image data to /dev/full\n",
         in_fclose + "dump_fits_image_c(): error closing /dev/full\n"},
    };
    const std::pair<int, int> sizes[] = {{0, 0}, {2, 2}, {3, 3}, {100, 50}, {300, 300}};
    for (const auto &w : writers) {
        for (const auto &size : sizes) {
            // Plain copies: EXPECT_STDERR's lambda captures them (clang before 16
            // cannot capture a structured binding).
            const int width = size.first, height = size.second;
            SCOPED_TRACE(::testing::Message() << w.name << " " << width << " x " << height);
            SetUp();
            const bool empty = width == 0 && !w.empty_err.empty();
            EXPECT_STDERR(EXPECT_EQ(w.dump("/dev/full", width, height), -1),
                          empty ? w.empty_err : w.err);
            expect_all_closed();
        }
    }
}

// Files of small blocks (1024 bytes in /proc and on terminals): a stream
// just opened on one hands a 2880-byte header straight to the file, so the
// FITS dumps write their header on its own there, and a header that the file
// refuses fails with the header's line at every size, the file untouched.
// /proc/self/coredump_filter takes a number only (here EINVAL for a header).
TEST_F(IoFaults, FitsHeaderRefusedByFileOfSmallBlocks) {
    const std::string path = "/proc/self/coredump_filter";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_blksize > 2880 || ::access(path.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable " << path << " of small blocks";
    const std::string before = support::read_file(path);
    // What the file says to a header: the error that perror prints.
    std::string refusal;
    {
        const std::string header(2880, ' ');
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (::write(fd, header.data(), 2048) < 0) refusal = std::strerror(errno);
        ::close(fd);
    }
    if (refusal.empty()) GTEST_SKIP() << path << " takes a header";
    std::vector<std::uint16_t> words(4, 0x5a5a);
    std::vector<std::uint8_t> bytes(4, 0x5a);
    const char *p = path.c_str();
    struct writer {
        const char *name;
        std::function<int(int)> dump; // of a side x side image
        const char *header_who;       // whose line reports the header
    };
    const writer writers[] = {
        {"dump_fits_image_s",
         [&](int side) { return dump_fits_image_s(p, words.data(), side, side); },
         "write_fitsheader_trivial"},
        {"dump_fits_image_c",
         [&](int side) { return dump_fits_image_c(p, bytes.data(), side, side); },
         "write_fitsheader_trivial"},
        {"dump_fits_image_u",
         [&](int side) { return dump_fits_image_u(p, words.data(), side, side); },
         "dump_fits_image_u"},
        {"dump_fits_typed",
         [&](int side) {
             return dump_fits_typed(p, words.data(), FITS_TYPE_INT16, 2, side, side, 1);
         },
         "dump_fits_typed"},
    };
    for (const auto &w : writers) {
        for (int side : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << w.name << " " << side << " x " << side);
            SetUp();
            EXPECT_STDERR(EXPECT_EQ(w.dump(side), -1),
                          "fwrite(): " + refusal + "\n" + std::string(w.header_who) +
                              "(): error writing header to " + path + "\n");
            expect_all_closed();
        }
    }
    EXPECT_EQ(support::read_file(path), before);
}

// On a file of small blocks that takes what it is given (a pseudo-terminal
// in raw mode, its other end read by a thread), the FITS dumps write the
// header on its own, then the data: the same bytes as into a regular file.
TEST_F(IoFaults, FitsDumpsIntoFileOfSmallBlocksWriteTheSameBytes) {
    // A process that leads its session would take the terminal as its own.
    if (::getsid(0) == ::getpid()) GTEST_SKIP() << "the test leads its session";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        GTEST_SKIP() << "no pseudo-terminal";
    }
    const std::string terminal = ::ptsname(master);
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(slave, &st), 0);
    EXPECT_LE(st.st_blksize, 2880);

    // 300 x 300 16-bit samples: the data go out in more than one piece.
    const int side = 300;
    std::vector<std::uint16_t> words(side * side);
    std::vector<std::uint8_t> bytes(side * side);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
        bytes[i] = static_cast<std::uint8_t>(words[i]);
    }
    const std::function<int(const char *)> dumps[] = {
        [&](const char *p) { return dump_fits_image_s(p, words.data(), side, side); },
        [&](const char *p) { return dump_fits_image_c(p, bytes.data(), side, side); },
        [&](const char *p) {
            return dump_fits_typed(p, words.data(), FITS_TYPE_UINT16, 3, side, side / 3, 3);
        },
        [&](const char *p) { return dump_fits_image_s(p, words.data(), 0, 0); },
    };
    for (std::size_t d = 0; d < std::size(dumps); ++d) {
        SCOPED_TRACE(::testing::Message() << "dump " << d);
        const std::string file = dir_.file("image.fits");
        ASSERT_EQ(dumps[d](file.c_str()), 0);
        const std::string expected = support::read_file(file);

        std::string got;
        std::thread reader([&] {
            char buffer[65536];
            pollfd ready{master, POLLIN, 0};
            while (got.size() < expected.size() && ::poll(&ready, 1, 10000) == 1) {
                const ssize_t k = ::read(master, buffer, sizeof buffer);
                if (k <= 0) break;
                got.append(buffer, static_cast<std::size_t>(k));
            }
        });
        const int result = dumps[d](terminal.c_str());
        reader.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
    ::close(slave);
    ::close(master);
}

// write_fits_image through a check_write that really writes: on /dev/full
// the failure comes back to the caller.
TEST_F(IoFaults, WriteFitsImageOnFullDisk) {
    if (!have_dev_full()) GTEST_SKIP() << "no writable /dev/full";
    void *buffer = std::calloc(2880, 1);
    ASSERT_NE(buffer, nullptr);
    fits_image img = record(buffer, 2, 4, 4);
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
