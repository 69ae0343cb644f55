// output.hpp: the steps that every file writer of the library shares.
// Never installed, never included from a public header.
//
// Every file writer (dump_eps8, dump_eps8_16, dump_eps12, dump_pgm8,
// dump_pgm16, dump_fits_image_s, dump_fits_image_c, dump_fits_image_u,
// dump_fits_typed) goes through the same five steps, in this order, and
// reports each failure once, where it happens, through the message calls of
// message.hpp (stderr, or the thread's message handler):
//
//   1. validate  the sizes (valid_size): a negative width or height is
//                refused before the samples are touched or a file is named;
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

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "byteorder.hpp"
#include "handles.hpp"
#include "message.hpp"

namespace astrokit {

// Step 1. True when columns x rows is an image size a writer accepts (both
// non-negative); otherwise prints "<who>(): invalid image size W x H".
inline bool valid_size(const char *who, int columns, int rows) {
    if (columns >= 0 && rows >= 0) return true;
    astrokit::msg_printf("%s(): invalid image size %d x %d\n", who, columns, rows);
    return false;
}

// Step 3. Creates or truncates the file, with close-on-exec ("e", glibc) so
// that a program that a host starts from another thread does not inherit it.
// On failure prints perror "fopen()" and "<who>(): unable to open <path>".
inline file_ptr open_output(const char *who, const char *path) {
    file_ptr out(std::fopen(path, "we"));
    if (!out) {
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("%s(): unable to open %s\n", who, path);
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

// Step 4 for 16-bit samples: n samples, most significant byte first whatever
// the host's order, composed in the caller's scratch block of `room` samples
// and written a block at a time. False when a write comes up short.
inline bool write_be16(std::FILE *out, const std::uint16_t *samples, std::size_t n,
                       std::uint16_t *scratch, std::size_t room) {
    for (std::size_t i = 0; i < n; i += room) {
        const std::size_t k = n - i < room ? n - i : room;
        astrokit::big_endian_block(samples + i, scratch, k);
        if (std::fwrite(scratch, 2, k, out) != k) return false;
    }
    return true;
}

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_OUTPUT_HPP
