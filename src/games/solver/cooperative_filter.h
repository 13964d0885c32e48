#ifndef VASKEL_GAMES_SOLVER_COOPERATIVE_FILTER_H
#define VASKEL_GAMES_SOLVER_COOPERATIVE_FILTER_H

// MolvTestingFilter: the solver of cooperative queries ("E<> control:" with a reachability,
// until, safety or weak-until objective). It first solves the ordinary game with its inner
// MolvFilter; when the controller cannot win alone, it explores the rest of the game,
// recomputes the zones from the predicates and propagates them again with the opponent's
// moves counted as the controller's ("molv:MOLVCOOPERATE"), and answers whether the
// objective can then be met. A reachability query whose goal no explored state meets is
// answered false before that cooperative phase.
//
// With a strategy, the moves of the cooperative phase are recorded into the strategy's other
// table (swapTables), beside the strategy of the first phase.
//
// Use as MolvFilter: construct over the state set and an inner solver (owned from then on);
// connect the int output (a null item signals a positive verdict); set the properties ("verifier:STOP"
// and "molv:STORESTRATEGY" are kept here too; every key goes to the inner solver); init; put
// the initial state; done.

#include "pipeline/pipeline.h"

#include <memory>

class SymbolicState;

namespace molv {

class MolvFilter;
class MolvStateSet;
class Strategy;

class MolvTestingFilter : public pipeline::CompoundFilter<SymbolicState, int>
{
public:
    // The state set must be held by a shared pointer (std::bad_weak_ptr otherwise; the inner
    // solver is then deleted).
    MolvTestingFilter(MolvStateSet& stateSet, MolvFilter* inner);

    void setProperty(const char* key, const void* value) override;
    bool put(SymbolicState* initial) override;

private:
    bool cooperativeSafety();
    bool cooperativeReachability();
    // The cooperative phase: zones from the predicates, then back-propagation with every
    // move the controller's; false when stopped.
    bool cooperate();
    void signalWin();

    bool stop = false;
    Strategy* strategy = nullptr;
    std::shared_ptr<MolvStateSet> stateSet;
    MolvFilter* inner;
};

// The solver of property types 20-23 over a solver made by makeMolvFilterForReachability
// (20, 21) or makeMolvFilterForSafety (22, 23), which it owns from then on.
MolvTestingFilter* makeMolvTestingFilter(MolvStateSet& stateSet, MolvFilter* inner);

}  // namespace molv

#endif
