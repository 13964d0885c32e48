/*
 * Turns a source state plus a list of edges into a successor by changing that state in place:
 * clock guards cut its zone, the strategy may restrict it, then locations, updates and mark
 * follow. Ownership of the state travels with the item; a local guard holds it while a step may
 * fail and lets go before the next step or stage takes over. The broadcast variant parks guarded
 * receivers as partial transitions in three parallel vectors. An end-of-batch item reduces these
 * and sends them through the same final step as the plain path.
 */
#include "pipeline/successors/successor_filters.h"

#include "base/exceptions.h"
#include "model/expressions/clock_constraints.h"
#include "model/system/edge_vector.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"
#include "pipeline/strategy_interface.h"

#include <algorithm>
#include <cassert>

namespace pipeline {

namespace {

const Edge* const* orEmpty(const Edge* const* edges) { return edges == nullptr ? emptyTransition() : edges; }

}  // namespace

// Keys are compared by address, so callers must pass the pipeline::key constants themselves. The
// parameter does not hide the namespace of the same name, since lookup before :: skips variables.
void SuccessorFilter::setProperty(const char* key, const void* value)
{
    if (key == key::SPACEOPT) {
        spaceReduction = *static_cast<const std::uint8_t*>(value);
    } else if (key == key::RECORD_SOURCE) {
        recordSource = static_cast<SymbolicState*>(const_cast<void*>(value));
    } else if (key == key::STRATEGY) {
        strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
        if (strategy != nullptr && !strategy->isZoneStable())
            throw LogicError("$Modelchecking_zone_unstable_strategy_unsupported");
    }
}

std::int32_t SuccessorFilter::storeMarkFor(std::uint8_t level, const SymbolicState& state, const Edge* const* edges)
{
    switch (level) {
    case 0:
        return 1;
    case 1:
        // At level 1 an uncommitted successor is kept outright; a committed one falls through to
        // the loop-entry test that level 2 and up go to directly.
        if (!state.hasCommittedLocation())
            return 1;
        [[fallthrough]];
    default:
        // Every cycle of the state space enters a loop entry of some process: keeping the
        // states entered there is what lets a search over a cyclic model end, so no level
        // forgets them.
        return state.noEdgeFromFlaggedLocation(edges) ? 0 : 1;
    }
}

bool SuccessorFilter::allowedByStrategy(SymbolicState* state, const Edge* const* edges)
{
    return strategy == nullptr || strategy->restrictToTransition(*state, edges);
}

// The guards cut the zone in place and nothing restores it, so a state that failed is of no
// further use; the local guard gives it back on an early return and on an exception alike.
bool SuccessorFilter::enable(Successor& item, EvaluationContext& context)
{
    StateGuard guard(item.state);
    const Edge* const* edges = orEmpty(item.edges);
    for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
        if (!clockGuardHolds(**edge, context))
            return false;
    if (!allowedByStrategy(item.state, edges))
        return false;
    guard.release();
    return true;
}

bool SuccessorFilter::applySuccessor(Successor& item, EvaluationContext& context)
{
    SymbolicState* state = item.state;
    const Edge* const* edges = orEmpty(item.edges);
    {
        // Covers the steps that may throw and ends before the item is handed on: the next stage
        // then answers for the state, and a release here as well would return it twice.
        StateGuard guard(state);
        // Must precede the moves, which overwrite the source locations; the zone recorded has
        // already been cut by the guards.
        if (recordSource != nullptr) {
            state->copyTo(*recordSource);
            recordSource->setFed(state->getFed());
        }
        for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
            state->setLocation((*edge)->process->index, (*edge)->target);
        state->system->executeUpdates(context, edges);
        guard.release();
    }
    // Comes after the moves because the tests for committed and loop-entry locations need the
    // target locations.
    state->setMark(storeMarkFor(spaceReduction, *state, edges));
    return next->put(&item);
}

bool SuccessorFilter::put(Successor* item)
{
    if (item == nullptr)
        return true;
    SymbolicEvalContext context(item->state);
    if (!enable(*item, context))
        return false;
    return applySuccessor(*item, context);
}

bool BlockingSuccessorFilter::put(Successor* item)
{
    if (item == nullptr)
        return true;
    if (item->attachment != nullptr) {
        StateGuard guard(item->state);
        SymbolicEvalContext context(item->state);
        if (item->attachment->evaluate(context) == 0)
            return false;
        // The base put sets up a guard of its own, so this one must let go first.
        guard.release();
    }
    return SuccessorFilter::put(item);
}

SuccessorFilterBroadcast::~SuccessorFilterBroadcast()
{
    for (SymbolicState* state : groupStates)
        releaseState(state);
}

void SuccessorFilterBroadcast::setProperty(const char* key, const void* value)
{
    if (key == key::SYSTEM)
        edgeCapacity = static_cast<const System*>(value)->processCount() + 1;
    SuccessorFilter::setProperty(key, value);
}

std::shared_ptr<SuccessorFilterBroadcast::BroadcastHelper> SuccessorFilterBroadcast::newHelper() const
{
    auto helper = std::make_shared<BroadcastHelper>();
    helper->edges.reserve(edgeCapacity);
    return helper;
}

bool SuccessorFilterBroadcast::put(Successor* item)
{
    if (item == nullptr || item->edges == nullptr || *item->edges == nullptr) {
        // The end of the batch is not passed on to the next stage, and the false says nothing
        // about the emitted successors.
        flush();
        return false;
    }
    SymbolicEvalContext context(item->state);
    const Edge* sender = item->edges[0];
    std::int32_t v;
    {
        StateGuard guard(item->state);
        v = syncValue(*sender, context);
        guard.release();
    }
    const System& system = *item->state->system;
    if (v < 1 || !system.channelOf(v).broadcast)
        return SuccessorFilter::put(item);

    {
        StateGuard guard(item->state);
        // The sender takes part in every partial, so its guard cuts the zone before the receivers
        // split what is left.
        if (!clockGuardHolds(*sender, context))
            return false;
        if (item->attachment != nullptr && item->attachment->evaluate(context) == 0)
            return false;
        guard.release();
    }
    if (item->edges[1] == nullptr) {
        // A sender without receivers: the transition is complete.
        StateGuard guard(item->state);
        if (!allowedByStrategy(item->state, item->edges))
            return false;
        guard.release();
        return applySuccessor(*item, context);
    }
    return collect(*item, context, v);
}

// Splits the zone over the optional receivers. Example: zone x <= 7, first receiver x >= 5, second
// x >= 6. The first gives {sender} on x < 5 and {sender, first} on 5 <= x <= 7; the second leaves
// the former alone and splits the latter at 6, so three disjoint partials remain. The state keeps
// its source locations until flush and serves meanwhile as scratch space for evaluating guards.
bool SuccessorFilterBroadcast::collect(Successor& item, EvaluationContext& context, std::int32_t key)
{
    SymbolicState* state = item.state;
    // The slot is made first and the state is added last, so the handler has just these two to
    // undo and the three vectors keep equal lengths.
    groupKeys.push_back(key);
    groups.emplace_back();
    try {
        Group current;
        auto first = newHelper();
        first->zone = state->getFed();
        state->setFed(dbm::fed_t(state->getFed().dimension()));
        first->edges.push_back(item.edges[0]);
        first->count = 1;
        first->extra = item.attachment;
        current.push_back(first);

        for (const Edge* const* receiver = item.edges + 1; *receiver != nullptr; ++receiver) {
            const Edge* r = *receiver;
            const std::int32_t value = syncValue(*r, context);
            Group following;
            for (const auto& h : current) {
                state->setFed(h->zone);
                // The answer is not used: the zone left in the state shows whether, and where, the
                // receiver can join.
                clockGuardHolds(*r, context);
                const dbm::fed_t guardPart = state->getFed();
                if (value >= 1) {
                    if (guardPart.isEmpty())
                        continue;  // a receiver that must join cannot: the partial is gone
                    h->edges.push_back(r);
                    ++h->count;
                    h->zone = guardPart;
                    following.push_back(h);
                    continue;
                }
                if (guardPart.isEmpty()) {
                    following.push_back(h);
                    continue;
                }
                dbm::fed_t remainder = h->zone;
                remainder.subtract(guardPart);
                if (remainder.isEmpty()) {
                    h->edges.push_back(r);
                    ++h->count;
                    h->zone = guardPart;
                    following.push_back(h);
                    continue;
                }
                // The receiver splits the partial: first the part where it stays out, then the
                // part where it joins.
                auto joined = newHelper();
                // The joining copy is filled before h changes: it needs the old edges and the
                // condition without this receiver's negated guard.
                joined->edges = h->edges;
                joined->edges.push_back(r);
                joined->count = h->count + 1;
                joined->zone = guardPart;
                joined->extra = h->extra;
                remainder.mergeReduce();
                h->zone = remainder;
                std::shared_ptr<Expression> negated = negation(r->clockGuard);
                h->extra = h->extra != nullptr ? makeConjunction(negated, h->extra) : negated;
                following.push_back(h);
                following.push_back(joined);
            }
            current.swap(following);
        }
        // May be empty when a receiver that must join ruled out the partials; flush then just
        // releases the state.
        groups.back() = std::move(current);
        groupStates.push_back(state);
    } catch (...) {
        groups.pop_back();
        groupKeys.pop_back();
        releaseState(state);
        throw;
    }
    return true;
}

// Works in place, so earlier reductions count for later groups. Example: zone x <= 7, one group
// with receiver r1 on x >= 5, another with r2 on x <= 3, both edges from one location. In the
// first group {sender} on x < 5 loses x <= 3 to {sender, r2}; the rest, 3 < x < 5, is covered by
// the second group's {sender} on x > 3 and goes. That one then loses x >= 5 to {sender, r1}, so 3
// < x < 5 is left exactly once.
void SuccessorFilterBroadcast::reduceGroups()
{
    if (groups.size() <= 1)
        return;
    for (std::size_t c = 0; c < groups.size(); ++c) {
        Group& group = groups[c];
        for (std::size_t qi = 0; qi < group.size();) {
            BroadcastHelper& q = *group[qi];
            std::vector<const Location*> sources;
            for (const Edge* edge : q.edges)
                sources.push_back(edge->source);
            for (std::size_t j = 0; j < groups.size(); ++j) {
                if (j == c || groupKeys[j] != groupKeys[c])
                    continue;
                for (const auto& p : groups[j]) {
                    // Only another choice of receivers of the same sender edge stands for q's
                    // transition: another sender's broadcast is a transition of its own.
                    if (p->edges.front() != q.edges.front())
                        continue;
                    // Another edge from a location q already has is an alternative choice, not a
                    // missing receiver. One missing receiver is enough, so the zone is subtracted
                    // once.
                    for (const Edge* edge : p->edges)
                        if (std::find(sources.begin(), sources.end(), edge->source) == sources.end()) {
                            q.zone.subtract(p->zone);
                            break;
                        }
                }
            }
            bool removed = q.zone.isEmpty();
            if (!removed) {
                q.zone.mergeReduce();
                for (std::size_t j = 0; j < groups.size() && !removed; ++j) {
                    if (j == c || groupKeys[j] != groupKeys[c])
                        continue;
                    for (const auto& p : groups[j])
                        if (p->edges == q.edges && q.zone.isSubsetOf(p->zone)) {
                            // Since a covered partial is erased before the next one is tested, one
                            // of two equal partials survives.
                            removed = true;
                            break;
                        }
                }
            }
            if (removed)
                group.erase(group.begin() + static_cast<std::ptrdiff_t>(qi));
            else
                ++qi;
        }
    }
}

void SuccessorFilterBroadcast::flush()
{
    reduceGroups();
    // Take everything out first: an exception leaves the filter empty.
    std::vector<Group> collected;
    std::vector<SymbolicState*> states;
    collected.swap(groups);
    states.swap(groupStates);
    groupKeys.clear();
    std::vector<const Edge*> edges;
    std::size_t g = 0;
    try {
        for (; g < collected.size(); ++g) {
            const Group& group = collected[g];
            for (std::size_t i = 0; i < group.size(); ++i) {
                const BroadcastHelper& partial = *group[i];
                // A group of n partials needs n - 1 duplicates, taken before the original is used
                // because applySuccessor changes locations and variables in place.
                SymbolicState* state = states[g];
                if (i + 1 == group.size())
                    states[g] = nullptr;  // the last partial takes the collected state itself
                else
                    state = state->duplicate();
                StateGuard guard(state);
                state->setFed(partial.zone);
                edges.assign(partial.edges.begin(), partial.edges.end());
                edges.push_back(nullptr);
                Successor successor{state, internEdgeVector(edges.data()), partial.extra};
                if (!allowedByStrategy(state, successor.edges))
                    continue;
                // The guards were applied in collect, so enable is not called again. The answer of
                // applySuccessor is dropped: a refusal does not stop the remaining partials.
                SymbolicEvalContext context(guard.release());
                applySuccessor(successor, context);
            }
            // Still set only for a group without partials, since the last partial clears it.
            if (states[g] != nullptr) {
                releaseState(states[g]);
                states[g] = nullptr;
            }
        }
    } catch (...) {
        // Entries before g are null by now; the one at g is still owned here unless its last
        // partial was being emitted.
        for (; g < states.size(); ++g)
            if (states[g] != nullptr)
                releaseState(states[g]);
        throw;
    }
}

bool FilterSuccessorByTransition::put(Successor* item)
{
    if (item == nullptr)
        return false;
    if (edgeVectorEquals(orEmpty(item->edges), wantedTransition))
        return next->put(item);
    releaseState(item->state);
    return false;
}

}  // namespace pipeline
