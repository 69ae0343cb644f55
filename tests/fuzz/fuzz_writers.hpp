// fuzz_writers.hpp: what the writer fuzz targets share. An input is read as
// the parameters of one call (which routine, image size, box size, prefix)
// followed by the bytes that fill the sample buffer, which is sized from the
// fuzzed image size. The targets then check what the routine wrote.
#ifndef ASTROKIT_FUZZ_WRITERS_HPP
#define ASTROKIT_FUZZ_WRITERS_HPP

#include "fuzz_support.hpp"

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace astrokit_fuzz {

// Samples at most in one image: enough for every layout (rows of 24 and 38
// samples, 12-bit rows wider than a PostScript string), small enough for
// thousands of executions a second.
constexpr std::int64_t max_samples = 1 << 18;

// Reads the parameters from the front of the input; past its end, zeros.
class param_reader {
  public:
    param_reader(const std::uint8_t *data, std::size_t size) : p_(data), n_(size) {}
    std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = v << 8 | u8();
        return v;
    }
    int i32() { return static_cast<int>(u32()); }
    // A text of up to 63 bytes up to a NUL, or null when the first byte is odd.
    const char *prefix() {
        const std::uint8_t head = u8();
        if (head & 1) return nullptr;
        prefix_.clear();
        for (int k = head / 4; k > 0; --k) {
            const char c = static_cast<char>(u8());
            if (c == '\0') break;
            prefix_ += c;
        }
        return prefix_.c_str();
    }
    // The rest of the input.
    const std::uint8_t *rest() const { return p_ + i_; }
    std::size_t rest_size() const { return n_ - i_; }

  private:
    const std::uint8_t *p_;
    std::size_t n_, i_ = 0;
    std::string prefix_;
};

// An image size: small, wide and low (12-bit rows beyond 65535 bytes), any
// pair of ints, or one with a negative side. Sizes that are both
// non-negative are cut down to at most max_samples samples.
struct image_size {
    int columns, rows;
    bool negative() const { return columns < 0 || rows < 0; }
    std::size_t samples() const {
        return negative() ? 0 : static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    }
};

inline image_size fuzzed_size(param_reader &in) {
    const std::uint8_t mode = in.u8();
    const std::uint32_t a = in.u32(), b = in.u32();
    image_size s{};
    switch (mode % 4) {
    case 0:
        s = {static_cast<int>(a % 65), static_cast<int>(b % 65)};
        break;
    case 1:
        s = {static_cast<int>(a % 70001), static_cast<int>(b % 3)};
        break;
    case 2:
        s = {static_cast<int>(a), static_cast<int>(b)};
        break;
    default:
        s = {static_cast<int>(a | (mode & 4 ? 0x80000000u : 0)),
             static_cast<int>(b | (mode & 8 ? 0x80000000u : 0))};
        break;
    }
    if (!s.negative()) {
        if (s.columns > max_samples) s.columns = static_cast<int>(s.columns % (max_samples + 1));
        if (s.columns > 0 && std::int64_t{s.columns} * s.rows > max_samples)
            s.rows = static_cast<int>(max_samples / s.columns);
    }
    return s;
}

// A buffer of n samples filled by repeating the given bytes (zeros if none).
template <class T>
std::vector<T> fuzzed_samples(std::size_t n, const std::uint8_t *bytes, std::size_t size) {
    std::vector<T> v(n);
    auto *out = reinterpret_cast<unsigned char *>(v.data());
    const std::size_t total = n * sizeof(T);
    for (std::size_t i = 0; size > 0 && i < total; ++i)
        out[i] = bytes[i % size];
    return v;
}

// A path in a directory of this process's own, for the files the writers
// create; removed at exit.
class output_dir {
  public:
    static output_dir &instance() {
        static output_dir dir;
        return dir;
    }
    // A path that names no file yet.
    const char *fresh(const char *name) {
        path_ = dir_ + "/" + name;
        ::unlink(path_.c_str());
        return path_.c_str();
    }
    output_dir(const output_dir &) = delete;
    output_dir &operator=(const output_dir &) = delete;

  private:
    output_dir() {
        const char *tmp = std::getenv("TMPDIR");
        for (const char *base : {"/dev/shm", tmp && *tmp ? tmp : "/tmp"}) {
            dir_ = std::string(base) + "/astrokit-fuzz-out-XXXXXX";
            if (::mkdtemp(dir_.data())) return;
        }
        fuzz_fail("mkdtemp() of the output directory");
    }
    ~output_dir() {
        for (const char *name : {"out.eps", "out.pgm", "out.fits"})
            ::unlink((dir_ + "/" + name).c_str());
        ::rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

inline bool file_exists(const char *path) {
    return ::access(path, F_OK) == 0;
}

inline std::string file_bytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace astrokit_fuzz

#endif // ASTROKIT_FUZZ_WRITERS_HPP
