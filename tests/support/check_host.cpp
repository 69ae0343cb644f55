/*
 * Supplies the checked I/O calls to a test binary from one shared check_host, whose settings steer
 * the calls and whose counts record them. check_open records each descriptor it returns,
 * check_read counts calls and can cap, end or fail one chosen call, and check_write can fail every
 * write or cap its size.
 */
#include "support/check_host.hpp"

#include "imageio/checkio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace support {
check_host host;
} // namespace support

using support::host;

int check_open(const char *path, int flags, int mode) {
    const int fd = ::open(path, flags, static_cast<mode_t>(mode));
    if (fd >= 0) host.opened.insert(fd);
    return fd;
}

// Reads until count bytes are in or the file ends, as the default call does,
// unless a setting says otherwise.
int check_read(int fd, void *buffer, size_t count) {
    // The count rises before the fault check, so fault_read_call 3 hits the third call even when
    // earlier calls failed.
    ++host.read_calls;
    if (host.read_chunk != 0) count = std::min(count, host.read_chunk);
    if (host.read_calls == host.fault_read_call) {
        if (host.fault_read_result < 0) {
            errno = EIO;
            return -1;
        }
        if (host.fault_read_result == 0) return 0;
        // A positive fault result only caps that call: with read_chunk 100 and a fault result of
        // 10, the call asks for at most 10 bytes.
        count = std::min(count, static_cast<size_t>(host.fault_read_result));
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int check_write(int fd, const void *buffer, size_t count) {
    if (host.fail_writes) {
        errno = ENOSPC;
        return -1;
    }
    // The cap applies to the whole call: asked for 500 bytes with short_write 64, it stores and
    // returns 64.
    if (host.short_write > 0) count = std::min(count, host.short_write);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

// Never null: a host's check_malloc ends the process rather than fail.
void *check_malloc(size_t size) {
    // Asking for one byte when size is zero keeps malloc from returning null and aborting.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) std::abort();
    return p;
}
