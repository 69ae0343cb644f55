// handles.hpp: private RAII helpers and size checks shared by the modules.
// Never installed, never included from a public header.
#ifndef ASTROKIT_INTERNAL_HANDLES_HPP
#define ASTROKIT_INTERNAL_HANDLES_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "message.hpp"

namespace astrokit {

// Closes a stdio stream when it goes out of scope.
struct file_closer {
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Flushes and closes a stream that a file writer filled. A failed write
// (`written` false, or the stream's error flag) or flush is reported through
// perror(write_call), a failed close through perror("fclose()"), each followed
// by "<who>(): unable to write <path>". Result 0, or -1 on any failure.
inline int finish_written_file(file_ptr out, bool written, const char *write_call, const char *who,
                               const char *path) {
    if (!written || std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        astrokit::msg_perror(write_call);
        astrokit::msg_printf("%s(): unable to write %s\n", who, path);
        return -1;
    }
    if (std::fclose(out.release()) != 0) {
        astrokit::msg_perror("fclose()");
        astrokit::msg_printf("%s(): unable to write %s\n", who, path);
        return -1;
    }
    return 0;
}

// Releases malloc/realloc memory when it goes out of scope.
struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
template <class T> using malloc_ptr = std::unique_ptr<T, free_deleter>;

// Owns a POSIX descriptor; closes it in the destructor.
class unique_fd {
  public:
    unique_fd() noexcept = default;
    explicit unique_fd(int fd) noexcept : fd_(fd) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    unique_fd(unique_fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd &operator=(unique_fd &&other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~unique_fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Asks the kernel to back the whole 2 MiB pages inside a large buffer with
// huge pages, as numpy does for its arrays: a buffer of many megabytes that
// one read fills then takes 512 times fewer page faults. Advice only:
// nothing else changes when the system declines it; errno is kept.
inline void advise_huge_pages(void *buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (start + size) & ~(huge - 1);
    if (size < 2 * huge || last <= first) return;
    const int saved = errno;
    (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    errno = saved;
#else
    (void)buffer;
    (void)size;
#endif
}

// a * b * c as a non-negative int32_t, or false when a factor is negative or
// the product does not fit: sizes read from files are checked before use.
inline bool mul_fits_i32(std::int64_t a, std::int64_t b, std::int64_t c, std::int32_t *out) {
    constexpr std::int64_t max = std::numeric_limits<std::int32_t>::max();
    if (a < 0 || b < 0 || c < 0) return false;
    if (a != 0 && b > max / a) return false;
    std::int64_t ab = a * b;
    if (ab != 0 && c > max / ab) return false;
    *out = static_cast<std::int32_t>(ab * c);
    return true;
}

// a * b * c as a size_t, or false on overflow or a negative factor.
inline bool mul_fits_size(std::int64_t a, std::int64_t b, std::int64_t c, std::size_t *out) {
    if (a < 0 || b < 0 || c < 0) return false;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b),
         uc = static_cast<std::size_t>(c);
    if (ua != 0 && ub > max / ua) return false;
    std::size_t ab = ua * ub;
    if (ab != 0 && uc > max / ab) return false;
    *out = ab * uc;
    return true;
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_HANDLES_HPP
