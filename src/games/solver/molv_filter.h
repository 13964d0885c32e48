#ifndef VASKEL_GAMES_SOLVER_MOLV_FILTER_H
#define VASKEL_GAMES_SOLVER_MOLV_FILTER_H

// MolvFilter: the solver of timed games with a reachability objective (A<>, until) or a
// safety objective (A[], weak until). It explores the game forward from the initial state
// and, interleaved with that, propagates winning and losing zones backward over the explored
// transitions, around one game waiting list, until the initial state is decided or nothing is
// left to do; then it decides the verdict from the zones of the initial state and finishes
// the strategy when one is being stored.
//
// It owns its inner stages: from the registry the successor chain ("transition-filter",
// "copy-filter", "successor-filter", "delay-filter", "molv-extrapolation-filter"; copy,
// successor and extrapolation may be missing), the back-propagation ("molv-aweak-backward"
// for safety, "molv-auntil-backward" otherwise) and the waiting list ("molv-waiting-list");
// and its own forward, reuse-forward, key-to-state, serializer and progress stages. The
// transition, delay, back-propagation and waiting-list stages must exist (init refuses to
// start without them).
//
// Use, as the game model checker does: construct over the registry and the state set;
// connect the int output (a sink that receives a null item, the signal that the controller
// won); set the properties; init; put the initial state, whose answer is the verdict; done.
// "verifier:STOP" may arrive during put: every loop then ends at its next item and put
// answers false.
//
// Properties: "verifier:SYSTEM", "molv:STORESTRATEGY" (molv::Strategy* or null),
// "verifier:STOP", "verifier:SILENT" (bool*: the progress stages are left out),
// "molv:BACKPROPAGATEALL" (bool*: propagate both zones, else only the objective's),
// "verifier:JOB" (the predicates: expression 0 losing, 1 winning; also set on the strategy),
// "molv:MOLVFORCE_EXPLORE_ALL" (bool*); every key then also goes to the state set and to every
// inner stage.
//
// A state set that keeps the entries of an earlier run on the same model is reused: the run
// starts from the stored initial entry, every entry stale (see forward.h). Entries that a
// time-optimal run cut to its time bound are not reused: the set is cleared first.
//
// Variants: MolvBuchiFilter (buchi_filter.h), MolvTestingFilter (cooperative_filter.h) and
// MolvOptimalFilter (optimal_filter.h).

#include "games/state_set/state_set.h"
#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <memory>

class ComponentRegistry;
class Expression;
class SymbolicState;
class System;

namespace molv {

class MolvForwardFilter;
class MolvKey2SymbolicState;
class MolvReuseForwardFilter;
class Serializer;
class Strategy;
class WaitingList;

class MolvFilter : public pipeline::CompoundFilter<SymbolicState, int>
{
public:
    using entry_t = MolvStateSet::entry_t;

    // The state set must be held by a shared pointer (std::bad_weak_ptr otherwise).
    MolvFilter(ComponentRegistry& registry, bool safety, MolvStateSet& stateSet, bool buchi);
    ~MolvFilter() override;

    void init() override;
    void setProperty(const char* key, const void* value) override;
    // Solves the game from the initial state (not taken over); true when the controller wins.
    bool put(SymbolicState* initial) override;

    // Set by the testing wrapper of cooperative games on its inner solver: a negative verdict
    // leaves the strategy as it is.
    bool testing = false;

protected:
    // The cooperative wrapper drives its inner solver's loops and reads its flags.
    friend class MolvTestingFilter;

    // The main loop; true when it ended because the initial entry was decided.
    bool run(bool stopWhenDecided);
    // Drains the list of backward items only (forward items are dropped).
    void propagateOnly(WaitingList& list);
    // Drains a temporary list of backward items through back-propagation, then deletes it.
    void propagateFrom(std::unique_ptr<WaitingList> list);

    // Hands one item to the forward or backward side when its entry is stored and not
    // decided (decided too with decidedToo); false when a backward item's entry came back
    // deferred (the item was put into `list` again and keeps its mark).
    bool handOn(waitingkey_t& item, WaitingList& list, bool decidedToo);
    // Releases the work mark behind an item that was consumed or dropped.
    void release(const waitingkey_t& item);
    // handOn (decided entries too with force explore all), then release unless deferred.
    bool dispatch(waitingkey_t& item, WaitingList& list);
    // Whether the initial entry's winning zone holds the valuation where every clock is 0.
    bool initialWinning() const;
    // The verdict and the strategy's finish once the loop has ended.
    bool finishReachability();
    bool finishSafety();
    void signalWin();

    bool stop = false;
    bool safety;
    bool silent = false;
    bool forceExploreAll = false;
    bool buchi;
    std::shared_ptr<MolvStateSet> stateSet;
    System* system = nullptr;
    entry_t* currentSource = nullptr;
    Strategy* strategy = nullptr;
    pipeline::Sink<waitingkey_t>* forwardEntry = nullptr;
    pipeline::Sink<void const*>* backwardEntry = nullptr;

    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    pipeline::Filter<Successor, Successor>* copies = nullptr;
    // Ticks the job per transition; absent from registries without it.
    pipeline::Filter<Successor, Successor>* transitionProgress = nullptr;
    pipeline::Filter<void const*, waitingkey_t>* backPropagation = nullptr;
    WaitingList* waitingList = nullptr;
    pipeline::Filter<waitingkey_t, waitingkey_t>* forwardProgress = nullptr;
    pipeline::Filter<void const*, void const*>* backwardProgress = nullptr;
    MolvForwardFilter* forward = nullptr;
    MolvKey2SymbolicState* keyToState = nullptr;
    MolvReuseForwardFilter* reuseForward = nullptr;
    Serializer* serializer = nullptr;

    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
    bool propagateWinning = false;
    bool propagateLosing = false;
};

// The solvers of property types 14, 15 (reachability) and 16, 17 (safety).
MolvFilter* makeMolvFilterForReachability(ComponentRegistry& registry, MolvStateSet& stateSet);
MolvFilter* makeMolvFilterForSafety(ComponentRegistry& registry, MolvStateSet& stateSet);

}  // namespace molv

#endif
