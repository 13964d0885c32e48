#ifndef VASKEL_VERIFIER_CHECKER_INITIAL_STATE_FAULTS_H
#define VASKEL_VERIFIER_CHECKER_INITIAL_STATE_FAULTS_H

// What the initial state of a freshly compiled System tells about the model, found the same
// way by both programs when a model is loaded: the server answers the load with it, the
// command-line driver places it in the model file before any query runs.

#include "tirna/language/kinds.h"

#include <optional>
#include <string>

class System;

// A fault the initial state shows, at its place in the model: an error the model cannot be
// used with, or a warning it can.
struct InitialStateFault
{
    bool isError = true;
    TIRNA::position_t position;
    std::string message;
    std::string context;
};

// Makes the initial symbolic state of `system` and gives back what stopped it:
// - an invariant the initial valuation violates (the initial state is empty): the error
//   "$The_initial_state_is_undefined" at the invariant;
// - an invariant that zones cannot evaluate: the warning
//   "$The_initial_state_with_invalid_invariant";
// - another fault of the model met on the way (a value out of range): that error.
// None for a state that is made, and for an invariant on a hybrid clock, which only the
// simulations (over concrete values) read.
std::optional<InitialStateFault> findInitialStateFault(System& system);

#endif
