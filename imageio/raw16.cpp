#include "imageio/raw16.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.hpp"
#include "message.hpp"

namespace {

// Reads count bytes into dest, continuing where the kernel returns less than
// asked: a read interrupted by a signal, or one beyond the kernel's limit per
// call (just under 2 GiB on Linux). A whole file normally arrives in one call.
// False on an error or when the file ends early; errno is 0 in the latter case.
bool read_fully(int fd, unsigned char *dest, std::size_t count) {
    while (count > 0) {
        errno = 0;
        ssize_t got = ::read(fd, dest, count);
        if (got < 0 && errno == EINTR && astrokit::retry_interrupted()) continue;
        if (got <= 0) return false;
        dest += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

int read_raw16(const char *path, uint16_t **buffer, int expected_size, int width, int offset) {
    // Arguments that name nothing to read.
    if (path == nullptr || path[0] == '\0' || buffer == nullptr) return 0;

    // Open the file and take its size.
    astrokit::unique_fd fd(astrokit::open_read(path));
    if (!fd) {
        astrokit::msg_perror("open()");
        return 0;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        astrokit::msg_perror("fstat()");
        return 0;
    }
    const std::int64_t file_size = st.st_size;

    // Size checks, in order: the caller's expectation, what the result can
    // report, the offset, the row width, whole samples.
    if (expected_size != 0 && file_size != expected_size) {
        astrokit::msg_puts("read_raw16(): filesize not as requested.\n");
        return 0;
    }
    if (file_size > INT_MAX) {
        astrokit::msg_puts("read_raw16(): file too large.\n");
        return 0;
    }
    // A negative offset or one past the end would make the data length
    // larger than the file or negative, and the read overrun the buffer.
    if (offset < 0 || offset > file_size) {
        astrokit::msg_puts("read_raw16(): offset outside the file.\n");
        return 0;
    }
    const std::int64_t length = file_size - offset;
    if (width != 0 && length % (2 * static_cast<std::int64_t>(width)) != 0) {
        astrokit::msg_puts("read_raw16(): filesize not a multiple of width*2 bytes.\n");
        return 0;
    }
    if (length % 2 != 0) {
        astrokit::msg_puts("read_raw16(): filesize not a multiple of 2 bytes\n");
        return 0;
    }
    const auto count = static_cast<std::size_t>(length);

    // Allocate or resize the caller's buffer unless it is reused as it is.
    // An empty data length allocates nothing: realloc(p, 0) may free p.
    if ((*buffer == nullptr || expected_size == 0) && count > 0) {
        void *grown = std::realloc(*buffer, count);
        if (grown == nullptr) {
            astrokit::msg_perror("realloc()");
            return 0;
        }
        *buffer = static_cast<uint16_t *>(grown);
    }

    // Skip the header: the position is at the start of the file.
    if (offset != 0 && ::lseek(fd.get(), offset, SEEK_CUR) != offset) {
        astrokit::msg_perror("lseek()");
        return 0;
    }

    // Read the data as it stands in the file.
    if (count > 0 && !read_fully(fd.get(), reinterpret_cast<unsigned char *>(*buffer), count)) {
        astrokit::msg_perror("read()");
        return 0;
    }
    return static_cast<int>(file_size);
}
