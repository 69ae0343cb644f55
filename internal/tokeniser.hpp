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

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_TOKENISER_HPP
