#ifndef VASKEL_MODEL_STATES_HYBRID_CLOCK_ERROR_H
#define VASKEL_MODEL_STATES_HYBRID_CLOCK_ERROR_H

// HybridClockConstraintError: a symbolic state was asked to constrain, test or copy a clock
// its zones do not hold (a hybrid clock, whose value follows a rate no zone can describe).
// Symbolic states raise it instead of touching the zones, so that a guard or invariant on a
// hybrid clock never reaches a zone operation; the message names the clock. Callers that can
// do without the constraint (the check of the initial state when a model loads, which the
// simulations repeat over concrete values) catch it; every other symbolic use reports it.

#include "model/expressions/evaluation_error.h"

#include <string>

class HybridClockConstraintError : public SymbolicEvaluationError
{
public:
    explicit HybridClockConstraintError(const std::string& clockName)
        : SymbolicEvaluationError("Symbolic verification excludes guards and invariants on the hybrid clock " +
                                      clockName,
                                  TIRNA::position_t{}, std::string{}, -1)
    {}
};

#endif
