// Every file that a routine opens is close-on-exec, so that a program that a
// host starts from another thread while the routine runs does not inherit it.
//
// Each routine works on a named pipe that a second thread hands it, while
// this thread holds the other end: a reader waits for bytes that have not
// been written yet, a writer for room in the pipe (its output is larger than
// the pipe holds). Meanwhile the routine's descriptor is found among the
// process's own (the same table for both threads) and its FD_CLOEXEC flag
// read. Then the pipe is fed or drained and the routine finishes normally.
//
// The same pipes show that a reader waiting in open for the pipe's writer
// goes on waiting when a signal interrupts it.
#include "ephemeris/eph.h"
#include "imageio/checkio.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/fits_bytes.hpp"

#include "handles.hpp"
#include "message.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The descriptor other than `mine` that names the file at path, or -1.
int other_descriptor(const std::string &path, int mine) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        DIR *dir = ::opendir("/proc/self/fd");
        if (!dir) return -1;
        int found = -1;
        while (const dirent *e = ::readdir(dir)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] == '.' || fd == mine || fd == ::dirfd(dir)) continue;
            std::error_code ec;
            if (fs::read_symlink("/proc/self/fd/" + std::string(e->d_name), ec) == path) found = fd;
        }
        ::closedir(dir);
        if (found >= 0) return found;
        // The routine's open may be installed a moment after ours returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

struct routine_case {
    const char *name;
    bool reads;                             // the routine reads the pipe (else writes it)
    std::function<bool(const char *)> call; // runs the routine on the path; true: success
    std::string feed;                       // what a reader is given
};

// The bytes of a small valid file of each kind.
std::string pgm_file() {
    return std::string("P5 2 2 255\n") + std::string(4, '\x7f');
}
std::string fits_unit(const char *extname) {
    return support::fits::image_unit(8, 2, 2, extname);
}

// The readers that open a file by name, each with a small valid file for it.
std::vector<routine_case> reader_cases() {
    return {
        {"read_pnm_grey16", true,
         [](const char *p) {
             std::uint16_t *buffer = nullptr;
             int w = 0, h = 0;
             const bool ok = read_pnm_grey16(p, &buffer, &w, &h) == 0;
             std::free(buffer);
             return ok;
         },
         pgm_file()},
        {"identify_image_type", true,
         [](const char *p) { return identify_image_type(p) == IMAGE_TYPE_PNM; }, pgm_file()},
        // The FITS readers open through check_open: here the default one.
        {"read_fits_image", true,
         [](const char *p) {
             fits_image img{};
             const bool ok = read_fits_image(&img, p) == 0;
             std::free(img.data);
             return ok;
         },
         fits_unit("x")},
        {"read_ephemeris", true,
         [](const char *p) {
             ephemeris *eph = read_ephemeris(p);
             std::free(eph);
             return eph != nullptr;
         },
         "50000.0 12 00 00 +10 00 00 12.5 0.3 0.4\n50001.0 12 00 04 +10 00 00 12.5 0.3 0.4\n"},
        {"read_image_set", true,
         [](const char *p) {
             fits_image_set set{};
             const bool ok = read_image_set(&set, p) == 0;
             std::free(set.intensity.data);
             std::free(set.weight.data);
             std::free(set.coverage.data);
             return ok;
         },
         fits_unit("Intensity") + fits_unit("Weight")},
    };
}

TEST(Descriptors, EveryOpenedFileIsCloseOnExec) {
    // Outputs larger than a pipe holds (64 KiB), so that the writer waits.
    constexpr int side = 400;
    const std::vector<std::uint8_t> s8(side * side, 0x5a);
    const std::vector<std::uint16_t> s16(side * side, 0x5a5a);
    std::vector<routine_case> cases = reader_cases();
    const std::vector<routine_case> writers = {
        {"dump_eps8", false,
         [&](const char *p) { return dump_eps8(p, s8.data(), side, side, 9, 9) == 0; }, ""},
        {"dump_eps8_16", false,
         [&](const char *p) { return dump_eps8_16(p, s16.data(), side, side, 9, 9) == 0; }, ""},
        {"dump_eps12", false,
         [&](const char *p) { return dump_eps12(p, s16.data(), side, side, 9, 9) == 0; }, ""},
        {"dump_pgm8", false,
         [&](const char *p) { return dump_pgm8(p, s8.data(), side, side) == 0; }, ""},
        {"dump_pgm16", false,
         [&](const char *p) { return dump_pgm16(p, s16.data(), side, side) == 0; }, ""},
        {"dump_fits_image_s", false,
         [&](const char *p) { return dump_fits_image_s(p, s16.data(), side, side) == 0; }, ""},
        {"dump_fits_image_c", false,
         [&](const char *p) { return dump_fits_image_c(p, s8.data(), side, side) == 0; }, ""},
        {"dump_fits_image_u", false,
         [&](const char *p) { return dump_fits_image_u(p, s16.data(), side, side) == 0; }, ""},
        {"dump_fits_typed", false,
         [&](const char *p) {
             return dump_fits_typed(p, s16.data(), FITS_TYPE_INT16, 2, side, side, 1) == 0;
         },
         ""},
    };
    cases.insert(cases.end(), writers.begin(), writers.end());

    support::temp_dir dir;
    const std::string fifo = dir.file("pipe");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        support::stderr_capture capture;
        std::thread routine([&] {
            const bool ok = c.call(fifo.c_str());
            EXPECT_TRUE(ok || !c.reads);
        });

        // Our end; it opens once the routine has opened its own.
        const int mine = ::open(fifo.c_str(), c.reads ? O_WRONLY : O_RDONLY);
        ASSERT_GE(mine, 0);
        const int theirs = other_descriptor(fifo, mine);
        EXPECT_GE(theirs, 0);
        if (theirs >= 0) {
            const int flags = ::fcntl(theirs, F_GETFD);
            EXPECT_NE(flags, -1);
            EXPECT_TRUE(flags & FD_CLOEXEC);
        }

        // Let the routine finish: feed a reader, drain a writer.
        if (c.reads) {
            EXPECT_EQ(::write(mine, c.feed.data(), c.feed.size()),
                      static_cast<ssize_t>(c.feed.size()));
        } else {
            char buf[65536];
            while (::read(mine, buf, sizeof buf) > 0) {}
        }
        ::close(mine);
        routine.join();
        capture.text();
        ::unlink(fifo.c_str());
    }
}

void on_usr1(int) {}

// Runs each reader on a named pipe in a thread of its own and interrupts it
// with signals (SIGUSR1, whose handler is installed without SA_RESTART, as
// Python installs its handlers) while it waits. `silent_writer`: the pipe
// has a writer that writes nothing, so the reader waits in a read; else it
// has none yet, and the reader waits in its open. `stop`: the thread's
// interrupt check ends the wait. Returns the messages of each reader.
std::vector<std::string> interrupted_readers(bool silent_writer, bool stop) {
    struct sigaction action {
    }, old{};
    action.sa_handler = on_usr1;
    action.sa_flags = 0; // no SA_RESTART: a blocked open or read fails with EINTR
    EXPECT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

    std::vector<routine_case> cases = reader_cases();
    cases.push_back({"read_raw16", true,
                     [](const char *p) {
                         std::uint16_t *buffer = nullptr;
                         read_raw16(p, &buffer, 0, 0, 0); // a pipe's size is 0: nothing to read
                         std::free(buffer);
                         return true; // 0 for an empty file as for a failure
                     },
                     ""});
    support::temp_dir dir;
    const std::string fifo = dir.file("pipe");
    std::vector<std::string> messages;
    for (const auto &c : cases) {
        if (silent_writer && std::string(c.name) == "read_raw16") continue; // it reads no pipe
        SCOPED_TRACE(c.name);
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: the open neither waits nor makes the reader's open
        // find a writer.
        astrokit::unique_fd writer(silent_writer ? ::open(fifo.c_str(), O_RDWR) : -1);
        support::stderr_capture capture;
        std::atomic<bool> done{false};
        std::thread routine([&] {
            const astrokit::interrupt_check check = {[](void *) { return true; }, nullptr};
            if (stop) astrokit::set_interrupt_check(check);
            const bool ok = c.call(fifo.c_str());
            astrokit::set_interrupt_check({nullptr, nullptr});
            // A reader that gave up fails (read_raw16 tells no failure from an
            // empty file by its result; its message shows it).
            EXPECT_EQ(ok, !stop || std::string(c.name) == "read_raw16");
            done = true;
        });
        for (int i = 0; i < 5 || (stop && !done && i < 500); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::pthread_kill(routine.native_handle(), SIGUSR1);
        }
        if (!done) {
            // The data, from a writer of our own (opened without waiting: a
            // routine that gave up has no reader left to meet it).
            int mine = writer ? writer.get() : -1;
            while (mine < 0 && !done) {
                mine = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (mine < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (mine >= 0) {
                EXPECT_EQ(::write(mine, c.feed.data(), c.feed.size()),
                          static_cast<ssize_t>(c.feed.size()));
                if (mine != writer.get()) ::close(mine);
            }
            writer.reset();
        }
        routine.join();
        messages.push_back(capture.text());
        ::unlink(fifo.c_str());
    }
    ::sigaction(SIGUSR1, &old, nullptr);
    return messages;
}

// An open of a named pipe waits until a writer opens it, and a read until
// the writer writes. A signal that interrupts either wait is not a failure:
// the wait goes on and the file is read once the writer comes.
TEST(Descriptors, WaitsOnAPipeGoOnAfterSignal) {
    for (bool silent_writer : {false, true}) {
        SCOPED_TRACE(silent_writer ? "in read" : "in open");
        for (const std::string &err : interrupted_readers(silent_writer, false))
            EXPECT_EQ(err.find("Interrupted system call"), std::string::npos) << err;
    }
}

// A thread whose interrupt check says stop gives up such a wait at the next
// signal: the reader fails, after an interrupted open with that call's
// message. (The stdio readers report a read that ends early as the content
// they miss, as for any failed read.)
TEST(Descriptors, InterruptCheckEndsTheWait) {
    for (const std::string &err : interrupted_readers(false, true))
        EXPECT_NE(err.find("Interrupted system call"), std::string::npos) << err;
    interrupted_readers(true, true);
}

// The default check_open opens close-on-exec whatever flags the caller gives.
TEST(Descriptors, DefaultCheckOpenIsCloseOnExec) {
    for (int flags : {O_RDONLY, O_WRONLY}) {
        const int fd = check_open("/dev/null", flags, 0);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        ::close(fd);
    }
}

} // namespace
