// checkio.cpp: a default implementation of the four checked I/O calls, for
// hosts of the imageio library that have none of their own.
//
// Reads and writes are repeated until the whole count is done (or, for a
// read, the file ends), and calls interrupted by a signal are retried (unless
// the thread's interrupt check ends the wait, message.hpp). A
// failure is reported with perror and returned; only an allocation failure
// ends the process, since check_malloc must never return null.
#include "imageio/checkio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "message.hpp"

int check_open(const char *path, int flags, int mode) {
    int fd = -1;
    if (path == nullptr) {
        errno = EINVAL; // no name: as a file that cannot be opened
    } else {
        do {
            // Close-on-exec whatever the caller asks: a program that the host
            // starts from another thread is not to inherit the file.
            fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
        } while (fd < 0 && errno == EINTR && astrokit::retry_interrupted());
    }
    if (fd < 0) {
        astrokit::msg_perror("open()");
        astrokit::msg_printf("check_open(): unable to open %s\n", astrokit::shown_path(path));
    }
    return fd;
}

int check_read(int fd, void *buffer, size_t count) {
    // The count read must fit the int result.
    if (count > INT_MAX) {
        errno = EOVERFLOW;
        astrokit::msg_perror("read()");
        return -1;
    }
    auto *p = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, p + done, count - done);
        if (got < 0 && errno == EINTR && astrokit::retry_interrupted()) continue;
        if (got < 0) {
            astrokit::msg_perror("read()");
            return -1;
        }
        if (got == 0) break; // end of file
        done += static_cast<size_t>(got);
    }
    return static_cast<int>(done);
}

int check_write(int fd, const void *buffer, size_t count) {
    if (count > INT_MAX) {
        errno = EOVERFLOW;
        astrokit::msg_perror("write()");
        return -1;
    }
    const auto *p = static_cast<const char *>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, p + done, count - done);
        if (put < 0 && errno == EINTR && astrokit::retry_interrupted()) continue;
        if (put < 0) {
            astrokit::msg_perror("write()");
            return -1;
        }
        if (put == 0) break; // nothing taken: report the short count
        done += static_cast<size_t>(put);
    }
    return static_cast<int>(done);
}

void *check_malloc(size_t size) {
    // malloc(0) may return null; one byte is asked for instead.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        astrokit::msg_perror("malloc()");
        astrokit::msg_printf("check_malloc(): out of memory for %zu bytes\n", size);
        std::exit(EXIT_FAILURE);
    }
    return p;
}
