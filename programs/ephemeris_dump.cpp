// ephemeris_dump: print the positions of an ephemeris file that fall in the
// fixed date window MJD 45231 (1982-09-19) up to MJD 50776 (1997-11-24).
//
// Usage: ephemeris_dump ephemeris_file
// One line per point, "%10.7f % 10.6f": right ascension in hours and
// declination in degrees. Exit status 0 when the file was loaded, 1 on a
// usage error, a load failure or a failed write of the output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ephemeris/eph.h"
#include "units.hpp"

namespace {

constexpr double window_first_mjd = 45231.0; // 1982-09-19 0h
constexpr double window_last_mjd = 50776.0;  // 1997-11-24 0h, excluded
using astrokit::units::deg_per_rad;
using astrokit::units::hours_per_rad;

// Index of the point dated `mjd`, from the start date and time step alone,
// truncated toward zero. The dates carry their rounding (a few units in the
// last place of an MJD, about 1e-11 day), which the quotient magnifies by
// 1 / step: 30-minute steps from a whole day gave 11087.999998 for the point
// dated 45231, whose index is 11088. A quotient that close to a whole number
// is that number; where the rounding could reach half a step, nothing can be
// told and it is truncated as it stands. A quotient that is not finite (a
// time step of 0) gives INT32_MIN, so that nothing is printed; a finite
// quotient beyond the int32 range is clamped to it, which keeps the window
// that the dates say.
int32_t window_index(double mjd, const ephemeris &eph) {
    double q = (mjd - eph.start_mjd) / eph.step;
    if (!std::isfinite(q)) return INT32_MIN;
    const double dates = std::max(std::fabs(mjd), std::fabs(eph.start_mjd));
    const double rounding = 4 * std::numeric_limits<double>::epsilon() * dates *
                            (1 + std::fabs(q)) / std::fabs(eph.step);
    const double whole = std::nearbyint(q);
    q = rounding < 0.5 && std::fabs(q - whole) <= rounding ? whole : std::trunc(q);
    if (q <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (q >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(q);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        // "useage" is misspelt, but scripts match this line as it stands: kept.
        std::fprintf(stderr, "useage: %s ephemeris_file\n",
                     argc > 0 && argv[0] && argv[0][0] ? argv[0] : "ephemeris_dump");
        return 1;
    }

    ephemeris *eph = read_ephemeris(argv[1]);
    if (!eph) {
        std::fprintf(stderr, "read_ephemeris(\"%s\") failed\n", argv[1]);
        return 1;
    }

    // Print the points of the window that the file holds.
    const int32_t first = window_index(window_first_mjd, *eph);
    const int32_t last = window_index(window_last_mjd, *eph);
    const int32_t from = first > 0 ? first : 0;
    const int32_t to = last < eph->n_points ? last : eph->n_points;
    for (int32_t i = from; i < to; ++i)
        std::printf("%10.7f % 10.6f\n", eph->points[i].pos.ra * hours_per_rad,
                    eph->points[i].pos.dec * deg_per_rad);
    std::free(eph);

    // Output that did not arrive is no success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("printf()");
        return 1;
    }
    return 0;
}
