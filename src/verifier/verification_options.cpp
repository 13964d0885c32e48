/*
 * Fills in the defaults that depend on the process, and compares or checks finished option records
 * for the session and the checkers.
 */
#include "verifier/verification_options.h"

#include "base/exceptions.h"

#include <cstdlib>
#include <ctime>

// The clock counts whole seconds, so records made within one second share a seed and later ones
// compare unequal. The variable's presence alone sets oldSyntax.
VerificationOptions::VerificationOptions()
    : seed(static_cast<int64_t>(std::time(nullptr))), oldSyntax(std::getenv("VASKEL_OLD_SYNTAX") != nullptr)
{
}

bool shapesStoredStates(const VerificationOptions& before, const VerificationOptions& after)
{
    // One differing field is enough. traceCriterion is left out, which makes shortest and fastest
    // traces equal here; a new option that shapes stored states must be added.
    return before.modest != after.modest || before.extrapolation != after.extrapolation ||
           before.reuseStateSpace != after.reuseStateSpace || before.hashtableSize != after.hashtableSize ||
           before.spaceOptimisation != after.spaceOptimisation || before.strategyStore != after.strategyStore ||
           before.stateRepresentation != after.stateRepresentation ||
           before.discreteStorage != after.discreteStorage || before.exploration != after.exploration ||
           before.traceKind != after.traceKind || before.randomTimeout != after.randomTimeout ||
           before.randomHeuristic != after.randomHeuristic || before.randomDepth != after.randomDepth;
}

void requireUsableSearchOrder(const VerificationOptions& options)
{
    const bool optimal = options.searchOrder == 3 || options.searchOrder == 4;
    if (optimal && options.traceCriterion == 0)
        throw SystemException(
            "%s", "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
}
