#ifndef VASKEL_PIPELINE_SUCCESSORS_SUCCESSOR_FILTERS_H
#define VASKEL_PIPELINE_SUCCESSORS_SUCCESSOR_FILTERS_H

// The stages that turn a Successor whose state is still the source state into the real
// successor: the clock guards of the transition's edges cut the zone, a strategy restricts
// wholly controllable transitions, the processes move to their target locations, the
// updates run, and the state is marked for the space reduction (`storeMark`, read by the
// passed/waiting lists). A successor whose guards cannot be met is dropped: its state goes
// back to the System's pool and `put` answers false. An exception of a guard, update or
// condition also returns the state to the pool before it travels on.
//
// - SuccessorFilter: the default ("successor-filter").
// - BlockingSuccessorFilter: first drops successors whose extra condition (`attachment`)
//   is false on the state (liveness chains of systems with priorities or guarded broadcast
//   receivers).
// - SuccessorFilterBroadcast: for systems with guarded broadcast receivers. A receiver whose
//   guard holds in part of the zone splits the broadcast: the part where it stays out
//   (carrying its negated guard as extra condition) and the part where it joins. It collects
//   the successors of one source state and emits them at the end of the batch (a null item
//   or an item with the empty transition), so its producer must end every batch.
// - FilterSuccessorByTransition: passes only the successors of one wanted transition
//   (trace replay).
//
// Keys: SPACEOPT (byte, level 0 to 3, default 1), RECORD_SOURCE (a state that receives a
// copy of each successor's source, discrete part and guarded zone), STRATEGY (a strategy that
// is not zone-stable is refused with LogicError
// "$Modelchecking_zone_unstable_strategy_unsupported"); the broadcast filter also reads
// SYSTEM.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include "dbm/fed.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class EvaluationContext;
class StrategyInterface;
class SymbolicState;

namespace pipeline {

class SuccessorFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    // A null item answers true.
    bool put(Successor* item) override;

    // The mark a successor gets at this level: 1 (kept) at level 0; at level 1 a successor
    // in a committed location, at higher levels every successor, gets 0 unless a process of
    // its transition entered a loop entry. The state's locations must be the successor's.
    static std::int32_t storeMarkFor(std::uint8_t level, const SymbolicState& state, const Edge* const* edges);

protected:
    // Clock guards of every edge in order, then the strategy; false (state released) when
    // the successor is disabled.
    bool enable(Successor& item, EvaluationContext& context);
    // The strategy's restriction of a wholly controllable transition; false when nothing is
    // left (the state is not released here).
    bool allowedByStrategy(SymbolicState* state, const Edge* const* edges);
    // Records the source, moves the processes, runs the updates, writes the mark and hands
    // the item on; answers the answer of `next`.
    bool applySuccessor(Successor& item, EvaluationContext& context);

    SymbolicState* recordSource = nullptr;
    std::uint8_t spaceReduction = 1;
    StrategyInterface* strategy = nullptr;
};

class BlockingSuccessorFilter : public SuccessorFilter
{
public:
    bool put(Successor* item) override;
};

class SuccessorFilterBroadcast : public SuccessorFilter
{
public:
    // A partial broadcast transition: the sender and the receivers that joined, the zone
    // where exactly those take part, and the extra condition.
    struct BroadcastHelper : std::enable_shared_from_this<BroadcastHelper>
    {
        dbm::fed_t zone;
        std::vector<const Edge*> edges;  // the sender, then the receivers that joined
        std::uint64_t count = 0;
        std::shared_ptr<Expression> extra;
    };
    using Group = std::deque<std::shared_ptr<BroadcastHelper>>;

    ~SuccessorFilterBroadcast() override;

    void setProperty(const char* key, const void* value) override;
    // A null item or the empty transition emits the collected successors and answers false.
    bool put(Successor* item) override;

private:
    bool collect(Successor& item, EvaluationContext& context, std::int32_t key);
    // Removes the parts of each partial where another choice of receivers of the same sender
    // edge has a receiver it lacks, and partials that another such choice covers.
    void reduceGroups();
    void flush();
    std::shared_ptr<BroadcastHelper> newHelper() const;

    std::vector<Group> groups;
    std::vector<SymbolicState*> groupStates;
    std::vector<std::int32_t> groupKeys;
    std::uint64_t edgeCapacity = 0;
};

class FilterSuccessorByTransition : public AbstractFilter<Successor, Successor>
{
public:
    // A null item answers false; a successor of another transition is dropped.
    bool put(Successor* item) override;

    const Edge* const* wantedTransition = emptyTransition();
};

}  // namespace pipeline

#endif
