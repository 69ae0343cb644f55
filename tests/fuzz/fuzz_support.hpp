// fuzz_support.hpp: what the fuzz targets share. Each target is one
// LLVMFuzzerTestOneInput; libFuzzer drives it when built with BUILD_FUZZERS,
// replay_main.cpp feeds it the saved inputs under CTest with any compiler.
//
// A target checks more than "no crash": where the code promises something
// about its results (an end marker inside the array, nothing stored on
// failure, a buffer as large as the sizes it comes with), a broken promise
// calls fuzz_fail, which aborts so that libFuzzer saves the input.
#ifndef ASTROKIT_FUZZ_SUPPORT_HPP
#define ASTROKIT_FUZZ_SUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace astrokit_fuzz {

// Reports a broken promise and aborts; libFuzzer and the replay both see the abort.
[[noreturn]] inline void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) ::astrokit_fuzz::fuzz_fail(#cond);                                            \
    } while (0)

// The input as a C string, as a caller with a NUL-terminated line sees it:
// everything up to the first NUL byte.
inline std::string as_line(const std::uint8_t *data, std::size_t size) {
    const void *nul = std::memchr(data, 0, size);
    std::size_t len =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - data) : size;
    return std::string(reinterpret_cast<const char *>(data), len);
}

// One temporary file per process, rewritten for every input: the file
// readers take a path. It lives in /dev/shm when there is one (memory: a
// truncate on a disk file system with discard costs milliseconds), else in
// $TMPDIR or /tmp, and is removed at exit.
class scratch_file {
  public:
    static scratch_file &instance() {
        static scratch_file file;
        return file;
    }

    // Replaces the file's content with the bytes; returns its path.
    const char *write(const std::uint8_t *data, std::size_t size) {
        if (fd_ < 0) fuzz_fail("no scratch file");
        if (::ftruncate(fd_, 0) != 0) fuzz_fail("ftruncate() of the scratch file");
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) fuzz_fail("pwrite() of the scratch file");
            done += static_cast<std::size_t>(n);
        }
        return path_.c_str();
    }

    const char *path() const { return path_.c_str(); }

    scratch_file(const scratch_file &) = delete;
    scratch_file &operator=(const scratch_file &) = delete;

  private:
    scratch_file() {
        const char *tmp = std::getenv("TMPDIR");
        for (const char *dir : {"/dev/shm", tmp && *tmp ? tmp : "/tmp"}) {
            path_ = std::string(dir) + "/astrokit-fuzz-XXXXXX";
            fd_ = ::mkstemp(path_.data());
            if (fd_ >= 0) break;
        }
        if (fd_ < 0) fuzz_fail("mkstemp() of the scratch file");
    }
    ~scratch_file() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    std::string path_;
    int fd_ = -1;
};

// The input written to the scratch file; returns its path.
inline const char *input_file(const std::uint8_t *data, std::size_t size) {
    return scratch_file::instance().write(data, size);
}

// Reads every byte of a buffer that a reader handed over, as a host would:
// AddressSanitizer (or valgrind) then sees a buffer smaller than announced.
inline unsigned touch(const void *p, std::size_t n) {
    const volatile unsigned char *b = static_cast<const volatile unsigned char *>(p);
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += b[i];
    return sum;
}

} // namespace astrokit_fuzz

#endif // ASTROKIT_FUZZ_SUPPORT_HPP
