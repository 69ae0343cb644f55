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

#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "epspnm_helpers.hpp"
#include "imageio/checkio.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"

namespace {

struct received {
    std::string text;
    int error;
};

void collect(void *context, const char *text, int error) {
    static_cast<std::vector<received> *>(context)->push_back({text, error});
}

// Installs a collecting handler for the scope and puts the previous one back.
class collector {
  public:
    collector() : previous_(imageio_set_message_handler({collect, &got})) {}
    ~collector() { imageio_set_message_handler(previous_); }
    std::vector<received> got;

  private:
    imageio_message_handler previous_;
};

const std::string missing = "/nonexistent-dir/file";

} // namespace

TEST(Message, EachLibraryReportsToTheHandler) {
    epspnm_test::temp_dir dir;
    const std::string eph = dir.file("eph.txt");
    epspnm_test::write_file(eph, "2000-01-01 00:00 10 00 00 +10 00 00\n"
                                 "2000-01-02 00:00 10 00 00 +10 00 00\n"
                                 "2000-01-05 00:00 10 00 00 +10 00 00\n");
    const std::string eph_stop = eph + ":3: error: timestep discontinuity! stopping parsing\n";
    const std::string strerror_enoent = std::strerror(ENOENT);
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        std::vector<received> got;
        {
            collector h;
            c.call(eph);
            got = h.got;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text);
            EXPECT_EQ(got[i].error, c.want[i].error);
        }
    }
}

TEST(Message, WithoutHandlerTheBytesGoToStderr) {
    // The same failures as above write the same texts to stderr.
    testing::internal::CaptureStderr();
    radec pos;
    (void)parse_equatorial("12 34 56 +05 30 61", &pos);
    EXPECT_EQ(check_open(missing.c_str(), 0, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "s = 61.000000\nopen(): " + std::string(std::strerror(ENOENT)) +
                  "\ncheck_open(): unable to open " + missing + "\n");
}

TEST(Message, HandlerBelongsToItsThreadAndKeepsErrno) {
    collector mine;
    std::vector<received> other_got;
    std::string other_stderr;
    testing::internal::CaptureStderr();
    std::thread other([&] {
        // No handler on this thread: its message goes to stderr.
        EXPECT_EQ(identify_image_type(missing.c_str()), -1);
        // A handler of its own collects only its own messages.
        imageio_message_handler before = imageio_set_message_handler({collect, &other_got});
        EXPECT_EQ(before.fn, nullptr);
        EXPECT_EQ(check_open(missing.c_str(), 0, 0), -1);
        EXPECT_EQ(errno, ENOENT);
        imageio_set_message_handler(before);
    });
    other.join();
    other_stderr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(other_stderr, "fopen(): " + std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_TRUE(mine.got.empty());
    ASSERT_EQ(other_got.size(), 2u);
    EXPECT_EQ(other_got[0].error, ENOENT);

    // Setting returns the previous handler, which restores it.
    imageio_message_handler cur = imageio_set_message_handler({nullptr, nullptr});
    EXPECT_EQ(cur.fn, &collect);
    EXPECT_EQ(cur.context, &mine.got);
    imageio_set_message_handler(cur);
}

TEST(Message, LongMessagesArriveWhole) {
    // A path far longer than the stack buffer of the formatter.
    const std::string path = "/nonexistent-dir/" + std::string(3000, 'x');
    collector h;
    EXPECT_EQ(check_open(path.c_str(), 0, 0), -1);
    ASSERT_EQ(h.got.size(), 2u);
    EXPECT_EQ(h.got[1].text, "check_open(): unable to open " + path + "\n");
}
