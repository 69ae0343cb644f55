// capture.hpp: what the code under test writes to stderr, as a string.
//
// The one place that calls GoogleTest's internal capture. A capture is an
// object, so that it ends on every path, an ASSERT that leaves the test
// included (GoogleTest allows only one capture at a time).
#ifndef ASTROKIT_TESTS_SUPPORT_CAPTURE_HPP
#define ASTROKIT_TESTS_SUPPORT_CAPTURE_HPP

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace support {

// Captures stderr from construction until text() or the destructor.
class stderr_capture {
  public:
    stderr_capture() { ::testing::internal::CaptureStderr(); }
    stderr_capture(const stderr_capture &) = delete;
    stderr_capture &operator=(const stderr_capture &) = delete;
    ~stderr_capture() { text(); }

    // Ends the capture (on the first call) and returns what was written.
    const std::string &text() {
        if (active_) {
            active_ = false;
            text_ = ::testing::internal::GetCapturedStderr();
        }
        return text_;
    }

  private:
    bool active_ = true;
    std::string text_;
};

// What f() writes to stderr.
template <class F> std::string stderr_of(F &&f) {
    stderr_capture capture;
    std::forward<F>(f)();
    return capture.text();
}

} // namespace support

// Runs the statement with stderr captured, and expects it to write exactly
// `expected` there.
#define EXPECT_STDERR(statement, expected)                                                         \
    EXPECT_EQ(::support::stderr_of([&] { statement; }), expected)

#endif // ASTROKIT_TESTS_SUPPORT_CAPTURE_HPP
