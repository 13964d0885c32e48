// Strategies made over the game state set: the factory, and the fill from the action lists
// of the stored entries once a game is solved.

#include "games/action_keys.h"
#include "games/state_set/state_set.h"
#include "games/strategy.h"

#include <utility>

namespace molv {

std::shared_ptr<Strategy> makeStrategy(int storeKind, bool allowOverlap, std::shared_ptr<MolvStateSet> stateSet,
                                       System& system, std::uint8_t strategyMode, bool isBuchiGame)
{
    std::shared_ptr<storage::DiscreteStorage> storage = stateSet->discreteStorage();
    return makeStrategy(storeKind, allowOverlap, std::move(stateSet), std::move(storage), system, strategyMode,
                        isBuchiGame);
}

void Strategy::fillFromStateSet(bool reachability, bool cooperative)
{
    stateSet->forEachEntry([&](MolvStateSet::entry_t* entry) {
        const std::shared_ptr<MolvStateSet::actionlist_t> list =
            stateSet->buildActionList(entry, reachability, cooperative, !allowOverlap);
        if (list == nullptr)
            return;
        for (MolvStateSet::action_t& action : list->actions) {
            const std::uint64_t key = action.transition == nullptr ? WAIT_ACTION : actionKey(action.transition);
            addZone(list->locationKey, list->integerKey, list->hash, action.zone, key, !reachability);
        }
    });
}

}  // namespace molv
