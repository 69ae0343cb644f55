// pnm.cpp: binary PGM export of 8-bit and 16-bit images, and binary PGM/PPM
// import into 16-bit grey images.
#include "imageio/pnm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ascii.hpp"
#include "byteorder.hpp"
#include "handles.hpp"
#include "message.hpp"
#include "output.hpp"
#include "sizes.hpp"

namespace {

using astrokit::file_ptr;
using astrokit::malloc_ptr;

// A 16-bit value from two bytes, most significant first (one load and, on a
// little-endian host, one byte swap, which the compiler vectorises in a loop).
using astrokit::load_be16;

// White space of the PNM header, for a character from fgetc: the C locale's
// isspace, whatever the process locale.
constexpr bool pnm_space(int c) {
    return c != EOF && astrokit::ascii::is_c_space(static_cast<char>(c));
}

// Skips the rest of a comment up to and including its line feed; false when
// the file ends first.
bool skip_comment(std::FILE *in) {
    for (int c = astrokit::get_char(in);; c = astrokit::get_char(in)) {
        if (c == '\n') return true;
        if (c == EOF) return false;
    }
}

// Value of a header field read as strtol does in base 0 (optional sign, "0x" for
// hexadecimal, a leading 0 for octal), but without the locale. Valid only when
// every character is consumed and the value is 1 to 2147483647; otherwise 0.
int32_t field_value(const char *s, std::size_t len) {
    std::size_t i = 0;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    unsigned base = 10;
    auto digit = [](char ch) -> unsigned {
        if (astrokit::ascii::is_digit(ch)) return astrokit::ascii::digit_value(ch);
        if (ch >= 'a' && ch <= 'z') return static_cast<unsigned>(ch - 'a' + 10);
        if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned>(ch - 'A' + 10);
        return 99;
    };
    if (i < len && s[i] == '0') {
        // "0x" counts as a prefix only when a hex digit follows it.
        if (i + 2 < len && (s[i + 1] == 'x' || s[i + 1] == 'X') && digit(s[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    if (i == len) return 0; // no digits at all
    // At most 14 characters reach here, so the value cannot overflow 64 bits.
    uint64_t value = 0;
    for (; i < len; ++i) {
        const unsigned d = digit(s[i]);
        if (d >= base) return 0;
        value = value * base + d;
    }
    if (negative || value == 0 || value > INT32_MAX) return 0;
    return static_cast<int32_t>(value);
}

// Reads one header field: skips white space and comments, collects up to 14
// characters up to white space or '#', and converts them. Returns the value,
// or 0 after printing the message when the field is invalid. The stream is
// left after the character that ended the field (or after its comment).
int pnm_read_param(std::FILE *in, const char *name) {
    constexpr std::size_t max_field = 14; // longer fields are refused
    char text[max_field + 2] = {};
    std::size_t len = 0;
    bool ended = false;

    // Skip white space and comments.
    int c = astrokit::get_char(in);
    while (pnm_space(c) || c == '#') {
        if (c == '#' && !skip_comment(in)) {
            c = EOF;
            break;
        }
        c = astrokit::get_char(in);
    }

    // Collect the field up to the character that ends it.
    if (c != EOF) {
        text[len++] = static_cast<char>(c);
        while (len <= max_field) {
            c = astrokit::get_char(in);
            if (c == EOF) break;
            if (pnm_space(c)) {
                ended = true;
                break;
            }
            if (c == '#') {
                ended = skip_comment(in);
                break;
            }
            text[len++] = static_cast<char>(c);
        }
    }

    const int32_t value = ended ? field_value(text, len) : 0;
    if (value == 0) astrokit::msg_printf("invalid %s value, string='%s'\n", name, text);
    return value;
}

} // namespace

int dump_pgm8(const char *path, const uint8_t *samples, int columns, int rows) {
    if (!astrokit::valid_size("dump_pgm8", columns, rows)) return -1;
    file_ptr out = astrokit::open_output("dump_pgm8", path);
    if (!out) return -1;
    std::fprintf(out.get(), "P5 %4d %3d 255\n", columns, rows);
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // An empty image may come without a buffer: fwrite is not to see a null one.
    const bool written = n == 0 || std::fwrite(samples, 1, n, out.get()) == n;
    return astrokit::finish_output(std::move(out), written, "fwrite()", "dump_pgm8", path);
}

int dump_pgm16(const char *path, const uint16_t *samples, int columns, int rows) {
    if (!astrokit::valid_size("dump_pgm16", columns, rows, 2)) return -1;
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The header and the samples, in big-endian order, go out in pieces
    // through one block (write_pieces): converting the whole image into one
    // buffer first would cost a second image's worth of fresh memory and
    // take longer than writing the file. The block is allocated before the
    // file is opened, so a failure leaves no file.
    constexpr std::size_t piece = astrokit::piece_bytes;
    malloc_ptr<unsigned char> block(static_cast<unsigned char *>(std::malloc(piece + 2)));
    if (!block) {
        astrokit::msg_perror("malloc()");
        return -1;
    }
    char header[48];
    const int header_bytes =
        std::snprintf(header, sizeof header, "P5 %7d %6d 65535\n", columns, rows);
    file_ptr out = astrokit::open_output("dump_pgm16", path, true);
    if (!out) return -1;
    const bool written = astrokit::write_pieces(out.get(), block.get(), piece, header,
                                                static_cast<std::size_t>(header_bytes), n, 2, 2 * n,
                                                astrokit::be16_store(samples));
    return astrokit::finish_output(std::move(out), written, "fwrite()", "dump_pgm16", path);
}

namespace {

// A raster of 8-bit grey or of colour pixels, bpp bytes each (1, 3 or 6),
// into n result samples. It comes in pieces through one block that stays in the cache, and
// each piece is converted while it is copied into the result: the result is
// written once and the raster never lands in fresh memory first. The file is
// not mapped: a mapping shortened by another process during the read would
// end the host by SIGBUS instead of giving the short-file failure. announce()
// prints the read's line once the block is there. False after a message.
template <class Announce>
bool read_in_pieces(std::FILE *f, uint16_t *out, std::size_t n, std::size_t bpp,
                    Announce announce) {
    constexpr std::size_t piece_pixels = 43690; // 262140 bytes of 6-byte pixels
    malloc_ptr<unsigned char> block(static_cast<unsigned char *>(std::malloc(piece_pixels * bpp)));
    if (!block) {
        astrokit::msg_perror("malloc()");
        return false;
    }
    announce();
    const unsigned char *t = block.get();
    for (std::size_t first = 0; first < n; first += piece_pixels) {
        const std::size_t k = std::min(piece_pixels, n - first);
        if (!astrokit::read_bytes(f, block.get(), bpp * k)) {
            astrokit::msg_printf("premature end of file\n");
            return false;
        }
        uint16_t *o = out + first;
        if (bpp == 1) {
            for (std::size_t i = 0; i < k; ++i) // 8-bit grey: widened
                o[i] = t[i];
        } else if (bpp == 3) {
            for (std::size_t i = 0; i < k; ++i) // colour: the green sample
                o[i] = t[3 * i + 1];
        } else {
            for (std::size_t i = 0; i < k; ++i)
                o[i] = load_be16(t + 6 * i + 2);
        }
    }
    return true;
}

} // namespace

int read_pnm_grey16(const char *path, uint16_t **buffer, int *width, int *height) {
    if (!path || !*path || !buffer) return 1;

    file_ptr in(astrokit::open_stream(path)); // close-on-exec
    if (!in) {
        astrokit::msg_perror("fopen()");
        return 1;
    }
    std::FILE *f = in.get();

    // Magic: P5 (grey) or P6 (colour), with nothing before it.
    if (astrokit::get_char(f) != 'P') {
        astrokit::msg_printf("invalid PNM file header (doesn't start with 'P').\n");
        return 1;
    }
    const int format = astrokit::get_char(f);
    if (format != '5' && format != '6') {
        astrokit::msg_printf(
            "unsupported PNM format, only P5 and P6 (binary PGM and PPM) supported.\n");
        return 1;
    }
    const int w = pnm_read_param(f, "width");
    if (w == 0) return 1;
    const int h = pnm_read_param(f, "height");
    if (h == 0) return 1;
    const int maxval = pnm_read_param(f, "maxval");
    if (maxval == 0) return 1;
    astrokit::msg_printf("PNM image: format P%c, %d x %d, maxval = %d\n", format, w, h, maxval);

    // The byte count of the raster is announced and handled as a 32-bit int,
    // and the result buffer (2 bytes per pixel) is never larger than that.
    const bool colour = format == '6';
    const bool wide = maxval > 255;
    const int pixel_bytes = (colour ? 3 : 1) * (wide ? 2 : 1);
    int32_t raster_bytes = 0, result_bytes = 0;
    if (!astrokit::mul_fits_i32(w, h, pixel_bytes, &raster_bytes) ||
        !astrokit::mul_fits_i32(w, h, 2, &result_bytes)) {
        astrokit::msg_printf("PNM image too large: %d x %d pixels of %d bytes\n", w, h,
                             pixel_bytes);
        return 1;
    }
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

    // The line that announces the raster read, with its byte count.
    const auto announce = [&] {
        if (!colour && !wide) {
            astrokit::msg_printf("reading 8bpp grey image of %d bytes\n", raster_bytes);
        } else if (!colour) {
            astrokit::msg_printf("reading 16bpp grey image of %d bytes\n", raster_bytes);
        } else if (!wide) {
            astrokit::msg_printf("reading green channel of 8bpp RGB image of %d bytes\n",
                                 raster_bytes);
        } else {
            astrokit::msg_printf("reading green channel from 16bpp RGB image of %d bytes\n",
                                 raster_bytes);
        }
    };

    // A regular file that holds less than the raster fails as a short file
    // does, before any memory is asked for: a 20-byte header must not cost
    // gigabytes. Pipes and devices cannot tell and are read as they come.
    if (raster_bytes > astrokit::bytes_left(::fileno(f), std::ftell(f))) {
        announce();
        astrokit::msg_printf("premature end of file\n");
        return 1;
    }

    malloc_ptr<uint16_t> result(
        static_cast<uint16_t *>(astrokit::malloc_large(static_cast<std::size_t>(result_bytes))));
    if (!result) {
        astrokit::msg_perror("malloc()");
        return 1;
    }

    // A 16-bit grey raster is the result's own bytes in big-endian order: it
    // is read straight into the result in pieces of 256 KiB, each put into
    // host order in place (32 bytes a shuffle where the processor has AVX2)
    // while it is still in the cache, where one read of the whole and a swap
    // after it would bring every byte back from memory. The pieces end at
    // multiples of 256 KiB from the file's start, so that each is one read
    // call that stdio hands straight to the result; a piece may end inside a
    // sample, which is swapped with the next. Other rasters come in pieces
    // through a block of their own.
    uint16_t *out = result.get();
    if (!colour && wide) {
        announce();
        constexpr std::size_t piece = astrokit::piece_bytes;
        auto *to = reinterpret_cast<unsigned char *>(out);
        const long at = std::ftell(f); // -1 on a pipe: any start will do
        std::size_t done = 0, swapped = 0;
        std::size_t next = piece - (at > 0 ? static_cast<std::size_t>(at) % piece : 0);
        while (done < 2 * n) {
            const std::size_t k = std::min(next, 2 * n - done);
            if (!astrokit::read_bytes(f, to + done, k)) {
                astrokit::msg_printf("premature end of file\n");
                return 1;
            }
            done += k;
            astrokit::big_endian_block(out + swapped, done / 2 - swapped);
            swapped = done / 2;
            next = piece;
        }
    } else if (!read_in_pieces(f, out, n, static_cast<std::size_t>(pixel_bytes), announce)) {
        return 1;
    }

    // Success: the caller owns the buffer and releases it with free().
    *buffer = result.release();
    *width = w;
    *height = h;
    return 0;
}
