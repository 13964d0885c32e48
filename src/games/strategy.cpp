/*
 * Tests goals and discrete states against the objects a strategy shares, and builds the federation
 * or diagram variant for a store kind; isGoal needs winPredicate to be assigned after
 * construction.
 */
#include "games/strategy.h"

#include "base/exceptions.h"
#include "games/strategy_stores.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/concrete_state.h"
#include "model/system/system.h"
#include "storage/discrete_storage.h"

#include <cassert>
#include <utility>

namespace molv {

// The dimension is read through this->system because the parameter of the same name has already
// been moved from; system must therefore stay declared before zoneDimension.
Strategy::Strategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
                   std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame)
    : stateSet(std::move(stateSet)), discreteStorage(std::move(discreteStorage)), system(std::move(system)),
      allowOverlap(allowOverlap), strategyMode(strategyMode), isBuchiGame(isBuchiGame),
      zoneDimension(static_cast<dbm::cindex_t>(this->system->clocks.size()))
{
}

bool Strategy::isGoal(const ConcreteState& state)
{
    // Answered before the assertion, so a Büchi game may leave winPredicate null.
    if (isBuchiGame)
        return false;
    assert(winPredicate != nullptr);
    // The context takes a mutable state pointer, hence the cast; any non-zero value of the
    // predicate counts as a goal.
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return winPredicate->evaluate(context) != 0;
}

bool Strategy::matchesDiscreteState(std::uint64_t locationKey, std::uint64_t integerKey,
                                    const DiscreteState& state) const
{
    // Variables are compared only when the locations match.
    return discreteStorage->equalLocations(state, locationKey) && discreteStorage->equalVariables(state, integerKey);
}

std::shared_ptr<Strategy> makeStrategy(int storeKind, bool allowOverlap, std::shared_ptr<MolvStateSet> stateSet,
                                       std::shared_ptr<storage::DiscreteStorage> discreteStorage, System& system,
                                       std::uint8_t strategyMode, bool isBuchiGame)
{
    // In both variants shared_from_this makes the strategy a co-owner of the System.
    switch (storeKind) {
    case 0:
        return std::make_shared<FedStrategy>(std::move(stateSet), std::move(discreteStorage),
                                             system.shared_from_this(), allowOverlap, strategyMode, isBuchiGame);
    case 1:
        return std::make_shared<CDDStrategy>(std::move(stateSet), std::move(discreteStorage),
                                             system.shared_from_this(), allowOverlap, strategyMode, isBuchiGame);
    default:
        throw Bug("Unknown strategy type.");
    }
}

}  // namespace molv
