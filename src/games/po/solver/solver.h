#ifndef VASKEL_GAMES_PO_SOLVER_SOLVER_H
#define VASKEL_GAMES_PO_SOLVER_SOLVER_H

// POMolvFilter: the solver of control queries under partial observation
// ("{ obs1, ..., obsk } control: A<> g", A[ a U b ], A[] s, A[ a W b ]).
//
// The controller sees the system only through the observation predicates, so the solver
// works on observation sets: sets of symbolic states sharing one observation word (items.h).
// One set waiting list (registered under "PO-molv-waiting-list") drives the run: a forward
// item explores its set locally (POLocalReachabilityFilter), whose successors of other
// observations become successor sets (POBuildSetFilter); a backward item re-evaluates its set
// from its successor sets (POBackPropagateFilter). The run ends as soon as the initial set is
// decided, or when nothing is left to do: then reachability answers false and safety true.
//
// Under a safety objective a set that another undecided set of its word holds is played as
// that set (its cover, POMolvSetGraph) and not explored: a controller that knows more can
// play as one that knows less, so the smaller set is at least as safe. Losing sets are found
// from explored sets only, so a losing verdict stands; a set whose cover is found losing is
// explored after all (and the sets it leads to woken), so at the end every set still covered
// is played as a set that is not losing, and a winning verdict stands too. A set taken forward
// that no live set leads to (POMolvSetGraph::isLive: explored, played as itself, undecided)
// and that stands in for none is left dormant until an edge from a live set, or the release
// of one of its predecessors, wakes it. Sets of observations where the controller sees little
// are mostly held by others, and the search over them shrinks accordingly.
//
// The initial set is decided from its own word before anything is explored: an initial state
// that satisfies the losing predicate loses at once, one that satisfies the winning predicate
// and not the losing one wins at once (POBuildSetFilter::winsByWord; every set is judged so). An objective that no play can meet or break is decided without a search
// too: a reachability goal that is the constant false is lost (A<> false), a safety objective
// whose losing predicate is the constant false is won (A[] true); the set graph then holds
// the initial set alone. Three queries are refused with ControlQueryRefused (control_extensions.h),
// which the checker reports as the query's error: one with more expressions than the
// observation word has bits (observations plus the two objective predicates) and one whose
// initial zone spans several observation classes, both before the run; and one whose run
// delays with a stopped clock ("Control queries do not support stop-watches (clocks that stop
// with rate 0)", asked after every local exploration). "verifier:STOP" ends the run at the next item without a verdict (the caller
// reports the stop).
//
// Set-up as every game pipeline: the keys ("verifier:JOB", "verifier:SYSTEM", the search-order
// keys, ...), `init`, one `put` of the initial symbolic state (kept by the caller; it receives
// the observation word of its class), `done`. The set graph is shared with the strategy record
// when there is one; the state storage, the local passed/waiting list and the graph's other
// owners are released with the solver. Runs once. Single-threaded.

#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <memory>

class ComponentRegistry;
class SymbolicState;
class System;

namespace molv {

class POBackPropagateFilter;
class POBuildSetFilter;
class POLocalReachabilityFilter;
class POMolvSetGraph;
class POMolvStateStorage;
class POStrategy;
class WaitingList;
struct POSetNode;

// The number of observations a query may give: the word has one bit per expression, and two
// expressions are the objective's.
inline constexpr std::size_t maxObservations = 30;

class POMolvFilter : public pipeline::CompoundFilter<SymbolicState, int>
{
public:
    // `objective` 0 reachability, 1 safety; `strategy` (may be null) receives the set graph.
    POMolvFilter(ComponentRegistry& registry, std::uint8_t objective, POStrategy* strategy);
    ~POMolvFilter() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    // The verdict: the controller wins. The initial state stays the caller's.
    bool put(SymbolicState* initial) override;

    const std::shared_ptr<POMolvSetGraph>& graph() const noexcept { return setGraph; }
    // Figures of the run: observation sets made, the states in the local passed/waiting list
    // now (none between two sets) and the most it held.
    std::uint64_t setCount() const noexcept;
    std::uint64_t localStates() const noexcept;
    std::uint64_t peakLocalStates() const noexcept;
    // The states the local searches expanded.
    std::uint64_t expandedStates() const noexcept;

private:
    // Decides the initial set from its own word; true when that decides the query.
    bool decideFromWord(POSetNode* initial);
    // True when the objective decides the query whatever the plays: its goal can never be
    // met (reachability) or its losing predicate never holds (safety).
    bool decidedByObjective() const noexcept;
    bool verdict() const noexcept;
    // Whether the set taken forward is to be explored; a covered set is not, and one that no
    // live set needs is left dormant (safety objectives).
    bool needsExploring(POSetNode* node) const;
    // After a set is found losing: the sets it stood in for are played as themselves again.
    void releaseCovered(POSetNode* losing);
    void queueForward(POSetNode* node);

    std::shared_ptr<POMolvSetGraph> setGraph;
    std::shared_ptr<POMolvStateStorage> stateStorage;
    WaitingList* waitingList = nullptr;
    POLocalReachabilityFilter* localReachability = nullptr;
    POBuildSetFilter* setBuilder = nullptr;
    POBackPropagateFilter* backPropagation = nullptr;
    POSetNode* currentSet = nullptr;
    System* system = nullptr;
    std::size_t expressionCount = 0;
    // The job's winning and losing predicates are the constant false.
    bool neverWins = false;
    bool neverLoses = false;
    bool decided = false;
    bool winning = false;
    bool losing = false;
    bool stop = false;
    std::uint8_t objective;
};

POMolvFilter* makePOMolvFilterForReachability(ComponentRegistry& registry, POStrategy* strategy);
POMolvFilter* makePOMolvFilterForSafety(ComponentRegistry& registry, POStrategy* strategy);

// Plugs the solver into the game model checker (ControlExtensions): the programs call it once
// at start-up.
void registerPartialObservation();

}  // namespace molv

#endif
