#ifndef VASKEL_MODEL_SELECT_SUBSTITUTION_H
#define VASKEL_MODEL_SELECT_SUBSTITUTION_H

// A value in place of a name in a model document's expression: how a select value (or a bound
// variable's value) enters the copy of an expression made for it. The compiler compiles the
// copies; an edge prints its texts through the same substitution, so both see the same tree.

#include "tirna/language/expression.h"

#include <cstdint>

// `expression` with a constant `value`, at the identifier's position, in place of every
// identifier that names `symbol`. Only the nodes above an occurrence are copied; subtrees
// without one, and an expression without one, are the original's own (expressions are not
// changed in place once built).
TIRNA::expression_t substituteConstant(const TIRNA::expression_t& expression, const TIRNA::symbol_t& symbol,
                                       std::int32_t value);

#endif
