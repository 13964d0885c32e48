#pragma once
// The default range of the plain int type.
//
// An int written without bounds is given the range defaultIntMin..defaultIntMax, so that
// every int variable has values to be stored in. That range says what the variable may hold;
// it is not a bound the model chose. Wherever a type must enumerate its values (an array
// size, a select or loop variable, a free process parameter) the plain int stands for every
// integer and counts as unbounded, and isBoundedRange tells it apart from a range written in
// the text. A range written with exactly the default bounds is the plain int, as its printed
// form is too.

#include <cstdint>

#include "tirna/language/expression.h"
#include "tirna/language/type.h"

namespace TIRNA {

inline constexpr int32_t defaultIntMin = -32768;
inline constexpr int32_t defaultIntMax = 32767;

/// True when `type`, through its prefixes, references and names, is an integer range whose
/// bounds are the constants defaultIntMin and defaultIntMax. Empty types answer false.
inline bool hasDefaultIntRange(const type_t& type)
{
    if (type.empty() || !type.is(RANGE) || !type.is(INT))
        return false;
    const auto [lower, upper] = type.getRange();
    const auto isConstant = [](const expression_t& bound, int32_t value) {
        return !bound.empty() && bound.getKind() == CONSTANT && bound.getValue() == value;
    };
    return isConstant(lower, defaultIntMin) && isConstant(upper, defaultIntMax);
}

/// True when `type` is a range (of integers or a scalar set) other than the plain int's
/// default range: a type whose values can be enumerated.
inline bool isBoundedRange(const type_t& type)
{
    return !type.empty() && type.is(RANGE) && !hasDefaultIntRange(type);
}

}  // namespace TIRNA
