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

Strategy::Strategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
                   std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame)
    : stateSet(std::move(stateSet)), discreteStorage(std::move(discreteStorage)), system(std::move(system)),
      allowOverlap(allowOverlap), strategyMode(strategyMode), isBuchiGame(isBuchiGame),
      zoneDimension(static_cast<dbm::cindex_t>(this->system->clocks.size())),
      keyedStaticWords(this->system->storedVariables.size()), keyedDynamicWords(this->system->dynamicIntWordCount)
{
}

bool Strategy::isGoal(const ConcreteState& state)
{
    if (isBuchiGame)
        return false;
    assert(winPredicate != nullptr);
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return winPredicate->evaluate(context) != 0;
}

bool Strategy::matchesDiscreteState(std::uint64_t locationKey, std::uint64_t integerKey,
                                    const DiscreteState& state) const
{
    return discreteStorage->equalLocations(state, locationKey) && discreteStorage->equalVariables(state, integerKey);
}

const DiscreteState& Strategy::keyedForm(const DiscreteState& state) const
{
    const std::size_t words = state.intValues.size();
    if (words == keyedStaticWords + keyedDynamicWords)
        return state;
    keyedCopy.system = state.system;
    keyedCopy.locations = state.locations;
    const auto values = state.intValues.begin();
    if (words < keyedStaticWords + keyedDynamicWords) {
        // A System only grows, so no state of it has fewer words; should one come, it is read
        // with zeros for the words it lacks rather than past its end.
        assert(false);
        keyedCopy.intValues = state.intValues;
        keyedCopy.intValues.resize(keyedStaticWords + keyedDynamicWords, 0);
        return keyedCopy;
    }
    // The words added since stand after the static ones the System had, before the dynamic ones.
    keyedCopy.intValues.assign(values, values + static_cast<std::ptrdiff_t>(keyedStaticWords));
    const auto dynamicWords = values + static_cast<std::ptrdiff_t>(words - keyedDynamicWords);
    keyedCopy.intValues.insert(keyedCopy.intValues.end(), dynamicWords, state.intValues.end());
    return keyedCopy;
}

std::shared_ptr<Strategy> makeStrategy(int storeKind, bool allowOverlap, std::shared_ptr<MolvStateSet> stateSet,
                                       std::shared_ptr<storage::DiscreteStorage> discreteStorage, System& system,
                                       std::uint8_t strategyMode, bool isBuchiGame)
{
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
