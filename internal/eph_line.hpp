// eph_line.hpp: the two ways eph_parse_line reads a line, each on its own,
// for the tests and the benchmark that compare them. Never installed, never
// included from a public header.
#ifndef ASTROKIT_INTERNAL_EPH_LINE_HPP
#define ASTROKIT_INTERNAL_EPH_LINE_HPP

#include "ephemeris/eph.h"

namespace astrokit {

// eph_read_common: a line in the common observer-table shape (see
// read_calendar_position in tokeniser.hpp), read from its characters.
//   Returned: *pt  cleared, then the point, as eph_parse_tokens gives it
//   Result:   true when the line has that shape; false for any other line,
//             with *pt undefined. Counts no error, prints nothing.
bool eph_read_common(const char *line, eph_point *pt);

// eph_parse_tokens: eph_parse_line by the token readers alone, for every
// line shape: the same result, point and error count.
int eph_parse_tokens(const char *line, eph_point *pt);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_EPH_LINE_HPP
