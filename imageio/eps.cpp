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
// stdio is paid once per block of lines rather than once per line.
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
    char buf_[4096];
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
void write_eps8(std::FILE *out, const Sample *samples, int columns, int rows, int box_width,
                int box_height, const char *prefix, ByteOf byte_of) {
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

file_ptr open_for_writing(const char *who, const char *path) {
    file_ptr out(std::fopen(path, "w"));
    if (!out) {
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("%s(): unable to open %s\n", who, path);
    }
    return out;
}

} // namespace

void fwrite_eps8(FILE *out, const uint8_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix) {
    write_eps8(out, samples, columns, rows, box_width, box_height, prefix,
               [](uint8_t s) { return unsigned{s}; });
}

void fwrite_eps8_16(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                    int box_height, const char *prefix) {
    // The high byte; the low byte is dropped, not rounded.
    write_eps8(out, samples, columns, rows, box_width, box_height, prefix,
               [](uint16_t s) { return unsigned{s} >> 8; });
}

void fwrite_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                  int box_height, const char *prefix) {
    // picstr holds one whole row: three hex digits per sample, rounded up to a
    // whole byte. A shorter string would leave the image operator's last read
    // short, and it would read on through the trailer and whatever follows.
    const long long row_bytes = columns > 0 ? (3LL * columns + 1) / 2 : columns;
    write_header(out, columns, rows, box_width, box_height, prefix, 12, row_bytes);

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
    file_ptr out = open_for_writing("dump_eps8", path);
    if (!out) return -1;
    fwrite_eps8(out.get(), samples, columns, rows, box_width, box_height, nullptr);
    return astrokit::finish_written_file(std::move(out), true, "fputs()", "dump_eps8", path);
}

int dump_eps8_16(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height) {
    file_ptr out = open_for_writing("dump_eps8_16", path);
    if (!out) return -1;
    fwrite_eps8_16(out.get(), samples, columns, rows, box_width, box_height, nullptr);
    return astrokit::finish_written_file(std::move(out), true, "fputs()", "dump_eps8_16", path);
}

int dump_eps12(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
               int box_height) {
    file_ptr out = open_for_writing("dump_eps12", path);
    if (!out) return -1;
    fwrite_eps12(out.get(), samples, columns, rows, box_width, box_height, nullptr);
    return astrokit::finish_written_file(std::move(out), true, "fputs()", "dump_eps12", path);
}
