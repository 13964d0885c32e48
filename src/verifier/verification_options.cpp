#include "verifier/verification_options.h"

#include <cstdlib>
#include <ctime>

VerificationOptions::VerificationOptions()
    : seed(static_cast<int64_t>(std::time(nullptr))), oldSyntax(std::getenv("VASKEL_OLD_SYNTAX") != nullptr)
{
}

bool requiresNewModelChecker(const VerificationOptions& before, const VerificationOptions& after)
{
    return before.modest != after.modest || before.extrapolation != after.extrapolation ||
           before.reuseStateSpace != after.reuseStateSpace || before.hashtableSize != after.hashtableSize ||
           before.spaceOptimisation != after.spaceOptimisation || before.strategyStore != after.strategyStore ||
           before.stateRepresentation != after.stateRepresentation ||
           before.discreteStorage != after.discreteStorage || before.exploration != after.exploration ||
           before.traceKind != after.traceKind || before.randomTimeout != after.randomTimeout ||
           before.randomHeuristic != after.randomHeuristic || before.randomDepth != after.randomDepth;
}
