// tokenise_from_chars.hpp: the tokeniser with every number valued by
// std::from_chars. Never installed, never included from a public header.
//
// tokenise values most numbers in its one scan over the line; this variant
// gives each number to std::from_chars instead and is otherwise the same
// code. The benchmark measures the scan's values against it, and the tests
// check that both give the same tokens, bit for bit.
#ifndef ASTROKIT_INTERNAL_TOKENISE_FROM_CHARS_HPP
#define ASTROKIT_INTERNAL_TOKENISE_FROM_CHARS_HPP

#include "coords/parse.h"

namespace astrokit {

// As tokenise(line, tokens, capacity), numbers valued by std::from_chars.
int tokenise_from_chars(const char *line, token *tokens, int capacity);

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_TOKENISE_FROM_CHARS_HPP
