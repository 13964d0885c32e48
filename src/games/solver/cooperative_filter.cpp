/*
 * Adds a cooperative second phase to an inner solver. put first lets the inner filter try to win
 * alone; if that fails, it finishes the exploration and then solves again with every transition
 * counted as the controller's, by a safety or a reachability route. Both routes go through
 * cooperate, which resets the zones and propagates over the explored graph. A stop request makes
 * put answer false without signalling a win.
 */
#include "games/solver/cooperative_filter.h"

#include "games/properties.h"
#include "games/solver/molv_filter.h"
#include "games/state_set/state_set.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "pipeline/properties.h"

namespace molv {

MolvTestingFilter::MolvTestingFilter(MolvStateSet& set, MolvFilter* inner) : inner(inner)
{
    children.add(inner);
    stateSet = set.shared_from_this();
}

void MolvTestingFilter::setProperty(const char* key, const void* value)
{
    // Keys are compared by address, and the property is still passed on so that the inner filter
    // sees it too.
    if (key == pipeline::key::STOP)
        stop = true;
    else if (key == key::STORESTRATEGY)
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    pipeline::CompoundFilter<SymbolicState, int>::setProperty(key, value);
}

void MolvTestingFilter::signalWin()
{
    if (next != nullptr)
        next->put(nullptr);
}

bool MolvTestingFilter::put(SymbolicState* initial)
{
    inner->testing = true;
    if (inner->put(initial)) {
        if (stop)
            return false;
        signalWin();
        return true;
    }
    // An initial state that the exploration dropped leaves nothing to cooperate on.
    if (stateSet->initialEntry == nullptr)
        return false;
    // The controller cannot win alone: explore what the first phase left.
    inner->run(false);
    if (stop)
        return false;
    return inner->safety ? cooperativeSafety() : cooperativeReachability();
}

bool MolvTestingFilter::cooperativeSafety()
{
    // The strategy is filled before cooperate, which reinitialises the zones it is read from.
    if (strategy != nullptr) {
        strategy->fillFromStateSet(false, false);
        strategy->swapTables();
    }
    if (!cooperate())
        return false;
    // The verdict concerns the starting valuation alone, so the initial entry may have a losing
    // part elsewhere.
    if (stateSet->losingZone(stateSet->initialEntry).containsOrigin())
        return false;
    signalWin();
    if (strategy != nullptr)
        strategy->fillFromStateSet(false, true);
    return true;
}

bool MolvTestingFilter::cooperativeReachability()
{
    // No explored state meets the goal: no cooperation reaches it.
    if (!stateSet->goalReached)
        return false;
    // With a strategy the shortcut below is not taken, since the cooperative moves still have to
    // be computed by propagation.
    if (strategy != nullptr) {
        strategy->swapTables();
    } else if (!stateSet->badReached) {
        // Some path reaches the goal and none meets a losing state: taking it together wins.
        signalWin();
        return true;
    }
    if (!cooperate())
        return false;
    if (!inner->initialWinning()) {
        if (strategy != nullptr)
            strategy->fillFromStateSet(true, true);
        return false;
    }
    signalWin();
    return true;
}

bool MolvTestingFilter::cooperate()
{
    // Zones are rebuilt from the two predicates before the mode is switched, so nothing won or
    // lost under the first phase's rules is carried over.
    stateSet->reinitialise(*inner->waitingList, inner->propagateWinning, *inner->winPredicate,
                           inner->propagateLosing, *inner->losePredicate);
    const bool cooperative = true;
    setProperty(key::MOLVCOOPERATE, &cooperative);
    inner->propagateOnly(*inner->waitingList);
    return !stop;
}

MolvTestingFilter* makeMolvTestingFilter(MolvStateSet& stateSet, MolvFilter* inner)
{
    return new MolvTestingFilter(stateSet, inner);
}

}  // namespace molv
