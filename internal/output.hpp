// output.hpp: the steps that every file writer of the library shares.
// Never installed, never included from a public header.
//
// Every file writer (dump_eps8, dump_eps8_16, dump_eps12, dump_pgm8,
// dump_pgm16, dump_fits_image_s, dump_fits_image_c, dump_fits_image_u,
// dump_fits_typed) goes through the same five steps, in this order, and
// reports each failure once, where it happens, through the message calls of
// message.hpp (stderr, or the thread's message handler):
//
//   1. validate  the sizes (valid_size): a negative width or height, or an
//                image whose bytes a size_t cannot count, is refused before
//                the samples are touched or a file is named;
//   2. allocate  its scratch block, if it needs one, before any file exists,
//                so that a failed allocation leaves no file behind;
//   3. open      the file (open_output): created or truncated, close-on-exec;
//   4. write     header and samples; a failed write is reported where it
//                happens, with the routine's own line, and nothing more is
//                written;
//   5. finish    (finish_output, close_output): flush and close the file and
//                report what failed there. Result 0, or -1 after any failure;
//                the stream is closed on every path.
//
// The stream writers (fwrite_eps*) take steps 1 and 4 only: the caller owns
// the stream. The readers follow the same order on the way in: validate
// their arguments, open, read and check the header, check that the file
// still holds what the header claims (regular files), allocate, read.
#ifndef ASTROKIT_INTERNAL_OUTPUT_HPP
#define ASTROKIT_INTERNAL_OUTPUT_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "byteorder.hpp"
#include "handles.hpp"
#include "message.hpp"
#include "sizes.hpp"

namespace astrokit {

// Step 1. True when columns x rows is an image size a writer accepts: both
// non-negative, and columns x rows x sample_bytes bytes and a block of
// padding (FITS pads its data to 2880 bytes) countable in a size_t. Where
// size_t has 32 bits two ints can name an image beyond it, whose byte count
// would wrap to a small number: no caller's buffer is that large, so such a
// size is refused. Otherwise prints "<who>(): invalid image size W x H".
inline bool valid_size(const char *who, int columns, int rows, int sample_bytes = 1) {
    constexpr std::size_t padding = 2880;
    std::size_t bytes = 0;
    if (astrokit::mul_fits_size(columns, rows, sample_bytes, &bytes) && bytes <= SIZE_MAX - padding)
        return true;
    astrokit::msg_printf("%s(): invalid image size %d x %d\n", who, columns, rows);
    return false;
}

// Step 3. Creates or truncates the file, with close-on-exec ("e", glibc) so
// that a program that a host starts from another thread does not inherit it.
// On failure prints perror "fopen()" and "<who>(): unable to open <path>".
// A writer that composes its output in pieces of its own (write_pieces, the
// EPS line block) asks for an unbuffered stream: each piece then goes to the
// file in one write() call at the offset the writer chose, rather than a
// buffer's worth first and the rest after it.
inline file_ptr open_output(const char *who, const char *path, bool unbuffered = false) {
    file_ptr out(path ? std::fopen(path, "we") : nullptr);
    if (!out) {
        if (!path) errno = EINVAL; // no name: as a file that cannot be opened
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("%s(): unable to open %s\n", who, astrokit::shown_path(path));
    } else if (unbuffered) {
        std::setvbuf(out.get(), nullptr, _IONBF, 0);
    }
    return out;
}

// Step 5, closing only: a failed close (the last buffered bytes not written)
// prints perror "fclose()" and "<who>(): <failure> <path>". Result 0 or -1.
inline int close_output(file_ptr out, const char *who, const char *path, const char *failure) {
    if (std::fclose(out.release()) != 0) {
        astrokit::msg_perror("fclose()");
        astrokit::msg_printf("%s(): %s %s\n", who, failure, path);
        return -1;
    }
    return 0;
}

// Step 5 for writers that report write errors here rather than at each call:
// a failed write (`written` false, or the stream's error flag) or flush prints
// perror(write_call) and "<who>(): unable to write <path>"; then the close.
inline int finish_output(file_ptr out, bool written, const char *write_call, const char *who,
                         const char *path) {
    if (!written || std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        astrokit::msg_perror(write_call);
        astrokit::msg_printf("%s(): unable to write %s\n", who, path);
        return -1;
    }
    return close_output(std::move(out), who, path, "unable to write");
}

// Bytes of the pieces in which the converting writers hand their output to
// the file. File systems with large folios (ext4 and xfs on recent kernels)
// cache a file in pieces as large as the write that made them, when the write
// starts at a multiple of that size. On ext4, 32 MiB written from a cached
// block in such pieces of 256 KiB took 0.85 of the time of one fwrite of the
// whole, in 256 KiB pieces at other offsets 0.90-0.95, in 64 KiB pieces at
// other offsets (through a buffered stream) 1.12-1.23; larger pieces gained
// nothing more. The block still stays in a core's cache, which the converted
// values pass through.
constexpr std::size_t piece_bytes = 262144;

// Step 4 for writers that convert their values: a header of header_bytes,
// then n values of `width` bytes each, stored by store(first, count, to) (the
// values first to first + count - 1, at `to`, aligned for the width), then
// zero bytes up to data_bytes of data in all. They are composed in the
// caller's block of piece + width bytes and handed to the stream so that each
// write after the first starts where the previous ended, at a multiple of
// `piece` bytes from the header's start (when the header's length is a
// multiple of the width, as all headers are but those of PGM files beyond
// 9,999,999 columns or 999,999 rows). The header must leave room for a value
// in the first piece. False when a write comes up short; nothing more is
// written then.
template <class Store>
bool write_pieces(std::FILE *out, unsigned char *block, std::size_t piece, const void *header,
                  std::size_t header_bytes, std::size_t n, std::size_t width,
                  std::size_t data_bytes, Store store) {
    // The header goes where the values after it land aligned for their width.
    unsigned char *start = block + (width - header_bytes % width) % width;
    std::memcpy(start, header, header_bytes);
    std::size_t used = header_bytes, done = 0, data_done = 0;
    do {
        const std::size_t k = n - done < (piece - used) / width ? n - done : (piece - used) / width;
        if (k > 0) store(done, k, start + used);
        used += k * width;
        done += k;
        data_done += k * width;
        if (done == n) {
            const std::size_t z =
                data_bytes - data_done < piece - used ? data_bytes - data_done : piece - used;
            std::memset(start + used, 0, z);
            used += z;
            data_done += z;
        }
        if (std::fwrite(start, 1, used, out) != used) return false;
        start = block;
        used = 0;
    } while (data_done < data_bytes);
    return true;
}

// The store of write_pieces for 16-bit samples: most significant byte first,
// whatever the host's order.
inline auto be16_store(const std::uint16_t *samples) {
    return [samples](std::size_t first, std::size_t k, unsigned char *to) {
        astrokit::big_endian_block(samples + first, reinterpret_cast<std::uint16_t *>(to), k);
    };
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_OUTPUT_HPP
