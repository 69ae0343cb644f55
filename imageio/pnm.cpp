// pnm.cpp: binary PGM export of 8-bit and 16-bit images, and binary PGM/PPM
// import into 16-bit grey images.
#include "imageio/pnm.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "handles.hpp"
#include "message.hpp"

namespace {

using astrokit::file_ptr;
using astrokit::malloc_ptr;

// A 16-bit value from two bytes, most significant first.
inline uint16_t read_be16(const unsigned char *p) {
    return static_cast<uint16_t>(unsigned{p[0]} << 8 | p[1]);
}

// Reorders 16-bit samples that hold big-endian bytes into host order, in place.
void be16_to_host(uint16_t *samples, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = static_cast<uint16_t>(samples[i] << 8 | samples[i] >> 8);
        }
    }
}

// White space of the PNM header: the C locale's isspace, spelled out so that
// the process locale plays no part.
constexpr bool pnm_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips the rest of a comment up to and including its line feed; false when
// the file ends first.
bool skip_comment(std::FILE *in) {
    for (int c = std::fgetc(in);; c = std::fgetc(in)) {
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
        if (ch >= '0' && ch <= '9') return static_cast<unsigned>(ch - '0');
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
    int c = std::fgetc(in);
    while (pnm_space(c) || c == '#') {
        if (c == '#' && !skip_comment(in)) {
            c = EOF;
            break;
        }
        c = std::fgetc(in);
    }

    // Collect the field up to the character that ends it.
    if (c != EOF) {
        text[len++] = static_cast<char>(c);
        while (len <= max_field) {
            c = std::fgetc(in);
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
    if (columns < 0 || rows < 0) {
        astrokit::msg_printf("dump_pgm8(): invalid image size %d x %d\n", columns, rows);
        return -1;
    }
    file_ptr out(std::fopen(path, "w"));
    if (!out) {
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("dump_pgm8(): unable to open %s\n", path);
        return -1;
    }
    std::fprintf(out.get(), "P5 %4d %3d 255\n", columns, rows);
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // An empty image may come without a buffer: fwrite is not to see a null one.
    const bool written = n == 0 || std::fwrite(samples, 1, n, out.get()) == n;
    return astrokit::finish_written_file(std::move(out), written, "fwrite()", "dump_pgm8", path);
}

int dump_pgm16(const char *path, const uint16_t *samples, int columns, int rows) {
    if (columns < 0 || rows < 0) {
        astrokit::msg_printf("dump_pgm16(): invalid image size %d x %d\n", columns, rows);
        return -1;
    }
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    // The samples go out through a fixed block in big-endian order: converting
    // the whole image into one buffer first would cost a second image's worth
    // of fresh memory and take longer than writing the file.
    constexpr std::size_t block = 131072; // samples, 256 KiB
    file_ptr out(std::fopen(path, "w"));
    malloc_ptr<unsigned char> raster(static_cast<unsigned char *>(std::malloc(2 * block)));
    // The allocation is checked first: when both fail, only it is reported.
    if (!raster) {
        astrokit::msg_perror("malloc()");
        return -1;
    }
    if (!out) {
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("dump_pgm16(): unable to open %s\n", path);
        return -1;
    }
    std::fprintf(out.get(), "P5 %7d %6d 65535\n", columns, rows);

    // Most significant byte first, whatever the host's byte order.
    unsigned char *p = raster.get();
    bool written = true;
    for (std::size_t i = 0; i < n && written; i += block) {
        const std::size_t k = n - i < block ? n - i : block;
        for (std::size_t j = 0; j < k; ++j) {
            p[2 * j] = static_cast<unsigned char>(samples[i + j] >> 8);
            p[2 * j + 1] = static_cast<unsigned char>(samples[i + j] & 0xff);
        }
        written = std::fwrite(p, 2, k, out.get()) == k;
    }
    return astrokit::finish_written_file(std::move(out), written, "fwrite()", "dump_pgm16", path);
}

int read_pnm_grey16(const char *path, uint16_t **buffer, int *width, int *height) {
    if (!path || !*path || !buffer) return 1;

    file_ptr in(std::fopen(path, "r"));
    if (!in) {
        astrokit::msg_perror("fopen()");
        return 1;
    }
    std::FILE *f = in.get();

    // Magic: P5 (grey) or P6 (colour), with nothing before it.
    if (std::fgetc(f) != 'P') {
        astrokit::msg_printf("invalid PNM file header (doesn't start with 'P').\n");
        return 1;
    }
    const int format = std::fgetc(f);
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

    malloc_ptr<uint16_t> result(
        static_cast<uint16_t *>(std::malloc(static_cast<std::size_t>(result_bytes))));
    if (!result) {
        astrokit::msg_perror("malloc()");
        return 1;
    }
    uint16_t *out = result.get();

    if (!colour && !wide) {
        // 8-bit grey: the bytes go into the upper half of the result buffer and
        // are widened from the front, one block at a time through a small copy,
        // so that no sample is overwritten before it has been read.
        astrokit::msg_printf("reading 8bpp grey image of %d bytes\n", raster_bytes);
        unsigned char *bytes = reinterpret_cast<unsigned char *>(out) + n;
        if (std::fread(bytes, 1, n, f) < n) {
            astrokit::msg_printf("premature end of file\n");
            return 1;
        }
        constexpr std::size_t block = 4096;
        unsigned char copy[block];
        for (std::size_t i = 0; i < n; i += block) {
            const std::size_t k = n - i < block ? n - i : block;
            std::memcpy(copy, bytes + i, k);
            for (std::size_t j = 0; j < k; ++j)
                out[i + j] = copy[j];
        }
    } else if (!colour) {
        // 16-bit grey: straight into the result buffer, then into host order.
        astrokit::msg_printf("reading 16bpp grey image of %d bytes\n", raster_bytes);
        if (std::fread(out, 2, n, f) < n) {
            astrokit::msg_printf("premature end of file\n");
            return 1;
        }
        be16_to_host(out, n);
    } else {
        // Colour: the whole raster into a temporary buffer, then the green samples.
        malloc_ptr<unsigned char> temp(
            static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(raster_bytes))));
        if (!temp) {
            astrokit::msg_perror("malloc()");
            return 1;
        }
        const unsigned char *t = temp.get();
        if (!wide) {
            astrokit::msg_printf("reading green channel of 8bpp RGB image of %d bytes\n",
                                 raster_bytes);
        } else {
            astrokit::msg_printf("reading green channel from 16bpp RGB image of %d bytes\n",
                                 raster_bytes);
        }
        if (std::fread(temp.get(), static_cast<std::size_t>(pixel_bytes), n, f) < n) {
            astrokit::msg_printf("premature end of file\n");
            return 1;
        }
        if (!wide) {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = t[3 * i + 1];
        } else {
            for (std::size_t i = 0; i < n; ++i)
                out[i] = read_be16(t + 6 * i + 2);
        }
    }

    // Success: the caller owns the buffer and releases it with free().
    *buffer = result.release();
    *width = w;
    *height = h;
    return 0;
}
