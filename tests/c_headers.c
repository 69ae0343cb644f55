/* Every public header included at once, compiled as C11: the headers must
** stand in a C host, and radec must be defined only once. */
#include "coords/date.h"
#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "imageio/checkio.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/message.h"
#include "imageio/pnm.h"
#include "imageio/radec.h"
#include "imageio/raw16.h"
#include "imageio/secsa.h"

int main(void) {
    radec pos = {0.0, 0.0};
    token t[2];
    t[0].type = TOK_END;
    fits_image_set set;
    set.intensity.data = 0;
    eph_point pt;
    pt.flags = EPH_HAS_MAG | EPH_HAS_ERR;
    fits_scaling scaling = {16, 32768.0, 1.0, 0, 0};
    imageio_message_handler handler = {0, 0};
    handler = imageio_set_message_handler(handler);
    return (scaling.bitpix != 16) + (FITS_TYPE_UINT16 != 4) + (handler.fn != 0) +
           (int)(pos.ra + t[0].type + (set.intensity.data != 0) + (pt.flags != 3));
}
