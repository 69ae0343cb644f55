// fits_cards.hpp: the FITS readers, telling also which unit's header gives a
// size or scaling card that the reader takes at a number the card does not
// hold. The C readers take such a card as the header reader leaves it (an
// axis of 0 for a card whose value the reader cannot see, 1 for a missing
// card, the leading digits of "1.5E1"; the default for a BZERO that is no
// number); a host that hands out arrays of the unit's shape and values (the
// Python module) must refuse the unit instead, as other FITS readers do,
// rather than give back an empty array, one of the wrong shape or values off
// by the scaling. Never installed, never included from a public header.
#ifndef ASTROKIT_INTERNAL_FITS_CARDS_HPP
#define ASTROKIT_INTERNAL_FITS_CARDS_HPP

#include "imageio/fits.h"

namespace astrokit {

// The first such card of the first unit that has one:
//   - NAXIS, or with NAXIS from 1 to 3 one of NAXIS1 .. NAXISn, whose last
//     card gives no whole count (white space, an optional '+', digits and
//     nothing else, in a value card): lacks "count";
//   - BZERO or BSCALE whose last card is a value card whose value is not
//     wholly a real number (E or D exponent): lacks "number".
// unit is the unit's index among the file's units (0 for the first), -1
// when every unit looked at gave its cards.
struct refused_card {
    int unit = -1;
    const char *keyword = "";
    const char *lacks = "";
};

// read_fits_image_ex, and the first unit's refused card. A header that the
// end of the file cuts before its END card fails too, as a short file
// ("premature end of file"): its sizes may have been cut anywhere.
int read_fits_image_cards(fits_image *image, fits_scaling *scaling, const char *path,
                          refused_card *refused);

// read_image_set_ex, and the first unit named as a member (Intensity,
// Weight, Coverage) with a refused card; units of other names are not looked
// at.
int read_image_set_cards(fits_image_set *set, fits_scaling *scaling, const char *path,
                         refused_card *refused);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_FITS_CARDS_HPP
