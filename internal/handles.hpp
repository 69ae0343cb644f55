// handles.hpp: owners of streams, malloc memory and descriptors that release
// them on every path, reads of a stream that a signal does not cut short, and
// the advice for large buffers. Never installed,
// never included from a public header. Size arithmetic is in sizes.hpp, the
// writers' open/finish/report steps in output.hpp.
#ifndef ASTROKIT_INTERNAL_HANDLES_HPP
#define ASTROKIT_INTERNAL_HANDLES_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "message.hpp"

namespace astrokit {

// Closes a stdio stream when it goes out of scope.
struct file_closer {
    void operator()(std::FILE *f) const noexcept { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Opens of a file for reading, close-on-exec, that go on where a signal
// interrupted them (EINTR, from a handler installed without SA_RESTART): an
// open of a named pipe waits until a writer opens it, and a handler's signal
// during that wait must not fail the read, as it does not fail the reads
// below nor the default check_open (unless the thread's interrupt check ends
// the wait, message.hpp). open_read is open(2) so, open_stream fopen(path,
// "re") so; errno is the open's own on failure.
inline int open_read(const char *path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && astrokit::retry_interrupted());
    return fd;
}
inline std::FILE *open_stream(const char *path) {
    std::FILE *f;
    do {
        errno = 0;
        f = std::fopen(path, "re");
    } while (f == nullptr && errno == EINTR && astrokit::retry_interrupted());
    return f;
}

// Reads of a stdio stream that go on where a signal interrupted them (EINTR,
// from a handler installed without SA_RESTART, as Python installs its own):
// a pipe is then read until it ends, as the descriptor reads of the library
// read it (or until the thread's interrupt check ends the wait). get_char is
// fgetc so.
inline int get_char(std::FILE *in) {
    for (;;) {
        errno = 0;
        const int c = std::fgetc(in);
        if (c != EOF || !std::ferror(in) || errno != EINTR || !astrokit::retry_interrupted())
            return c;
        std::clearerr(in);
    }
}

// fread of `bytes` bytes so. Bytes, not items: a read cut inside an item
// still counts every byte it stored. True when all of them came; false at
// the end of the file or on another error.
inline bool read_bytes(std::FILE *in, void *to, std::size_t bytes) {
    auto *p = static_cast<unsigned char *>(to);
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(p, 1, bytes, in);
        p += got;
        bytes -= got;
        if (bytes == 0) return true;
        if (!std::ferror(in) || errno != EINTR || !astrokit::retry_interrupted()) return false;
        std::clearerr(in);
    }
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
    if (size < huge || last <= first) return;
    const int saved = errno;
    (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    errno = saved;
#else
    (void)buffer;
    (void)size;
#endif
}

// Memory for a large result buffer, released with free(). From 2 MiB on the
// block starts on a 2 MiB boundary, so that its whole 2 MiB pages, even a
// single one, can be huge pages (advise_huge_pages). Where malloc hands each
// large block back to the system when it is freed (Dask's workers set
// MALLOC_TRIM_THRESHOLD_ to that end), every image read otherwise faults in
// its 4 KiB pages afresh, 512 faults a 2 MiB page. Null with errno ENOMEM on
// failure, as malloc.
inline void *malloc_large(std::size_t size) {
    constexpr std::size_t huge = std::size_t{2} << 20;
    if (size < huge) return std::malloc(size);
    void *p = nullptr;
    if (const int e = ::posix_memalign(&p, huge, size); e != 0) {
        errno = e;
        return nullptr;
    }
    advise_huge_pages(p, size);
    return p;
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_HANDLES_HPP
