#ifndef VASKEL_GAMES_SOLVER_FORWARD_H
#define VASKEL_GAMES_SOLVER_FORWARD_H

// The forward side of the game solver's loop.
//
// MolvForwardFilter stands at the end of the successor chain: it stores each successor of
// the entry being explored in the game state set, records the transition as an edge, sorts a
// newly stored zone against the query's winning and losing predicates, stores the winning
// and losing parts (giving a winning part to the strategy as waiting), and emits the work
// items: a forward item for an entry still to explore, backward items for entries whose
// zones must be recomputed.
//
// MolvReuseForwardFilter stands at the head of the forward side: a forward item of a live
// entry goes on to the expander (MolvKey2SymbolicState, which rebuilds the state for the
// successor chain); a stale entry (kept from an earlier solving run and not yet explored in
// this one) is sorted again under the current query and its recorded transitions are
// followed instead of computing its successors again; only a stale entry without recorded
// transitions is expanded.
//
// Every item is put after the set's requestForward or requestBackward let it, except the
// forward item of an entry that addState has just marked queued forward and the backward
// item of an entry that took over the queued-backward flag of an entry it absorbed.
//
// Properties (compared by address; others ignored):
//   forward:  "molv:MOLVSTATESET", "molv:STORESTRATEGY", "verifier:JOB" (expressions 0 and 1,
//             once, when neither predicate is set), "molv:MOLVBUCHI", "molv:MOLVGOALCOUNTER"
//   reuse:    "molv:MOLVSTATESET", "verifier:SYSTEM", "verifier:JOB" (replacing earlier
//             predicates), "molv:MOLVBUCHI", "molv:MOLVGOALCOUNTER"
// The solver writes the propagation switches and the source field directly.

#include "games/state_set/state_set.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <memory>

class Expression;
class PointerSet;
class SymbolicState;
class System;

namespace molv {

class MolvKey2SymbolicState;
class Strategy;

class AbstractMolvForwardFilter : public pipeline::AbstractFilter<Successor, waitingkey_t>
{
};

class AbstractMolvReuseForwardFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t>
{
};

class MolvForwardFilter final : public AbstractMolvForwardFilter
{
public:
    using entry_t = MolvStateSet::entry_t;

    void setProperty(const char* key, const void* value) override;
    // Takes the successor's state over (it goes back to the System's pool); always true.
    bool put(Successor* successor) override;

    // Propagation switches: both true, or winning only (reachability) or losing only (safety).
    bool propagateWinning = true;
    bool propagateLosing = true;
    // The solver's current source entry field: the entry whose successors come in (null for
    // the initial state); rewritten here when a new entry absorbs the source.
    entry_t** source = nullptr;
    // The entry the last put stored or found.
    entry_t* lastEntry = nullptr;

private:
    bool buchi = false;
    PointerSet* goalSet = nullptr;
    MolvStateSet* stateSet = nullptr;
    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
    Strategy* strategy = nullptr;
};

class MolvReuseForwardFilter final : public AbstractMolvReuseForwardFilter
{
public:
    using entry_t = MolvStateSet::entry_t;

    // The expander is not owned.
    explicit MolvReuseForwardFilter(MolvKey2SymbolicState* expander) : expander(expander) {}

    void setProperty(const char* key, const void* value) override;
    // The expander's answer when the item is passed on at once, true otherwise.
    bool put(waitingkey_t* item) override;

    bool propagateWinning = true;
    bool propagateLosing = true;

private:
    void emit(entry_t* entry, std::int32_t direction);

    MolvStateSet* stateSet = nullptr;
    System* system = nullptr;
    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
    bool buchi = false;
    MolvKey2SymbolicState* expander;
    PointerSet* goalSet = nullptr;
};

MolvForwardFilter* newMolvForwardFilter();
MolvReuseForwardFilter* newMolvReuseForwardFilter(MolvKey2SymbolicState* expander);

// A symbolic state's zone and its parts where the winning and the losing predicate hold
// (taking the losing part out of the winning one is left to the caller), and whether each
// holds somewhere. The state's zone is left as the losing predicate restricted it when that
// holds.
struct Classification
{
    dbm::fed_t zone;
    dbm::fed_t winning;
    dbm::fed_t losing;
    bool winHolds = false;
    bool loseHolds = false;
};
Classification classify(SymbolicState& state, Expression& winPredicate, Expression& losePredicate);

}  // namespace molv

#endif
