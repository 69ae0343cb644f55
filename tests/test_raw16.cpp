// Raw 16-bit reader: the checks and their order, the buffer rule, offsets
// outside the file, empty data, and reads that the kernel splits or fails.
//
// This executable compiles raw16.cpp itself and is linked with
// --wrap=read --wrap=realloc, so that a test can count those calls and make
// them return in pieces or fail; outside such a test they pass straight on.
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/files.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// What the wrapped calls do while a test has armed them.
struct io_faults {
    bool armed = false;
    int reads = 0, reallocs = 0;
    std::size_t read_piece = SIZE_MAX; // most bytes one read returns
    int eintr = 0;                     // reads that fail with EINTR first
    int fail_errno = 0;                // then every read fails with this errno
    int eof_after = -1;                // reads after which the file "ends"
    bool realloc_fails = false;
};
io_faults faults;

// Arms the wrapped calls for one scope.
struct armed_faults {
    explicit armed_faults(io_faults f) {
        faults = f;
        faults.armed = true;
    }
    ~armed_faults() { faults = io_faults{}; }
};

} // namespace

extern "C" {
ssize_t __real_read(int fd, void *buf, std::size_t count);
void *__real_realloc(void *p, std::size_t size);

ssize_t __wrap_read(int fd, void *buf, std::size_t count) {
    if (!faults.armed) return __real_read(fd, buf, count);
    int call = faults.reads++;
    if (call < faults.eintr) {
        errno = EINTR;
        return -1;
    }
    if (faults.fail_errno != 0) {
        errno = faults.fail_errno;
        return -1;
    }
    if (faults.eof_after >= 0 && call >= faults.eof_after) return 0;
    return __real_read(fd, buf, std::min(count, faults.read_piece));
}

void *__wrap_realloc(void *p, std::size_t size) {
    if (!faults.armed) return __real_realloc(p, size);
    ++faults.reallocs;
    if (faults.realloc_fails) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_realloc(p, size);
}
}

namespace {

using namespace std::string_literals;

const std::string msg_size = "read_raw16(): filesize not as requested.\n";
const std::string msg_width = "read_raw16(): filesize not a multiple of width*2 bytes.\n";
const std::string msg_odd = "read_raw16(): filesize not a multiple of 2 bytes\n";
const std::string msg_offset = "read_raw16(): offset outside the file.\n";
const std::string msg_large = "read_raw16(): file too large.\n";

// Byte i of every test file.
unsigned char pattern(std::size_t i) {
    return static_cast<unsigned char>(i * 7 + i / 251);
}

class Raw16 : public ::testing::Test {
  protected:
    void SetUp() override { fds_ = support::open_fds(); }
    // Every return path closes the file.
    void TearDown() override { EXPECT_EQ(support::open_fds(), fds_); }

    // A file of size bytes following pattern().
    std::string file(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(pattern(i));
        return dir_.write(std::to_string(size), bytes);
    }

    // read_raw16 with its stderr text.
    static std::pair<int, std::string> read(const std::string &path, uint16_t **buffer,
                                            int expected, int width, int offset) {
        support::stderr_capture capture;
        int got = read_raw16(path.c_str(), buffer, expected, width, offset);
        return {got, capture.text()};
    }

    // The buffer holds bytes [offset, offset + length) of the file.
    static void expect_data(const uint16_t *buffer, std::size_t offset, std::size_t length) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
        std::size_t bad = 0;
        for (std::size_t i = 0; i < length; ++i)
            bad += bytes[i] != pattern(offset + i);
        EXPECT_EQ(bad, 0u);
    }

    support::temp_dir dir_;
    int fds_ = 0;
};

struct check_case {
    const char *what;
    std::size_t file_size;
    int expected, width, offset;
    int result;
    const std::string &message;
};

const std::string none;

// Each case starts from a null pointer.
const check_case check_cases[] = {
    {"any size", 1000, 0, 0, 0, 1000, none},
    {"offset and rows", 1000, 0, 100, 200, 1000, none},
    {"expected size met", 1000, 1000, 250, 0, 1000, none},
    {"rows do not fit", 1000, 0, 300, 0, 0, msg_width},
    {"odd size", 1001, 0, 0, 0, 0, msg_odd},
    {"odd size, width checked first", 1001, 0, 1, 0, 0, msg_width},
    {"odd after the offset", 1000, 0, 0, 1, 0, msg_odd},
    {"rows counted after the offset", 1000, 0, 500, 0, 1000, none},
    {"rows counted after the offset, failing", 1000, 0, 500, 200, 0, msg_width},
    {"size not as expected", 1002, 1000, 0, 0, 0, msg_size},
    {"size checked before rows", 1002, 1000, 300, 0, 0, msg_size},
    {"offset past the end", 1000, 0, 0, 1002, 0, msg_offset},
    {"offset past the end, before rows", 1000, 0, 3, 1600, 0, msg_offset},
    {"negative offset", 1000, 0, 0, -200, 0, msg_offset},
    {"offset at the end: no data", 1000, 0, 0, 1000, 1000, none},
    {"empty file", 0, 0, 0, 0, 0, none},
};

TEST_F(Raw16, ChecksInOrder) {
    for (const auto &c : check_cases) {
        SCOPED_TRACE(c.what);
        uint16_t *buffer = nullptr;
        auto [got, message] = read(file(c.file_size), &buffer, c.expected, c.width, c.offset);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(message, c.message);
        std::size_t length = c.file_size - static_cast<std::size_t>(c.offset);
        if (got != 0 && length > 0) {
            ASSERT_NE(buffer, nullptr);
            expect_data(buffer, static_cast<std::size_t>(c.offset), length);
        } else {
            // A failed check allocates nothing, nor does empty data.
            EXPECT_EQ(buffer, nullptr);
        }
        std::free(buffer);
    }
}

TEST_F(Raw16, ArgumentsThatNameNothing) {
    uint16_t *buffer = nullptr;
    std::string path = file(10);
    EXPECT_EQ(read("", &buffer, 0, 0, 0), std::make_pair(0, ""s));
    EXPECT_EQ(read_raw16(nullptr, &buffer, 0, 0, 0), 0);
    EXPECT_EQ(read(path, nullptr, 0, 0, 0), std::make_pair(0, ""s));
    EXPECT_EQ(read(dir_.file("missing"), &buffer, 0, 0, 0),
              std::make_pair(0, "open(): No such file or directory\n"s));
    EXPECT_EQ(buffer, nullptr);
}

// Reuse: a caller buffer with a known size is filled as it is, file after
// file, without reallocation (the buffer has exactly expected - offset bytes,
// so an overrun shows under AddressSanitizer).
TEST_F(Raw16, CallerBufferReusedForKnownSize) {
    auto *buffer = static_cast<uint16_t *>(std::malloc(800));
    uint16_t *const original = buffer;
    std::string path = file(1000);
    armed_faults armed({});
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(read(path, &buffer, 1000, 100, 200), std::make_pair(1000, ""s));
        EXPECT_EQ(buffer, original);
        expect_data(buffer, 200, 800);
    }
    EXPECT_EQ(faults.reallocs, 0);
    EXPECT_EQ(faults.reads, 3);
    std::free(buffer);
}

// The first call with a null pointer allocates; later ones reuse.
TEST_F(Raw16, NullPointerAllocatesOnceThenReuses) {
    uint16_t *buffer = nullptr;
    std::string path = file(1000);
    armed_faults armed({});
    EXPECT_EQ(read(path, &buffer, 1000, 0, 0), std::make_pair(1000, ""s));
    ASSERT_NE(buffer, nullptr);
    uint16_t *const first = buffer;
    EXPECT_EQ(read(path, &buffer, 1000, 0, 0), std::make_pair(1000, ""s));
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(faults.reallocs, 1);
    expect_data(buffer, 0, 1000);
    std::free(buffer);
}

// Any size: the caller's buffer is resized to the data length and the
// caller's pointer follows it.
TEST_F(Raw16, AnySizeResizesCallerBuffer) {
    auto *buffer = static_cast<uint16_t *>(std::malloc(16));
    std::string path = file(1000);
    armed_faults armed({});
    EXPECT_EQ(read(path, &buffer, 0, 0, 0), std::make_pair(1000, ""s));
    EXPECT_EQ(faults.reallocs, 1);
    expect_data(buffer, 0, 1000);
    std::free(buffer);
}

TEST_F(Raw16, SamplesKeepTheFileByteOrder) {
    std::string path = dir_.write("order", "\x34\x12\xcd\xab");
    uint16_t *buffer = nullptr;
    EXPECT_EQ(read_raw16(path.c_str(), &buffer, 0, 0, 0), 4);
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(buffer[0], 0x1234);
        EXPECT_EQ(buffer[1], 0xabcd);
    } else {
        EXPECT_EQ(buffer[0], 0x3412);
        EXPECT_EQ(buffer[1], 0xcdab);
    }
    std::free(buffer);
}

// An offset outside the file fails before the buffer is touched: a reused
// buffer keeps its contents, a null pointer stays null.
TEST_F(Raw16, OffsetOutsideTheFileTouchesNoBuffer) {
    std::string path = file(1000);
    for (int offset : {-200, -1, 1001, 1200, INT_MAX}) {
        SCOPED_TRACE(offset);
        std::vector<uint16_t> mine(600, 0x5a5a);
        uint16_t *buffer = mine.data();
        EXPECT_EQ(read(path, &buffer, 1000, 0, offset), std::make_pair(0, msg_offset));
        EXPECT_EQ(buffer, mine.data());
        EXPECT_EQ(std::count(mine.begin(), mine.end(), 0x5a5a), 600);
        uint16_t *none_yet = nullptr;
        EXPECT_EQ(read(path, &none_yet, 0, 0, offset), std::make_pair(0, msg_offset));
        EXPECT_EQ(none_yet, nullptr);
    }
}

// No data (file size equal to the offset): the caller's pointer stays as it
// was, null or a buffer that is still valid (free() below would catch one
// that realloc(p, 0) had released).
TEST_F(Raw16, EmptyDataLeavesPointerAlone) {
    std::string path = file(200);
    auto *buffer = static_cast<uint16_t *>(std::malloc(8));
    uint16_t *const original = buffer;
    EXPECT_EQ(read(path, &buffer, 0, 0, 200), std::make_pair(200, ""s));
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(read(path, &buffer, 200, 10, 200), std::make_pair(200, ""s));
    EXPECT_EQ(buffer, original);
    std::free(buffer);
    uint16_t *null_buffer = nullptr;
    EXPECT_EQ(read(file(0), &null_buffer, 0, 0, 0), std::make_pair(0, ""s));
    EXPECT_EQ(null_buffer, nullptr);
}

// The result is the file size as an int: a file of 2 GiB or more fails
// before anything is allocated (sparse, so it costs no disk).
TEST_F(Raw16, FileTooLargeForTheResult) {
    std::string path = dir_.file("huge");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{INT_MAX} + 1), 0);
        ::close(fd);
    }
    uint16_t *buffer = nullptr;
    EXPECT_EQ(read(path, &buffer, 0, 0, 0), std::make_pair(0, msg_large));
    EXPECT_EQ(read(path, &buffer, 1000, 0, 0), std::make_pair(0, msg_size));
    EXPECT_EQ(buffer, nullptr);
}

// A read that the kernel returns in pieces, or interrupts, is completed.
TEST_F(Raw16, SplitAndInterruptedReadsComplete) {
    std::string path = file(10000);
    uint16_t *buffer = nullptr;
    {
        armed_faults armed({.read_piece = 999});
        EXPECT_EQ(read(path, &buffer, 0, 0, 2), std::make_pair(10000, ""s));
        EXPECT_EQ(faults.reads, 11); // 9998 bytes in pieces of 999
        expect_data(buffer, 2, 9998);
    }
    std::free(buffer);
    buffer = nullptr;
    {
        armed_faults armed({.eintr = 2});
        EXPECT_EQ(read(path, &buffer, 10000, 0, 0), std::make_pair(10000, ""s));
        EXPECT_EQ(faults.reads, 3);
        expect_data(buffer, 0, 10000);
    }
    std::free(buffer);
}

// A failed read or realloc: result 0 with the system's message; a buffer
// already allocated stays with the caller, an old one stays valid.
TEST_F(Raw16, FailedReadOrReallocKeepsCallerBuffer) {
    std::string path = file(1000);
    uint16_t *buffer = nullptr;
    {
        armed_faults armed({.fail_errno = EIO});
        EXPECT_EQ(read(path, &buffer, 0, 0, 0), std::make_pair(0, "read(): Input/output error\n"s));
        EXPECT_NE(buffer, nullptr); // allocated before the read: the caller frees it
    }
    {
        // The file ends before its size: a short read is a failure.
        armed_faults armed({.read_piece = 300, .eof_after = 1});
        auto [got, message] = read(path, &buffer, 1000, 0, 0);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(message.rfind("read(): ", 0), 0u) << message;
    }
    std::free(buffer);
    auto *mine = static_cast<uint16_t *>(std::malloc(8));
    std::memcpy(mine, "keep me", 8);
    buffer = mine;
    {
        armed_faults armed({.realloc_fails = true});
        EXPECT_EQ(read(path, &buffer, 0, 0, 0),
                  std::make_pair(0, "realloc(): Cannot allocate memory\n"s));
    }
    EXPECT_EQ(buffer, mine);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "keep me");
    std::free(buffer);
}

} // namespace
