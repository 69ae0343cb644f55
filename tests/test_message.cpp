// Tests of the per-thread message handler: every library's messages reach
// the handler of the thread that caused them, whole and with their errno,
// and go to stderr unchanged where no handler is installed.
#include "imageio/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "support/capture.hpp"
#include "support/files.hpp"
#include "imageio/checkio.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

namespace {

// One message as the handler received it: its text and the errno value passed with it, which the
// expected cases give as 0 for messages that carry no system error.
struct received {
    std::string text;
    int error;
};

// The context must point to a std::vector<received>. The text is copied into a std::string, so the
// stored copy does not depend on the pointer outliving the call.
void collect(void *context, const char *text, int error) {
    static_cast<std::vector<received> *>(context)->push_back({text, error});
}

// Installs a collecting handler for the scope and puts the previous one back.
class collector {
  public:
    // got is declared before previous_, so it is already constructed when its address is handed to
    // the setter in previous_'s initializer. The setter's return value is the handler this thread
    // had before.
    collector() : previous_(imageio_set_message_handler({collect, &got})) {}
    // Puts back whatever the setter returned at construction, including an empty handler, so a
    // collector must be destroyed on the thread that built it.
    ~collector() { imageio_set_message_handler(previous_); }
    std::vector<received> got;

  private:
    imageio_message_handler previous_;
};

// The parent directory does not exist, so every open of this path fails with ENOENT, which the
// expected messages spell out through std::strerror.
const std::string missing = "/nonexistent-dir/file";

} // namespace

TEST(Message, EachLibraryReportsToTheHandler) {
    support::temp_dir dir;
    const std::string eph = dir.file("eph.txt");
    support::write_file(eph, "2000-01-01 00:00 10 00 00 +10 00 00\n"
                             "2000-01-02 00:00 10 00 00 +10 00 00\n"
                             "2000-01-05 00:00 10 00 00 +10 00 00\n");
    const std::string eph_stop = eph + ":3: error: timestep discontinuity! stopping parsing\n";
    const std::string strerror_enoent = std::strerror(ENOENT);
    // The lambdas capture nothing, so they convert to the plain function pointer call. want lists
    // the messages in the order they must arrive.
    struct report_case {
        const char *what;
        void (*call)(const std::string &path);
        std::vector<received> want;
    };
    const report_case cases[] = {
        {"parse_equatorial arcseconds",
         [](const std::string &) {
             radec pos;
             (void)parse_equatorial("12 34 56 +05 30 61", &pos);
         },
         {{"s = 61.000000\n", 0}}},
        {"checkio open",
         [](const std::string &) { EXPECT_EQ(check_open(missing.c_str(), 0, 0), -1); },
         {{"open(): " + strerror_enoent + "\n", ENOENT},
          {"check_open(): unable to open " + missing + "\n", 0}}},
        {"image kind",
         [](const std::string &) { EXPECT_EQ(identify_image_type(missing.c_str()), -1); },
         {{"fopen(): " + strerror_enoent + "\n", ENOENT}}},
        {"pgm writer",
         [](const std::string &) {
             const uint8_t px[1] = {0};
             EXPECT_EQ(dump_pgm8(missing.c_str(), px, 1, 1), -1);
         },
         {{"fopen(): " + strerror_enoent + "\n", ENOENT},
          {"dump_pgm8(): unable to open " + missing + "\n", 0}}},
        {"raw reader",
         [](const std::string &) {
             uint16_t *buf = nullptr;
             EXPECT_EQ(read_raw16(missing.c_str(), &buf, 0, 0, 0), 0);
             std::free(buf);
         },
         {{"open(): " + strerror_enoent + "\n", ENOENT}}},
        {"ephemeris time step",
         [](const std::string &path) {
             ephemeris *e = read_ephemeris(path.c_str());
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->n_points, 2);
             std::free(e);
         },
         {{eph_stop, 0}}},
    };
    // Each case captures stderr as well as installing a handler, so an empty capture proves that
    // the handler received every message and none leaked to stderr.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::stderr_capture capture;
        std::vector<received> got;
        {
            // The inner scope destroys the collector before the checks, which restores the
            // previous handler. got is copied out first, because h.got goes away with h.
            collector h;
            c.call(eph);
            got = h.got;
        }
        EXPECT_EQ(capture.text(), "");
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text);
            EXPECT_EQ(got[i].error, c.want[i].error);
        }
    }
}

// The texts written to stderr are concatenated in call order with nothing added, the same bytes
// the handler received as separate messages.
TEST(Message, WithoutHandlerTheBytesGoToStderr) {
    // The same failures as above write the same texts to stderr.
    support::stderr_capture capture;
    radec pos;
    (void)parse_equatorial("12 34 56 +05 30 61", &pos);
    EXPECT_EQ(check_open(missing.c_str(), 0, 0), -1);
    EXPECT_EQ(capture.text(), "s = 61.000000\nopen(): " + std::string(std::strerror(ENOENT)) +
                                  "\ncheck_open(): unable to open " + missing + "\n");
}

TEST(Message, HandlerBelongsToItsThreadAndKeepsErrno) {
    // The collector is installed on the main thread only, so the spawned thread below starts with
    // no handler.
    collector mine;
    std::vector<received> other_got;
    std::string other_stderr;
    support::stderr_capture capture;
    // Captures by reference: other_got and the comparison targets outlive the thread because join
    // comes before any of them is read.
    std::thread other([&] {
        // No handler on this thread: its message goes to stderr.
        EXPECT_EQ(identify_image_type(missing.c_str()), -1);
        // A handler of its own collects only its own messages.
        imageio_message_handler before = imageio_set_message_handler({collect, &other_got});
        // A null fn shows that the main thread's handler is not visible on the new thread.
        EXPECT_EQ(before.fn, nullptr);
        EXPECT_EQ(check_open(missing.c_str(), 0, 0), -1);
        // Reporting the failure and calling the handler leave errno as the failed open set it.
        EXPECT_EQ(errno, ENOENT);
        imageio_set_message_handler(before);
    });
    // The thread is joined before stderr is read, so its writes are complete.
    other.join();
    other_stderr = capture.text();
    // Only identify_image_type's line reaches stderr. check_open's two lines went to other_got,
    // and the main thread's collector saw none of them.
    EXPECT_EQ(other_stderr, "fopen(): " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_TRUE(mine.got.empty());
    ASSERT_EQ(other_got.size(), 2u);
    EXPECT_EQ(other_got[0].error, ENOENT);

    // Setting returns the previous handler, which restores it.
    imageio_message_handler cur = imageio_set_message_handler({nullptr, nullptr});
    // Installing {nullptr, nullptr} returns the current handler, which is still mine's. Passing it
    // back restores it, so the destructor later finds the state it expects.
    EXPECT_EQ(cur.fn, &collect);
    EXPECT_EQ(cur.context, &mine.got);
    imageio_set_message_handler(cur);
}

TEST(Message, WithoutHandlerErrnoIsTheReportedError) {
    // Written to a stderr that is open for writing only (2>file, 2>/dev/null)
    // or closed, a message leaves errno as the failure set it: glibc's
    // perror would leave EINVAL or EBADF.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "stderr closed" : "stderr write-only");
        // Flushes earlier buffered output to the real stderr before fd 2 is redirected.
        std::fflush(stderr);
        // Opened write-only, so stderr cannot be read back, as with 2>file.
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(sink, 0);
        ::dup2(sink, 2);
        ::close(sink);
        // In the second pass fd 2 is closed outright, so writes to stderr fail with EBADF.
        if (closed) ::close(2);
        // Zeroed so that the value read afterwards can only come from the call itself.
        errno = 0;
        const int fd = check_open(missing.c_str(), 0, 0);
        const int after_open = errno;
        errno = 0;
        // The open of missing fails first, so the null pixel pointer and the 0 x 0 size are never
        // used.
        const int written = dump_pgm8(missing.c_str(), nullptr, 0, 0);
        const int after_dump = errno;
        // Flushes while fd 2 is still the sink, so nothing buffered lands on the real stderr after
        // the restore.
        std::fflush(stderr);
        ::dup2(saved, 2);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(after_open, ENOENT);
        EXPECT_EQ(written, -1);
        EXPECT_EQ(after_dump, ENOENT);
    }
    ::close(saved);
}

TEST(Message, NullPathIsAFileThatCannotBeOpened) {
    // Each routine that opens a file by name: a null name fails as a file
    // that cannot be opened (errno EINVAL), and its lines name it "(null)".
    const std::uint8_t b[1] = {0};
    const std::uint16_t w[1] = {0};
    struct writer {
        const char *name;
        // Each lambda takes both buffers and uses only the one its writer needs. Being
        // captureless, even the generic ones convert to this pointer type.
        int (*call)(const std::uint8_t *, const std::uint16_t *);
    };
    const writer writers[] = {
        {"dump_pgm8", [](auto b8, auto) { return dump_pgm8(nullptr, b8, 1, 1); }},
        {"dump_pgm16", [](auto, auto w16) { return dump_pgm16(nullptr, w16, 1, 1); }},
        {"dump_eps8", [](auto b8, auto) { return dump_eps8(nullptr, b8, 1, 1, 10, 10); }},
        {"dump_eps8_16", [](auto, auto w16) { return dump_eps8_16(nullptr, w16, 1, 1, 10, 10); }},
        {"dump_eps12", [](auto, auto w16) { return dump_eps12(nullptr, w16, 1, 1, 10, 10); }},
        {"dump_fits_image_s", [](auto, auto w16) { return dump_fits_image_s(nullptr, w16, 1, 1); }},
        {"dump_fits_image_c", [](auto b8, auto) { return dump_fits_image_c(nullptr, b8, 1, 1); }},
        {"dump_fits_image_u", [](auto, auto w16) { return dump_fits_image_u(nullptr, w16, 1, 1); }},
        {"dump_fits_typed",
         [](auto, auto w16) {
             return dump_fits_typed(nullptr, w16, FITS_TYPE_UINT16, 2, 1, 1, 1);
         }},
    };
    const std::string invalid = std::strerror(EINVAL);
    for (const auto &c : writers) {
        SCOPED_TRACE(c.name);
        collector h;
        // Each writer returns -1 and sends exactly two messages: the fopen failure with EINVAL,
        // then its own name followed by "unable to open (null)".
        EXPECT_EQ(c.call(b, w), -1);
        ASSERT_EQ(h.got.size(), 2u);
        EXPECT_EQ(h.got[0].text, "fopen(): " + invalid + "\n");
        EXPECT_EQ(h.got[0].error, EINVAL);
        EXPECT_EQ(h.got[1].text, std::string(c.name) + "(): unable to open (null)\n");
    }

    // The FITS readers, through the default check_open.
    const std::string open_lines = "open(): " + invalid + "\ncheck_open(): unable to open (null)\n";
    int error = 0;
    // errno is copied inside the lambda right after the call, so nothing done later by the capture
    // can change the value tested.
    EXPECT_EQ(support::stderr_of([&] {
                  EXPECT_EQ(check_open(nullptr, 0, 0), -1);
                  error = errno;
              }),
              open_lines);
    EXPECT_EQ(error, EINVAL);
    fits_image image{};
    // The readers print more lines after the open failure, so only the prefix is compared.
    std::string err = support::stderr_of([&] { EXPECT_EQ(read_fits_image(&image, nullptr), 1); });
    EXPECT_TRUE(err.starts_with(open_lines)) << err;
    fits_image_set set{};
    err = support::stderr_of([&] { EXPECT_EQ(read_image_set(&set, nullptr), 1); });
    EXPECT_TRUE(err.starts_with(open_lines)) << err;
    EXPECT_TRUE(err.ends_with("'Intensity' image not found in '(null)':(\n")) << err;
    // A one-element list whose only path is null. The final message names it by index 0 and as
    // '(null)'.
    const char *paths[1] = {nullptr};
    int width = 0, height = 0, n_pixels = 0;
    err = support::stderr_of(
        [&] { EXPECT_EQ(read_image_sets(&set, paths, 1, &width, &height, &n_pixels), 1); });
    EXPECT_TRUE(err.ends_with("error reading images for 0th file, '(null)'\n")) << err;
}

TEST(Message, LongMessagesArriveWhole) {
    // A path far longer than the stack buffer of the formatter.
    const std::string path = "/nonexistent-dir/" + std::string(3000, 'x');
    collector h;
    // A path of over 3000 characters must still arrive in the second message in full, not cut at
    // any fixed length.
    EXPECT_EQ(check_open(path.c_str(), 0, 0), -1);
    ASSERT_EQ(h.got.size(), 2u);
    EXPECT_EQ(h.got[1].text, "check_open(): unable to open " + path + "\n");
}
