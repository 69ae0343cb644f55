// eph_open.hpp: read_ephemeris in its two steps, for a host that must not
// wait for the file's opening where it waits for the loader (the Python
// module opens a named pipe, which waits for its writer, before it takes the
// lock of the loader's process-wide state). Never installed, never included
// from a public header.
#ifndef ASTROKIT_INTERNAL_EPH_OPEN_HPP
#define ASTROKIT_INTERNAL_EPH_OPEN_HPP

#include "ephemeris/eph.h"

namespace astrokit {

// eph_open: open an ephemeris file for reading, close-on-exec, as
// read_ephemeris does (an open that a signal interrupts goes on unless the
// thread's interrupt check ends the wait).
//   Result: the descriptor, or -1 after perror "fopen()" and the line
//           "unable to open <path>" (a null path: errno EINVAL).
int eph_open(const char *path);

// eph_load: the rest of read_ephemeris on a descriptor from eph_open, which
// it closes on every path; path as for read_ephemeris (kept by reference).
ephemeris *eph_load(int fd, const char *path);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_EPH_OPEN_HPP
