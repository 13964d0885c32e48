#ifndef VASKEL_VERIFIER_CHECKER_RUN_TIME_SERVICES_H
#define VASKEL_VERIFIER_CHECKER_RUN_TIME_SERVICES_H

// The operations of the run-time model and of the search stages that the model checker
// calls on a compiled System, in one place.
//
// Each forwards to the System's member of the same name when the run-time model offers it
// (detected at compile time), and otherwise reports that the operation is missing from this
// build (Bug) or, for the ones a search can do without, does nothing. The checker stays
// buildable and testable while the model and the stages are assembled step by step.

#include "base/exceptions.h"
#include "base/pulsed_passes.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <algorithm>
#include <memory>

class ComponentRegistry;
class Expression;

// A part of the engine that this build does not have yet (the model compiler, a search
// stage, a statistical checker). Raised instead of an answer, never for faults of a model
// or a query; the test driver reports it as "not checked".
class UnavailableInThisBuild : public Bug
{
public:
    explicit UnavailableInThisBuild(const char* what) noexcept : Bug("%s", what) {}
};

namespace checker_services {

// A new symbolic state of the initial locations and variables (from the System's pool).
template <typename S = System>
SymbolicState* makeInitialSymbolicState(S& system)
{
    if constexpr (requires { system.makeInitialSymbolicState(); })
        return system.makeInitialSymbolicState();
    else
        throw UnavailableInThisBuild("The initial symbolic state of a system is not available in this build");
}

// A new symbolic state (from the System's pool) in which a search, and the replay of its
// trace, start: the initial one, or, when the client gave a state to start from, that
// state's locations and variables with its zones.
template <typename S = System>
SymbolicState* makeStartState(S& system, const SymbolicState* given)
{
    SymbolicState* state = makeInitialSymbolicState(system);
    if (given != nullptr) {
        // The hidden meta variables that a preparation added after the client's state was
        // read (the depth of a shortest trace) keep their initial values.
        base::assignPulsed(state->locations, given->locations);
        base::assignPulsed(state->intValues, given->intValues);
        std::copy_n(given->metaValues.begin(), std::min(given->metaValues.size(), state->metaValues.size()),
                    state->metaValues.begin());
        state->setFed(given->getFed());
    }
    return state;
}

// Analyses the processes of a freshly compiled System and runs its constructors.
template <typename S = System>
void prepare(S& system)
{
    if constexpr (requires { system.prepare(); })
        system.prepare();
}

// Forgets what spawned processes added to the System.
template <typename S = System>
void clearDynamic(S& system)
{
    if constexpr (requires { system.clearDynamic(); })
        system.clearDynamic();
}

// The run-time deadlock predicate over the System for query formulas that use the keyword
// deadlock (it asks the registry for the successor stages).
std::shared_ptr<Expression> makeDeadlockPredicate(ComponentRegistry& registry, System& system);

}  // namespace checker_services

#endif
