// equatorial_parse: print one equatorial coordinate text as hours and degrees.
//
//   equatorial_parse "12 34 56.7 +05 30 00"   ->   "12.5824167    5.500000"
//
// Exactly one argument, the whole text (right ascension, then declination).
// On success one line "%10.7f % 10.6f\n" (RA in hours, Dec in degrees) and
// exit status 0. Otherwise exit status 1 and nothing on stdout: no usage
// text and no parse message; the declination reader alone may write its
// "s = %f" line to stderr.
#include <cstdio>

#include "coords/parse.h"
#include "units.hpp"

namespace {
using astrokit::units::deg_per_rad;
using astrokit::units::hours_per_rad;
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 1;

    radec pos;
    if (parse_equatorial(argv[1], &pos) != 0) return 1;

    // A line that could not be written is a failure too (a full disk, a
    // closed pipe): the status must not claim success.
    if (std::printf("%10.7f % 10.6f\n", pos.ra * hours_per_rad, pos.dec * deg_per_rad) < 0)
        return 1;
    if (std::fflush(stdout) != 0) return 1;
    return 0;
}
