// eps.cpp: grey-scale images written as Encapsulated PostScript with hexadecimal
// sample data for the PostScript image operator.
#include "imageio/eps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "handles.hpp"
#include "message.hpp"
#include "output.hpp"

namespace {

using astrokit::file_ptr;

// Header template. Positions: 1 box width, 2 box height, 3 columns, 4 rows,
// 5 prefix text, 6 bits per sample, 7 length of picstr in bytes. The sizes
// are printed as unsigned 16-bit numbers, so they appear modulo 65536.
constexpr char eps_head_format[] =
    "%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 %1$hu %2$hu\n%%%%EndComments\n\n"
    "%%%%Page: 1 1\n%5$s/picstr %7$hu string def\n%1$hu %2$hu scale\n"
    "%3$hu %4$hu %6$d [%3$hu 0 0 %4$hu 0 0]\n{currentfile picstr readhexstring pop} image\n";

constexpr char eps_trailer[] = "showpage\n%%EOF\n";

constexpr int samples_per_line8 = 38;  // 76 hex characters
constexpr int samples_per_line12 = 24; // 72 hex characters

// Three hex digits for every 12-bit value, padded to four bytes so that one
// four-byte copy stores them (the fourth byte is overwritten by what follows).
constexpr auto hex_triples = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 4>, 4096> t{};
    for (int v = 0; v < 4096; ++v)
        t[v] = {digits[v >> 8], digits[(v >> 4) & 0xf], digits[v & 0xf], 0};
    return t;
}();

// Writes the header; the prefix may be null. The printed value of each size
// argument is its value modulo 65536, which the conversion to unsigned short
// gives explicitly here.
void write_header(std::FILE *out, int columns, int rows, int box_width, int box_height,
                  const char *prefix, int bits, long long picstr_bytes) {
    auto u16 = [](long long v) { return static_cast<unsigned short>(v); };
    // The template uses numbered arguments, which POSIX printf supports but ISO C
    // does not; the arguments below match their conversions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    std::fprintf(out, eps_head_format, u16(box_width), u16(box_height), u16(columns), u16(rows),
                 prefix ? prefix : "", bits, u16(picstr_bytes));
#pragma GCC diagnostic pop
}

// Sample lines are composed one after another in a fixed block on the stack
// and handed to the stream a block at a time, so that the per-call cost of
// stdio and of the system's write is paid once per block of lines rather than
// once per line. 64 KiB: with 4 KiB blocks a 4096 x 4096 image took some 8000
// write calls, whose cost came close to that of the whole floor (one fwrite
// of as many bytes); the block still fits in a core's cache and on any
// thread's stack.
class line_block {
  public:
    explicit line_block(std::FILE *out) : out_(out) {}
    line_block(const line_block &) = delete;
    line_block &operator=(const line_block &) = delete;

    // Room for one more line of up to max_line bytes.
    char *start_line(std::size_t max_line) {
        if (used_ + max_line > sizeof buf_) flush();
        return buf_ + used_;
    }
    void end_line(const char *end) { used_ = static_cast<std::size_t>(end - buf_); }
    void flush() {
        if (used_ > 0) std::fwrite(buf_, 1, used_, out_);
        used_ = 0;
    }

  private:
    std::FILE *out_;
    std::size_t used_ = 0;
    char buf_[65536];
};

// A lower-case hex digit of a nibble, by arithmetic so that whole lines of
// samples encode in vector registers.
constexpr char hex_digit(uint8_t n) {
    return static_cast<char>(static_cast<uint8_t>(n + (n > 9 ? 'a' - 10 : '0')));
}

// k samples as two hex digits each, from their 8 bits that byte_of gives.
template <int k, class Sample, class ByteOf>
char *encode8(char *p, const Sample *s, ByteOf byte_of) {
    for (int j = 0; j < k; ++j) {
        const auto b = static_cast<uint8_t>(byte_of(s[j]));
        p[2 * j] = hex_digit(static_cast<uint8_t>(b >> 4));
        p[2 * j + 1] = hex_digit(static_cast<uint8_t>(b & 0xf));
    }
    return p + 2 * k;
}

// k samples as three hex digits each, of bits 15 to 4; the low four bits are
// dropped, not rounded. Writes one byte past the digits.
template <int k> char *encode12(char *p, const uint16_t *s) {
    for (int j = 0; j < k; ++j)
        std::memcpy(p + 3 * j, hex_triples[s[j] >> 4].data(), 4);
    return p + 3 * k;
}

// The two 8-bit writers: the image is one run of columns x rows samples cut into
// lines of 38 samples, whatever the row length. byte_of gives a sample's 8 bits.
template <class Sample, class ByteOf>
void write_eps8(const char *who, std::FILE *out, const Sample *samples, int columns, int rows,
                int box_width, int box_height, const char *prefix, ByteOf byte_of) {
    if (!astrokit::valid_size(who, columns, rows)) return;
    write_header(out, columns, rows, box_width, box_height, prefix, 8, columns);

    // The count is formed in 64 bits so that a large image is not cut short.
    const long long n = static_cast<long long>(columns) * rows;
    constexpr std::size_t max_line = 2 * samples_per_line8 + 1; // digits, line feed
    line_block lines(out);
    long long i = 0;
    for (; n - i >= samples_per_line8; i += samples_per_line8) {
        char *p = encode8<samples_per_line8>(lines.start_line(max_line), samples + i, byte_of);
        *p++ = '\n';
        lines.end_line(p);
    }
    // The last line may be shorter.
    if (i < n) {
        char *p = lines.start_line(max_line);
        for (; i < n; ++i)
            p = encode8<1>(p, samples + i, byte_of);
        *p++ = '\n';
        lines.end_line(p);
    }
    lines.flush();
    std::fputs(eps_trailer, out);
}

// Longest string that the header can announce: its length is printed as an
// unsigned 16-bit number.
constexpr long long max_picstr = 65535;

// Length of picstr for 12-bit samples. The image operator reads picstr-sized
// pieces until it has rows x row bytes, and keeps reading through whatever
// follows (the trailer, a document around the EPS) unless the piece length
// divides the data exactly. One row, (3 x columns + 1) / 2 bytes, is used
// whenever it fits the header; a wider row (from 43691 columns on) is cut
// into the largest piece that divides it and still fits.
long long picstr12(int columns) {
    const long long row = (3LL * columns + 1) / 2;
    if (row <= max_picstr) return row;
    // Divisors come in pairs d, row / d with d up to the square root: the
    // first partner row / d that fits is the largest divisor that fits;
    // when none does, the largest d is.
    long long largest_small = 1;
    for (long long d = 1; d * d <= row; ++d) {
        if (row % d != 0) continue;
        if (row / d <= max_picstr) return row / d;
        largest_small = d;
    }
    return largest_small;
}

// The file writers: validate, open, write through the stream writer, finish.
template <class Sample, class StreamWriter>
int dump_eps(const char *who, StreamWriter stream_writer, const char *path, const Sample *samples,
             int columns, int rows, int box_width, int box_height) {
    if (!astrokit::valid_size(who, columns, rows)) return -1;
    file_ptr out = astrokit::open_output(who, path);
    if (!out) return -1;
    stream_writer(out.get(), samples, columns, rows, box_width, box_height, nullptr);
    return astrokit::finish_output(std::move(out), true, "fputs()", who, path);
}

} // namespace

void fwrite_eps8(FILE *out, const uint8_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix) {
    write_eps8("fwrite_eps8", out, samples, columns, rows, box_width, box_height, prefix,
               [](uint8_t s) { return unsigned{s}; });
}

void fwrite_eps8_16(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                    int box_height, const char *prefix) {
    // The high byte; the low byte is dropped, not rounded.
    write_eps8("fwrite_eps8_16", out, samples, columns, rows, box_width, box_height, prefix,
               [](uint16_t s) { return unsigned{s} >> 8; });
}

void fwrite_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                  int box_height, const char *prefix) {
    if (!astrokit::valid_size("fwrite_eps12", columns, rows)) return;
    write_header(out, columns, rows, box_width, box_height, prefix, 12, picstr12(columns));

    // Digits, fill digit, line feed, and a spare byte for the four-byte copies.
    constexpr std::size_t max_line = 3 * samples_per_line12 + 3;
    line_block lines(out);
    if (rows > 0 && columns > 0) {
        for (long long r = 0; r < rows; ++r) {
            const uint16_t *row = samples + r * columns;
            int c = 0;
            while (c < columns) {
                char *p = lines.start_line(max_line);
                if (columns - c >= samples_per_line12) {
                    p = encode12<samples_per_line12>(p, row + c);
                    c += samples_per_line12;
                } else {
                    for (; c < columns; ++c)
                        p = encode12<1>(p, row + c);
                }
                // An odd column count leaves half a byte: the fill digit ends the row.
                if (c == columns && (columns & 1)) *p++ = '0';
                *p++ = '\n';
                lines.end_line(p);
            }
        }
    }
    lines.flush();
    std::fputs(eps_trailer, out);
}

int dump_eps8(const char *path, const uint8_t *samples, int columns, int rows, int box_width,
              int box_height) {
    return dump_eps("dump_eps8", fwrite_eps8, path, samples, columns, rows, box_width, box_height);
}

int dump_eps8_16(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height) {
    return dump_eps("dump_eps8_16", fwrite_eps8_16, path, samples, columns, rows, box_width,
                    box_height);
}

int dump_eps12(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
               int box_height) {
    return dump_eps("dump_eps12", fwrite_eps12, path, samples, columns, rows, box_width,
                    box_height);
}
