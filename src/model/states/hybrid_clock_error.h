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
#include <utility>

class HybridClockConstraintError : public SymbolicEvaluationError
{
public:
    // Raised where the clock is met, which knows no place in the model: `placedOn` gives it the
    // span and text of the guard or invariant being evaluated.
    explicit HybridClockConstraintError(std::string clockName, TIRNA::position_t position = {},
                                        std::string context = {})
        : SymbolicEvaluationError("Symbolic verification excludes guards and invariants on the hybrid clock " +
                                      clockName,
                                  position, std::move(context), -1),
          clock(std::move(clockName))
    {}

    // The same refusal at `position` with `context`, unless it has a place already (the
    // innermost constraint that knows its place is the most precise one).
    HybridClockConstraintError placedOn(const TIRNA::position_t& position, std::string context) const
    {
        if (getPosition() != TIRNA::position_t{})
            return *this;
        return HybridClockConstraintError(clock, position, std::move(context));
    }

private:
    std::string clock;
};

#endif
