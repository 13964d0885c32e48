#ifndef VASKEL_MODEL_DOUBLE_CLOCK_BOUND_H
#define VASKEL_MODEL_DOUBLE_CLOCK_BOUND_H

// The refusal of a clock constraint whose bound is not an integer on a symbolic state: zones
// hold integer bounds only, so a guard such as x > 2.5 cannot be searched symbolically. The
// refusal is the model's error at the constraint, not a fault of the engine.

#include "tirna/language/kinds.h"

#include <cstdint>

class System;

// Throws the SymbolicEvaluationError that says so for x_i - x_j < bound (or <= when not
// strict), at `position` (no position when null).
[[noreturn]] void refuseDoubleClockBound(const System& system, std::uint32_t i, std::uint32_t j, bool strict,
                                         double bound, const TIRNA::position_t* position);

#endif
