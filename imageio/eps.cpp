// eps.cpp: grey-scale images written as Encapsulated PostScript with hexadecimal
// sample data for the PostScript image operator.
#include "imageio/eps.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "handles.hpp"
#include "message.hpp"
#include "output.hpp"
#include "simd.hpp"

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
// Returns the number of bytes written, or a negative number on failure.
int write_header(std::FILE *out, int columns, int rows, int box_width, int box_height,
                 const char *prefix, int bits, long long picstr_bytes) {
    auto u16 = [](long long v) { return static_cast<unsigned short>(v); };
    // The template uses numbered arguments, which POSIX printf supports but ISO C
    // does not; the arguments below match their conversions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    const int bytes =
        std::fprintf(out, eps_head_format, u16(box_width), u16(box_height), u16(columns), u16(rows),
                     prefix ? prefix : "", bits, u16(picstr_bytes));
#pragma GCC diagnostic pop
    return bytes;
}

// Sample lines are composed one after another in a fixed block and handed to
// the stream in pieces of 64 KiB, so that the per-call cost of stdio and of
// the system's write is paid once per piece rather than once per line (with
// 4 KiB pieces a 4096 x 4096 image took some 8000 write calls, whose cost came
// close to that of the whole floor, one fwrite of as many bytes). On a stream
// of the writer's own, unbuffered, each piece after the first starts at a
// multiple of 64 KiB in the file, which file systems with large folios cache
// in pieces as large (output.hpp): on ext4 that took dump_eps8_16 from
// 1.44-1.51 to 1.22-1.24 times one fwrite of as many bytes. A piece ends
// where the size says, within a line; the lines after it are moved to the
// block's start. The block lives in the object, on the caller's stack (the
// writers allocate nothing), and fits in a core's cache and on any thread's
// stack.
class line_block {
  public:
    // Lines of at most this many bytes, with what an encoder stores past them.
    static constexpr std::size_t max_line = 128;

    // `offset`: where in its file the block's first byte goes, for a stream
    // that the writer owns and left unbuffered; 0 for any other.
    line_block(std::FILE *out, long long offset)
        : out_(out), next_(piece - static_cast<std::size_t>(std::max(offset, 0LL)) % piece) {}
    line_block(const line_block &) = delete;
    line_block &operator=(const line_block &) = delete;

    // Room for one more line of up to `line` (<= max_line) bytes.
    char *start_line(std::size_t line) {
        while (used_ + line > sizeof buf_)
            write_piece();
        return buf_ + used_;
    }
    void end_line(const char *end) { used_ = static_cast<std::size_t>(end - buf_); }
    // Bytes free after the lines so far.
    std::size_t room() const { return sizeof buf_ - used_; }
    // Hands every line so far to the stream.
    void flush() {
        if (used_ > 0) std::fwrite(buf_, 1, used_, out_);
        used_ = 0;
    }

  private:
    static constexpr std::size_t piece = 65536;
    // More than max_line, so that a block without room holds a whole piece.
    static constexpr std::size_t slack = 2 * max_line;

    // The bytes up to the next piece boundary, and those after them moved
    // to the start.
    void write_piece() {
        std::fwrite(buf_, 1, next_, out_);
        std::memmove(buf_, buf_ + next_, used_ - next_);
        used_ -= next_;
        next_ = piece;
    }

    std::FILE *out_;
    std::size_t next_; // bytes up to the next piece boundary
    std::size_t used_ = 0;
    char buf_[piece + slack];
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

// The 72 digits of a line of 24 12-bit samples; writes one byte past them.
void line12(char *p, const uint16_t *s) {
    encode12<samples_per_line12>(p, s);
}

// The digits of a row's last k < 24 samples; returns their end.
char *tail12(char *p, const uint16_t *s, int k) {
    for (int j = 0; j < k; ++j)
        p = encode12<1>(p, s + j);
    return p;
}

// Every row of 12-bit samples as lines: the row's whole lines by Line, its
// last few samples by Tail (line12 and tail12, or their vector variants;
// either may store up to 4 bytes past its digits). A row's whole lines are
// composed in runs of as many as the block has room for, with no test of
// its room and no call between them, so that the vector encoders' constants
// stay in registers (a write call would clobber them). Always inlined, so
// that the vector variant's caller, compiled for AVX2, inlines its encoders
// too: a call for each line cost a few percent of the writer's time.
template <void (*Line)(char *, const uint16_t *), char *(*Tail)(char *, const uint16_t *, int)>
[[gnu::always_inline]] inline void rows12(line_block &lines, const uint16_t *samples, int columns,
                                          int rows) {
    constexpr std::size_t line = 3 * samples_per_line12 + 1; // digits and line feed
    constexpr std::size_t spill = 4;
    // The last line: digits, fill digit, line feed, and the encoders' spill.
    constexpr std::size_t max_last = 3 * samples_per_line12 + 2 + spill;
    static_assert(line + spill <= line_block::max_line && max_last <= line_block::max_line);
    const int whole = columns / samples_per_line12;
    const int rest = columns % samples_per_line12;
    for (long long r = 0; r < rows; ++r) {
        const uint16_t *s = samples + r * columns;
        for (int done = 0; done < whole;) {
            char *p = lines.start_line(line + spill);
            const int k = std::min(whole - done, static_cast<int>((lines.room() - spill) / line));
            for (int j = 0; j < k; ++j, s += samples_per_line12, p += line) {
                Line(p, s);
                p[line - 1] = '\n';
            }
            done += k;
            lines.end_line(p);
        }
        if (rest > 0) {
            char *p = Tail(lines.start_line(max_last), s, rest);
            // An odd column count leaves half a byte: the fill digit ends the row.
            if (columns & 1) *p++ = '0';
            *p++ = '\n';
            lines.end_line(p);
        }
    }
}

// Hex encoding in vector registers. A table of the sixteen digits fits in one
// register, and a byte shuffle looks up 16 or 32 nibbles at once; with it the
// writers' own work is small beside the kernel's copying of the text into the
// file. The routines are compiled for AVX2 whatever the build's baseline and
// used only where the processor has it (decided once per process); elsewhere,
// and on other architectures, the portable encoders above do the same work
// and give the same bytes (ASTROKIT_EPS_PORTABLE keeps to them, for tests).
#if defined(ASTROKIT_HAVE_AVX2_CODE) && !defined(ASTROKIT_EPS_PORTABLE)
#define ASTROKIT_EPS_AVX2 1

using astrokit::have_avx2;

ASTROKIT_AVX2 inline __m128i hex_digits() {
    return _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e',
                         'f');
}

ASTROKIT_AVX2 inline __m256i hex_digits256() {
    return _mm256_broadcastsi128_si256(hex_digits());
}

// The source is read a page ahead of use (simd.hpp).
using astrokit::prefetch_page_ahead;

// The 8 bits of 8 samples, in the low half: the samples themselves, or the
// high bytes of 16-bit samples.
ASTROKIT_AVX2 inline __m128i bytes_of8(const uint8_t *s) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
}
ASTROKIT_AVX2 inline __m128i bytes_of8(const uint16_t *s) {
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), 8);
    return _mm_packus_epi16(a, a);
}

// The 8 bits of 32 samples, in the order 0-7 16-23 | 8-15 24-31 (the order
// the 16-bit pack gives), which the in-lane interleaving in encode8x32 turns
// into 0-15 | 16-31.
ASTROKIT_AVX2 inline __m256i bytes_of32(const uint8_t *s) {
    return _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), 0xd8);
}
ASTROKIT_AVX2 inline __m256i bytes_of32(const uint16_t *s) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 16));
    return _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
}

// 8 samples as 16 hex digits at p, as encode8 writes them.
template <class Sample> ASTROKIT_AVX2 inline void encode8x8(char *p, const Sample *s) {
    const __m128i b = bytes_of8(s);
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i high =
        _mm_shuffle_epi8(hex_digits(), _mm_and_si128(_mm_srli_epi16(b, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(hex_digits(), _mm_and_si128(b, nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_unpacklo_epi8(high, low));
}

// 32 samples as 64 hex digits at p, as encode8 writes them.
template <class Sample> ASTROKIT_AVX2 inline void encode8x32(char *p, const Sample *s) {
    const __m256i b = bytes_of32(s);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i high =
        _mm256_shuffle_epi8(hex_digits256(), _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(hex_digits256(), _mm256_and_si256(b, nibble));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_unpacklo_epi8(high, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_unpackhi_epi8(high, low));
}

// The 12-bit encoders keep bits 15 to 4 of each 16-bit lane, n2 n1 n0 as
// nibbles: the lane's low byte is then n1 n0 and its high byte 0 n2. Looked
// up and interleaved, each sample is four bytes n0 n1 n2 x, and the shuffle
// `order` puts n2 n1 n0 of four samples in the first twelve bytes.
ASTROKIT_AVX2 inline __m128i order12() {
    return _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
}

// 8 samples as 24 hex digits at p, as encode12 writes them; stores 28 bytes.
ASTROKIT_AVX2 inline void encode12x8(char *p, const uint16_t *s) {
    const __m128i v = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), 4);
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i n0_n2 = _mm_shuffle_epi8(hex_digits(), _mm_and_si128(v, nibble));
    const __m128i n1 = _mm_shuffle_epi8(hex_digits(), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                     _mm_shuffle_epi8(_mm_unpacklo_epi8(n0_n2, n1), order12()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 12),
                     _mm_shuffle_epi8(_mm_unpackhi_epi8(n0_n2, n1), order12()));
}

// 16 samples as 48 hex digits at p, as encode12 writes them; stores 52 bytes.
ASTROKIT_AVX2 inline void encode12x16(char *p, const uint16_t *s) {
    const __m256i v =
        _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i n0_n2 = _mm256_shuffle_epi8(hex_digits256(), _mm256_and_si256(v, nibble));
    const __m256i n1 =
        _mm256_shuffle_epi8(hex_digits256(), _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i order = _mm256_broadcastsi128_si256(order12());
    // Samples 0-3 | 8-11 and 4-7 | 12-15.
    const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(n0_n2, n1), order);
    const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(n0_n2, n1), order);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 12), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 24), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 36), _mm256_extracti128_si256(hi, 1));
}

// Whole 8-bit lines of 38 samples: samples 0-31 and 30-37 encoded (digits
// 60-63 twice, alike), then the line feed, so that a line's stores end with
// it. The lines that fit the block are composed in one run, without a test
// of the block's room for each. Returns the number of samples done.
template <class Sample>
ASTROKIT_AVX2 long long lines8_avx2(line_block &lines, const Sample *samples, long long n) {
    constexpr std::size_t line = 2 * samples_per_line8 + 1;
    long long i = 0;
    while (n - i >= samples_per_line8) {
        char *p = lines.start_line(line);
        const long long k =
            std::min(static_cast<long long>(lines.room() / line), (n - i) / samples_per_line8);
        for (long long j = 0; j < k; ++j, i += samples_per_line8, p += line) {
            prefetch_page_ahead(samples + i);
            encode8x32(p, samples + i);
            encode8x8(p + 60, samples + i + 30);
            p[2 * samples_per_line8] = '\n';
        }
        lines.end_line(p);
    }
    return i;
}

// line12 and tail12 with the vector encoders: 16 + 8 samples for a whole
// line, 8 at a time and then one by one for a row's last few.
ASTROKIT_AVX2 inline void line12_avx2(char *p, const uint16_t *s) {
    prefetch_page_ahead(s);
    encode12x16(p, s);
    encode12x8(p + 48, s + 16);
}

ASTROKIT_AVX2 inline char *tail12_avx2(char *p, const uint16_t *s, int k) {
    int j = 0;
    for (; k - j >= 8; j += 8, p += 24)
        encode12x8(p, s + j);
    return tail12(p, s + j, k - j);
}

ASTROKIT_AVX2 void rows12_avx2(line_block &lines, const uint16_t *samples, int columns, int rows) {
    rows12<line12_avx2, tail12_avx2>(lines, samples, columns, rows);
}
#endif

// The header states columns and rows as unsigned 16-bit numbers (modulo
// 65536). An image with samples and more than 65535 columns or rows would be
// read by the image operator at another size, and the rest of its data run
// as PostScript: a file no interpreter draws. Such sizes are refused as
// negative ones are; an empty image keeps its header as it prints.
constexpr int max_side = 65535;

bool valid_eps_size(const char *who, int columns, int rows) {
    if (columns > 0 && rows > 0 && (columns > max_side || rows > max_side)) {
        astrokit::msg_printf("%s(): invalid image size %d x %d\n", who, columns, rows);
        return false;
    }
    return astrokit::valid_size(who, columns, rows);
}

// Where the sample lines start in the file: after the header on a stream of
// the writer's own (`own`, unbuffered), unknown (0) on a caller's stream.
long long lines_offset(int header_bytes, bool own) {
    return own && header_bytes > 0 ? header_bytes : 0;
}

// The two 8-bit writers: the image is one run of columns x rows samples cut into
// lines of 38 samples, whatever the row length. byte_of gives a sample's 8 bits.
// `own`: the stream is the writer's own and unbuffered (line_block).
template <class Sample, class ByteOf>
void write_eps8(const char *who, std::FILE *out, const Sample *samples, int columns, int rows,
                int box_width, int box_height, const char *prefix, ByteOf byte_of, bool own) {
    if (!valid_eps_size(who, columns, rows)) return;
    const int header_bytes =
        write_header(out, columns, rows, box_width, box_height, prefix, 8, columns);

    // The count is formed in 64 bits so that a large image is not cut short.
    const long long n = static_cast<long long>(columns) * rows;
    // Digits and line feed.
    constexpr std::size_t max_line = 2 * samples_per_line8 + 1;
    static_assert(max_line <= line_block::max_line);
    line_block lines(out, lines_offset(header_bytes, own));
    long long i = 0;
#ifdef ASTROKIT_EPS_AVX2
    if (have_avx2()) i = lines8_avx2(lines, samples, n);
#endif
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

// The file writers: validate, open unbuffered (line_block), write through
// the stream writer, finish.
template <class StreamWriter>
int dump_eps(const char *who, const char *path, int columns, int rows, StreamWriter stream_writer) {
    if (!valid_eps_size(who, columns, rows)) return -1;
    file_ptr out = astrokit::open_output(who, path, true);
    if (!out) return -1;
    stream_writer(out.get());
    return astrokit::finish_output(std::move(out), true, "fputs()", who, path);
}

// The 8 bits of 8-bit samples, and the high bytes of 16-bit ones (the low
// byte is dropped, not rounded).
constexpr auto byte_of8 = [](uint8_t s) { return unsigned{s}; };
constexpr auto byte_of16 = [](uint16_t s) { return unsigned{s} >> 8; };

void write_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix, bool own) {
    if (!valid_eps_size("fwrite_eps12", columns, rows)) return;
    const int header_bytes =
        write_header(out, columns, rows, box_width, box_height, prefix, 12, picstr12(columns));

    line_block lines(out, lines_offset(header_bytes, own));
    if (rows > 0 && columns > 0) {
#ifdef ASTROKIT_EPS_AVX2
        if (have_avx2())
            rows12_avx2(lines, samples, columns, rows);
        else
#endif
            rows12<line12, tail12>(lines, samples, columns, rows);
    }
    lines.flush();
    std::fputs(eps_trailer, out);
}

} // namespace

void fwrite_eps8(FILE *out, const uint8_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix) {
    write_eps8("fwrite_eps8", out, samples, columns, rows, box_width, box_height, prefix, byte_of8,
               false);
}

void fwrite_eps8_16(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                    int box_height, const char *prefix) {
    write_eps8("fwrite_eps8_16", out, samples, columns, rows, box_width, box_height, prefix,
               byte_of16, false);
}

void fwrite_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                  int box_height, const char *prefix) {
    write_eps12(out, samples, columns, rows, box_width, box_height, prefix, false);
}

int dump_eps8(const char *path, const uint8_t *samples, int columns, int rows, int box_width,
              int box_height) {
    return dump_eps("dump_eps8", path, columns, rows, [&](std::FILE *out) {
        write_eps8("fwrite_eps8", out, samples, columns, rows, box_width, box_height, nullptr,
                   byte_of8, true);
    });
}

int dump_eps8_16(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height) {
    return dump_eps("dump_eps8_16", path, columns, rows, [&](std::FILE *out) {
        write_eps8("fwrite_eps8_16", out, samples, columns, rows, box_width, box_height, nullptr,
                   byte_of16, true);
    });
}

int dump_eps12(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
               int box_height) {
    return dump_eps("dump_eps12", path, columns, rows, [&](std::FILE *out) {
        write_eps12(out, samples, columns, rows, box_width, box_height, nullptr, true);
    });
}
