// fits_axes.hpp: the FITS readers, telling also which unit's header gives one
// of its axes no count. The C readers take such an axis as the header reader
// leaves it (0 for a card whose value the reader cannot see, 1 for a missing
// card); a host that hands out arrays of the unit's shape (the Python module)
// must refuse the unit instead, as other FITS readers do, rather than give
// back an empty array or one of the wrong shape. Never installed, never
// included from a public header.
#ifndef ASTROKIT_INTERNAL_FITS_AXES_HPP
#define ASTROKIT_INTERNAL_FITS_AXES_HPP

#include "imageio/fits.h"

namespace astrokit {

// The first unit read whose header has NAXIS between 1 and 3 and no count
// (white space, an optional '+', digits) in a value card for one of
// NAXIS1 .. NAXISn: its index among the file's units (0 for the first) and
// the axis (1 to 3). unit is -1 when every unit looked at gave its axes.
struct missing_axis {
    int unit = -1;
    int axis = 0;
};

// read_fits_image_ex, and the first unit's missing axis.
int read_fits_image_axes(fits_image *image, fits_scaling *scaling, const char *path,
                         missing_axis *missing);

// read_image_set_ex, and the first unit named as a member (Intensity, Weight,
// Coverage) with a missing axis; units of other names are not looked at.
int read_image_set_axes(fits_image_set *set, fits_scaling *scaling, const char *path,
                        missing_axis *missing);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_FITS_AXES_HPP
