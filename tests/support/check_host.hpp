// check_host.hpp: a test binary as the host of the checked I/O calls.
//
// A test executable that compiles check_host.cpp in (instead of linking the
// checkio library) supplies check_open, check_read, check_write and
// check_malloc itself. They do what the default ones do, count what they are
// asked, and can be told to cut reads short, fail one read, or fail or
// shorten writes. reset() puts every setting back between cases.
#ifndef ASTROKIT_TESTS_SUPPORT_CHECK_HOST_HPP
#define ASTROKIT_TESTS_SUPPORT_CHECK_HOST_HPP

#include <cstddef>
#include <set>

namespace support {

struct check_host {
    // Settings.
    std::size_t read_chunk = 0;  // > 0: no read returns more bytes than this
    int fault_read_call = 0;     // 1-based read call that misbehaves; 0: none
    int fault_read_result = -1;  // that call: -1 fails (EIO), 0 ends the file, > 0 bytes at most
    bool fail_writes = false;    // every write fails with ENOSPC
    std::size_t short_write = 0; // > 0: a write stores at most that many bytes

    // Counts.
    int read_calls = 0;   // check_read calls since the last reset
    std::set<int> opened; // descriptors handed out by check_open
};

// The host's settings and counts, shared by the four calls.
extern check_host host;

inline void reset_host() {
    host = check_host{};
}

} // namespace support

#endif // ASTROKIT_TESTS_SUPPORT_CHECK_HOST_HPP
