/*
 * Collects the transitions of one source state and, when the end item arrives, decides which may
 * go on and with what part of the state's zone. The end item's state goes to resolveState, which
 * sorts the transitions if the order is total and then picks one of four forwarding routines,
 * depending on whether the model has clocks and whether the order is total. Ownership moves along:
 * resolveState guards the state while sorting, then releases it to the chosen routine, which
 * guards it again. For a partial order SYSTEM must be set before the end item, or the sorted
 * routines are used.
 */
#include "pipeline/successors/priority_filter.h"

#include "model/expressions/clock_constraints.h"
#include "model/system/edge_vector.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace pipeline {

namespace {

bool isBroadcastSend(const System& system, std::int32_t syncValue)
{
    // Sends have positive values, so a receive (negative) or an internal edge (0) stops here and
    // channelOf is not asked.
    return syncValue > 0 && system.channelOf(syncValue).broadcast;
}

std::shared_ptr<Expression> both(std::shared_ptr<Expression> a, std::shared_ptr<Expression> b)
{
    return a == nullptr ? b : makeConjunction(a, b);
}

// Evaluating a clock condition on a state cuts its zone; true while something is left.
bool holdsOn(SymbolicState* state, const std::shared_ptr<Expression>& condition)
{
    SymbolicEvalContext context(state);
    return condition->evaluate(context) != 0;
}

}  // namespace

void PriorityFilter::setProperty(const char* key, const void* value)
{
    if (key == key::SYSTEM)
        partialOrder = !static_cast<const System*>(value)->priorityOrderTotal;
}

bool PriorityFilter::hasHigherPriority(SymbolicState* state, const Edge* const* a, const Edge* const* b) const
{
    SymbolicEvalContext context(state);
    return state->system->outranks(context, a, b);
}

std::shared_ptr<Expression> PriorityFilter::disablingCondition(SymbolicState* state,
                                                               const Edge* const* transition) const
{
    SymbolicEvalContext context(state);
    // The first edge decides, so the transition must hold at least one edge, and a broadcast's
    // sender must come first.
    const bool senderOnly = isBroadcastSend(*state->system, syncValue(*transition[0], context));
    std::shared_ptr<Expression> condition;
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge) {
        if ((*edge)->clockGuard != nullptr) {
            std::shared_ptr<Expression> negated = negation((*edge)->clockGuard);
            // One failing guard is enough to disable the transition, hence the disjunction: guards
            // x >= 5 and y < 3 give x < 5 or y >= 3.
            condition = condition == nullptr ? negated : std::make_shared<OrExpr>(condition, negated);
        }
        if (senderOnly)
            break;
    }
    // Without clock guards the transition is never disabled by the clocks.
    return condition != nullptr ? condition : std::make_shared<Constant>(0);
}

bool PriorityFilter::put(Successor* item)
{
    assert(item != nullptr);
    if (item->edges != nullptr && *item->edges != nullptr) {
        pendingTransitions.push_back(internEdgeVector(item->edges));
        return true;
    }
    // A failure must empty the queue too, or the next source state would inherit these
    // transitions.
    try {
        resolveState(item->state);
    } catch (...) {
        pendingTransitions.clear();
        throw;
    }
    pendingTransitions.clear();
    next->put(nullptr);
    return true;
}

void PriorityFilter::pass(SymbolicState* state, const Edge* const* transition, std::shared_ptr<Expression> attachment)
{
    Successor successor{state, transition, std::move(attachment)};
    next->put(&successor);
}

void PriorityFilter::resolveState(SymbolicState* state)
{
    StateGuard guard(state);
    if (!partialOrder)
        std::stable_sort(pendingTransitions.begin(), pendingTransitions.end(),
                         [&](const Edge* const* t, const Edge* const* u) { return hasHigherPriority(state, t, u); });
    // The dimension counts the reference clock, so 1 means a model without clocks.
    const bool dense = state->getFed().dimension() > 1;
    guard.release();
    if (!dense && !partialOrder)
        forwardTopGroup(state);
    else if (!dense)
        forwardMaximal(state);
    else if (partialOrder)
        forwardRestricted(state);
    else
        forwardByGroups(state);
}

void PriorityFilter::forwardTopGroup(SymbolicState* state)
{
    StateGuard guard(state);
    if (pendingTransitions.empty())
        return;
    const Edge* const* top = pendingTransitions.front();
    for (const Edge* const* t : pendingTransitions) {
        // The list is sorted, so the first transition outranked by the top one ends the group: of
        // priorities 2, 2, 1 two pass.
        if (hasHigherPriority(state, top, t))
            break;
        pass(state->clone(), t, nullptr);
    }
}

void PriorityFilter::forwardMaximal(SymbolicState* state)
{
    StateGuard guard(state);
    // Survivors are gathered before the first is passed on, because the last one takes the source
    // state itself and the comparisons still need it.
    std::vector<const Edge* const*> survivors;
    for (const Edge* const* t : pendingTransitions)
        if (std::none_of(pendingTransitions.begin(), pendingTransitions.end(),
                         [&](const Edge* const* p) { return hasHigherPriority(state, p, t); }))
            survivors.push_back(t);
    for (std::size_t i = 0; i < survivors.size(); ++i)
        pass(i + 1 == survivors.size() ? guard.release() : state->clone(), survivors[i], nullptr);
}

void PriorityFilter::forwardRestricted(SymbolicState* state)
{
    StateGuard guard(state);
    for (const Edge* const* t : pendingTransitions) {
        std::shared_ptr<Expression> restriction;
        for (const Edge* const* p : pendingTransitions)
            if (hasHigherPriority(state, p, t))
                restriction = both(restriction, disablingCondition(state, p));
        StateGuard copy(state->clone());
        // The check cuts the copy and leaves the source whole, since the next transition may have
        // other rivals.
        if (restriction != nullptr && !holdsOn(copy.get(), restriction))
            continue;
        pass(copy.release(), t, restriction);
    }
}

void PriorityFilter::forwardByGroups(SymbolicState* state)
{
    StateGuard guard(state);
    std::shared_ptr<Expression> restriction;  // X: no transition of the groups before
    std::shared_ptr<Expression> group;        // Y: no transition of the current group
    const Edge* const* leader = nullptr;
    for (const Edge* const* t : pendingTransitions) {
        if (leader == nullptr) {
            leader = t;
        } else if (hasHigherPriority(state, leader, t)) {
            leader = t;
            restriction = both(restriction, group);
            // This cuts the source itself, so later clones start from the reduced zone. Once
            // nothing is left, the lower groups are disabled as well and the loop can end.
            if (!holdsOn(state, group))
                return;
            group = nullptr;
        }
        group = both(group, disablingCondition(state, t));
        pass(state->clone(), t, restriction);
    }
}

}  // namespace pipeline
