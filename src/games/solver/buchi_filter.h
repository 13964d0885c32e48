#ifndef VASKEL_GAMES_SOLVER_BUCHI_FILTER_H
#define VASKEL_GAMES_SOLVER_BUCHI_FILTER_H

// MolvBuchiFilter: the solver of games with a Büchi objective (control: A[] A<> goal, and
// control: A[] (safe && A<> goal)): the controller must visit the goal again and again.
//
// It repeats the reachability solve of MolvFilter with every entry explored and propagated
// (force explore all). Goal states count as winning targets through their Büchi zones only,
// so a winning zone holds the states from which the controller can force one more visit to
// a goal state still assumed good. After each pass the Büchi zones are cut to the winning
// zones (the state set's refineBuchi); the passes go on until no Büchi zone changes, and the
// controller wins when the initial valuation is then winning. The goal counter (the goal
// entries reached) and the win counter (goal entries found wholly winning) end the search
// after the first pass when they agree: every goal state is then good.
//
// Use as MolvFilter; put answers the verdict and signals the int output with a null item on a
// win. With a strategy, a lost game ends with the counter strategy only.

#include "base/hash_table.h"
#include "games/solver/molv_filter.h"

namespace molv {

class MolvBuchiFilter : public MolvFilter
{
public:
    // The state set must be held by a shared pointer (std::bad_weak_ptr otherwise).
    MolvBuchiFilter(ComponentRegistry& registry, MolvStateSet& stateSet);

    // MolvFilter's wiring, then the two counters are handed to the state set and every stage.
    void init() override;
    // Broadcasts done, then takes the counters back from the state set.
    void done() override;
    bool put(SymbolicState* initial) override;

private:
    bool win();
    bool lose();

    PointerSet goalCounter;
    PointerSet winCounter;
};

// The solver of property types 18 and 19.
MolvFilter* makeMolvBuchiFilter(ComponentRegistry& registry, MolvStateSet& stateSet);

}  // namespace molv

#endif
