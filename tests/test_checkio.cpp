// Tests of the default checked I/O calls (the checkio library): whole counts
// over pipes that deliver in pieces, retry after a signal, and the failures.
#include "imageio/checkio.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// Under AddressSanitizer or ThreadSanitizer an impossible allocation must
// return null, as it does without them, for the allocation failure to be
// seen by check_malloc.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" const char *__tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using namespace std::chrono_literals;

std::atomic<int> signals_caught{0};
void on_signal(int) {
    ++signals_caught;
}

struct pipe_fds {
    int read_end = -1, write_end = -1;
    pipe_fds() {
        int fd[2];
        EXPECT_EQ(::pipe(fd), 0);
        read_end = fd[0];
        write_end = fd[1];
    }
    ~pipe_fds() {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    void close_write() {
        ::close(write_end);
        write_end = -1;
    }
};

TEST(Checkio, ReadGathersPiecesUntilCountOrEnd) {
    pipe_fds p;
    std::thread writer([&] {
        for (char c : std::string("abc")) {
            std::string piece(1000, c);
            EXPECT_EQ(::write(p.write_end, piece.data(), piece.size()), 1000);
            std::this_thread::sleep_for(5ms);
        }
        p.close_write();
    });
    std::vector<char> buffer(5000);
    EXPECT_EQ(check_read(p.read_end, buffer.data(), 2500), 2500); // across pieces
    EXPECT_EQ(check_read(p.read_end, buffer.data(), 2500), 500);  // short at the end only
    EXPECT_EQ(buffer[499], 'c');
    writer.join();
    EXPECT_EQ(check_read(p.read_end, buffer.data(), 2500), 0);
}

TEST(Checkio, ReadRetriesAfterSignal) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = 0; // no SA_RESTART: the blocked read fails with EINTR
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);

    pipe_fds p;
    pthread_t reader = pthread_self();
    signals_caught = 0;
    std::thread writer([&] {
        std::this_thread::sleep_for(30ms);
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(::write(p.write_end, "0123456789", 10), 10);
        p.close_write();
    });
    char buffer[16] = {};
    EXPECT_EQ(check_read(p.read_end, buffer, 10), 10);
    writer.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(signals_caught, 1);
    EXPECT_STREQ(buffer, "0123456789");
}

TEST(Checkio, WriteDeliversEveryByte) {
    pipe_fds p;
    std::vector<char> out(1 << 20); // larger than a pipe's buffer
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(i * 7);
    std::vector<char> in(out.size());
    std::thread reader([&] { EXPECT_EQ(check_read(p.read_end, in.data(), in.size()), 1 << 20); });
    EXPECT_EQ(check_write(p.write_end, out.data(), out.size()), 1 << 20);
    reader.join();
    EXPECT_EQ(in, out);
}

TEST(Checkio, FailuresAreReported) {
    EXPECT_STDERR(EXPECT_EQ(check_open("/nonexistent/file.fits", 0, 0), -1),
                  "open(): No such file or directory\n"
                  "check_open(): unable to open /nonexistent/file.fits\n");

    int full = check_open("/dev/full", O_WRONLY, 0);
    ASSERT_GE(full, 0);
    EXPECT_STDERR(EXPECT_EQ(check_write(full, "x", 1), -1), "write(): No space left on device\n");
    ::close(full);

    // A count that the int result cannot hold is refused before any read.
    char byte;
    EXPECT_STDERR(EXPECT_EQ(check_read(0, &byte, std::size_t{INT_MAX} + 1), -1),
                  "read(): Value too large for defined data type\n");

    EXPECT_STDERR(EXPECT_EQ(check_read(-1, &byte, 1), -1), "read(): Bad file descriptor\n");
}

TEST(Checkio, MallocNeverReturnsNull) {
    void *p = check_malloc(0);
    EXPECT_NE(p, nullptr);
    std::free(p);
    // More than any host's malloc hands out: half of a 64-bit size_t (a size
    // with its top bit set is one that valgrind reports as negative), all of
    // a 32-bit one (half of it is 2 GiB, which a 32-bit process may get).
    const std::size_t impossible = sizeof(std::size_t) >= 8 ? SIZE_MAX / 2 : SIZE_MAX;
    EXPECT_EXIT(check_malloc(impossible), testing::ExitedWithCode(1),
                "malloc\\(\\): Cannot allocate memory\ncheck_malloc\\(\\): out of memory");
}

} // namespace
