// units.hpp: angle and time units, one home for each conversion factor.
// Never installed, never included from a public header.
//
// Inside the system angles are radians; text and output use hours, degrees,
// seconds of time and arcseconds. Each factor is written as the division that
// defines it, so that the compiler rounds it once; the comment gives the value
// that the programs and the ephemeris summary are pinned to, and the checks at
// the end keep those values bit for bit.
#ifndef ASTROKIT_INTERNAL_UNITS_HPP
#define ASTROKIT_INTERNAL_UNITS_HPP

#include <numbers>

namespace astrokit::units {

// Pi and a full circle, radians.
inline constexpr double pi = std::numbers::pi;
inline constexpr double two_pi = 2 * pi;

// Radians to hours (of right ascension): 3.819718634205488.
inline constexpr double hours_per_rad = 12.0 / pi;

// Radians to degrees: 57.29577951308232.
inline constexpr double deg_per_rad = 180.0 / pi;

// Degrees to radians: 0.017453292519943295.
inline constexpr double rad_per_deg = pi / 180.0;

// Seconds of time to radians (43200 s in 12 hours): 7.27220521664304e-05.
inline constexpr double rad_per_time_sec = pi / 43200.0;

// Arcseconds to radians (648000 arcseconds in 180 degrees): 4.84813681109536e-06.
inline constexpr double rad_per_arcsec = pi / 648000.0;

// Radians to arcseconds: 206264.80624709636.
inline constexpr double arcsec_per_rad = 648000.0 / pi;

// Radians to arcminutes: 3437.7467707849396.
inline constexpr double arcmin_per_rad = 10800.0 / pi;

// The values that output formats and stored results depend on.
static_assert(hours_per_rad == 3.819718634205488);
static_assert(deg_per_rad == 57.29577951308232);
static_assert(rad_per_arcsec == 4.84813681109536e-6);
static_assert(arcsec_per_rad == 206264.80624709636);

} // namespace astrokit::units

#endif // ASTROKIT_INTERNAL_UNITS_HPP
