// tokeniser.hpp: two more ways into the tokeniser of coords/parse.cpp.
// Never installed, never included from a public header.
#ifndef ASTROKIT_INTERNAL_TOKENISER_HPP
#define ASTROKIT_INTERNAL_TOKENISER_HPP

#include "coords/parse.h"

namespace astrokit {

// tokenise_some: the next tokens of a line, for a reader that splits a line
// only as far as it looks at it.
//   Given:    *pos    where the previous call stopped (the line's start at
//                     first), inside a NUL-terminated line
//             count   at most this many tokens are stored
//   Returned: tokens  the tokens found, no end marker
//             *pos    where the next call goes on
//   Result:   the number of tokens stored; fewer than count means that the
//             line has ended.
// The tokens, joined flags included, are those that one tokenise call over
// the whole line stores at the same places, except the rule for the last
// token of a cut line: tokenise sets its joined to 0, which the caller does
// when it stops.
int tokenise_some(const char **pos, token *tokens, int count);

// tokenise_from_chars: as tokenise(line, tokens, capacity), with every
// number valued by std::from_chars. tokenise values most numbers in its one
// scan over the line; this variant is otherwise the same code. The benchmark
// measures the scan's values against it, and the tests check that both give
// the same tokens, bit for bit.
int tokenise_from_chars(const char *line, token *tokens, int capacity);

// read_calendar_position: the date and position at the start of a line in
// the shape of nearly every observer-table line, "yyyy-Mon-dd hh:mm[:ss]
// [words] hh mm ss[.s] [words] +dd mm ss[.s] ...", read straight from the
// characters.
//   Given:    *pos        the line's start, NUL-terminated
//             max_tokens  tokens of the line that may be looked at
//   Returned: *mjd, *where  as tok_get_date, tok_get_ra and tok_get_dec
//                       give them for the line's tokens, bit for bit
//             *pos        the first token after the declination, or the
//                       line's NUL
//   Result:   the line's tokens up to and including the declination; 0 (and
//             nothing returned) for a line of any other shape, or when the
//             declination's tokens would lie beyond the first max_tokens.
// The date and right ascension are the first fields that the token readers
// find: the date at the first token, the right ascension at the first
// unsigned number after it, the declination at the first number after that
// which is no unsigned integer. Prints nothing, keeps no state.
int read_calendar_position(const char **pos, int max_tokens, double *mjd, radec *where);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_TOKENISER_HPP
