#ifndef VASKEL_GAMES_SOLVER_BACK_PROPAGATION_H
#define VASKEL_GAMES_SOLVER_BACK_PROPAGATION_H

// Back-propagation of winning and losing zones: the stage of the game solver that, for one
// backward item, recomputes the winning zone (valuations from which the controller forces
// the objective) and/or the losing zone (from which the environment forces a violation) of
// the item's entry from the zones of its successors, stores what grew, records strategy
// zones, and queues the entry's predecessors again when something changed.
//
// The recomputation, per entry E with zone Z and successor T over transition t:
// - a controller's transition (cooperative mode, or every edge controllable) lets the
//   controller reach pred(winning(T)) and the environment be forced into pred(losing(T));
//   an environment's transition the reverse;
// - where time may pass, the border of the source invariants of t (where the location must be
//   left) makes the forced parts; in an urgent or committed state the whole predecessor of an
//   enabled transition counts;
// - the time predecessor of the goal avoiding the opposite side gives the new zone.
// pred(.) steps back over t only where t may be taken: its guards and the restriction its
// record carries (under priorities, where no transition of higher priority is enabled), so
// neither side is credited with, or forced into, a move that priorities block.
//
// BackPropagationFilter<W, L> computes the winning half when W and the losing half when L.
// A controller's move is recorded in the strategy only inside the winning zone computed for
// the entry (and a counter move only inside the losing zone), so that a strategy never acts
// from a valuation where the environment can still pre-empt it.
//
// Items: put takes a pointer to a molv::waitingkey_t (backward; only its entry is used).
// Emitted items: backward {Q, 0} for predecessors Q whose work mark this stage set, a forward
// item for a stale entry. put always answers true.
//
// Properties (compared by address; others ignored):
//   "molv:MOLVSTATESET"      MolvStateSet*
//   "molv:STORESTRATEGY"     molv::Strategy* or null
//   "verifier:SYSTEM"        System* (the pool of scratch states)
//   "molv:MOLVCOOPERATE"     bool*: every transition counts as the controller's
//   "verifier:JOB"           AbstractJob*: its expressions 0 (losing) and 1 (winning), taken
//                            once when neither predicate is set yet
//   "molv:MOLVFORCE_EXPLORE_ALL"  bool*: decided predecessors are queued again too
//   "molv:MOLVBUCHI"         bool*: targets' Büchi zones count as winning; no winning
//                            predicate refinement
//   "molv:MOLVWINCOUNTER"    PointerSet* or null: goal entries whose Büchi zone is winning

#include "games/state_set/state_set.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"

#include <memory>
#include <vector>

class Expression;
class PointerSet;
class SymbolicState;
class System;

namespace molv {

class Strategy;

class MolvBackwardFilter : public pipeline::AbstractFilter<void const*, waitingkey_t>
{
public:
    void setProperty(const char* key, const void* value) override;

protected:
    using entry_t = MolvStateSet::entry_t;

    // The target's winning zone, joined with its Büchi zone in Büchi mode when the target has
    // a winning part.
    dbm::fed_t targetWinningZone(entry_t* target);

    bool cooperative = false;
    bool forceExploreAll = false;
    bool buchi = false;
    PointerSet* winCounter = nullptr;
    System* system = nullptr;
    MolvStateSet* stateSet = nullptr;
    Strategy* strategy = nullptr;
    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
};

template <bool Winning, bool Losing>
class BackPropagationFilter final : public MolvBackwardFilter
{
public:
    bool put(void const** item) override;

private:
    struct Computation;
    // One recomputation of the entry loaded in `state`; true when the entry is its own
    // predecessor and must be recomputed again.
    bool propagate(entry_t* entry, SymbolicState& state);
};

// The three instances: winning zones only, losing zones only, both.
pipeline::Connectable* newWinningBackPropagation();
pipeline::Connectable* newLosingBackPropagation();
pipeline::Connectable* newFullBackPropagation();

}  // namespace molv

#endif
