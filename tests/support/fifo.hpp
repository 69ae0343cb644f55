// fifo.hpp: a named pipe that a thread fills, for readers that must cope
// with input whose length cannot be known in advance and whose reads come
// back short, as with any pipe or terminal.
#ifndef ASTROKIT_TESTS_SUPPORT_FIFO_HPP
#define ASTROKIT_TESTS_SUPPORT_FIFO_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

// A named pipe at `path` that a thread fills with the given bytes, once or
// (endless) over and over until the reader closes it, in writes of at most
// `piece` bytes. The pipe is removed when the object goes.
class fifo_feed {
  public:
    fifo_feed(std::string path, std::string bytes, bool endless = false,
              std::size_t piece = std::string::npos)
        : path_(std::move(path)), bytes_(std::move(bytes)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        writer_ = std::thread([this, endless, piece]() mutable {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0) return;
            do {
                std::size_t done = 0;
                while (done < bytes_.size()) {
                    const std::size_t left = bytes_.size() - done;
                    const ssize_t n =
                        ::write(fd, bytes_.data() + done, left < piece ? left : piece);
                    if (n <= 0) {
                        endless = false;
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
            } while (endless);
            ::close(fd);
        });
    }
    fifo_feed(const fifo_feed &) = delete;
    fifo_feed &operator=(const fifo_feed &) = delete;
    ~fifo_feed() {
        writer_.join();
        ::unlink(path_.c_str());
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_, bytes_;
    std::thread writer_;
};

} // namespace support

#endif // ASTROKIT_TESTS_SUPPORT_FIFO_HPP
