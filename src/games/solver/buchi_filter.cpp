/*
 * Solves a Büchi game in repeated passes. After the inherited solve, put alternates a refinement
 * of the goals' zones with another run, and stops when a refinement changes nothing or the initial
 * valuation is no longer winning. Both counters belong to this filter and are lent out between
 * init and done.
 */
#include "games/solver/buchi_filter.h"

#include "games/properties.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"

namespace molv {

MolvBuchiFilter::MolvBuchiFilter(ComponentRegistry& registry, MolvStateSet& stateSet)
    : MolvFilter(registry, false, stateSet, true)
{
}

void MolvBuchiFilter::init()
{
    MolvFilter::init();
    setProperty(key::MOLVGOALCOUNTER, &goalCounter);
    setProperty(key::MOLVWINCOUNTER, &winCounter);
}

void MolvBuchiFilter::done()
{
    MolvFilter::done();
    // The state set is shared and may outlive this filter, so it must not keep pointers to its
    // members.
    stateSet->setProperty(key::MOLVGOALCOUNTER, nullptr);
    stateSet->setProperty(key::MOLVWINCOUNTER, nullptr);
}

bool MolvBuchiFilter::put(SymbolicState* initial)
{
    // The first pass finishes the strategy itself (the zones of every goal state).
    if (!MolvFilter::put(initial))
        return false;
    if (goalCounter.equals(winCounter))
        return win();
    for (;;) {
        if (!stateSet->refineBuchi(propagateLosing, *waitingList)) {
            // No Büchi zone changed: the winning zones are the fixpoint's.
            if (stop || !initialWinning())
                return lose();
            return win();
        }
        // The recorded moves relied on goal zones that have just been cut, so the next run records
        // them afresh.
        if (strategy != nullptr)
            strategy->clearAllZones();
        run(false);
        if (stop)
            return false;
        if (!initialWinning())
            return lose();
    }
}

bool MolvBuchiFilter::win()
{
    signalWin();
    return true;
}

bool MolvBuchiFilter::lose()
{
    if (strategy != nullptr) {
        propagateOnly(*waitingList);
        strategy->clearZones(true);
        strategy->fillFromStateSet(true, false);
    }
    return false;
}

MolvFilter* makeMolvBuchiFilter(ComponentRegistry& registry, MolvStateSet& stateSet)
{
    return new MolvBuchiFilter(registry, stateSet);
}

}  // namespace molv
