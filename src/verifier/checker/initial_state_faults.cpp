#include "verifier/checker/initial_state_faults.h"

#include "model/expressions/evaluation_error.h"
#include "model/states/hybrid_clock_error.h"
#include "model/system/system.h"
#include "verifier/checker/run_time_services.h"

std::optional<InitialStateFault> findInitialStateFault(System& system)
{
    try {
        System::releaseSymbolicState(checker_services::makeInitialSymbolicState(system));
    } catch (const HybridClockConstraintError&) {
        // An invariant on a hybrid clock says nothing about the zones: the simulations,
        // which alone may use such a model, check it over concrete values.
    } catch (const InitialStateUndefinedException& error) {
        return InitialStateFault{true, error.getPosition(), "$The_initial_state_is_undefined", error.getContextText()};
    } catch (const SymbolicEvaluationError& error) {
        return InitialStateFault{false, error.getPosition(), "$The_initial_state_with_invalid_invariant",
                                 error.getContextText()};
    } catch (const CannotEvaluateExpression& error) {
        return InitialStateFault{true, error.getPosition(), error.what(), error.getContextText()};
    }
    return std::nullopt;
}
