/*
 * Computes the part of a symbolic state's zone from which some outgoing transition can be taken,
 * and derives the deadlock predicate and its negation from it. The helper works in two passes: it
 * first collects the state's transitions, then sends each through the copy stage and the optional
 * successor stage and steps the resulting zone back into the source state. One expression
 * subtracts these zones from the state's zone, the other unites them. Both write the result back
 * into the state, so evaluating them changes it.
 */
#include "pipeline/zones/deadlock.h"

#include "base/exceptions.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/visitors.h"
#include "pipeline/combinators.h"
#include "pipeline/component_registry.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"
#include "pipeline/create_component.h"

#include <vector>

namespace pipeline {

namespace {

// A missing clock guard counts as trivial; a single edge with a real one makes the whole
// transition non-trivial.
bool hasTrivialClockGuards(const Edge* const* edges)
{
    for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
        if ((*edge)->clockGuard != nullptr && !(*edge)->clockGuard->isTrivial())
            return false;
    return true;
}

}  // namespace

DeadlockHelper::DeadlockHelper(ComponentRegistry& registry) : registry(registry)
{
    transitionFilter = children.add(createAs<Filter<SymbolicState, Successor>>(registry, component::TRANSITION_FILTER));
    copyFilter = children.add(createAs<Filter<Successor, Successor>>(registry, component::COPY_FILTER));
    auto* successorFilter = children.add(createAs<Filter<Successor, Successor>>(registry, component::SUCCESSOR_FILTER));
    if (transitionFilter == nullptr || copyFilter == nullptr)
        throw Bug("The deadlock check needs a transition and a copy stage");
    // Both sinks lead back into this object: the first ends the collecting pass, the second ends
    // the pass that computes zones.
    Sink<Successor>* collect = children.add(makeMemberSink(this, &DeadlockHelper::collectTransition).release());
    Sink<Successor>* emit = children.add(makeMemberSink(this, &DeadlockHelper::emitEnablingZone).release());
    transitionFilter->connect(collect);
    if (successorFilter != nullptr) {
        copyFilter->connect(successorFilter);
        successorFilter->connect(emit);
    } else {
        copyFilter->connect(emit);
    }
}

void DeadlockHelper::setProperty(const char* key, const void* value)
{
    CompoundFilter::setProperty(key, value);
    if (key == key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
}

bool DeadlockHelper::collectTransition(Successor* successor)
{
    // End markers and empty transitions carry no edges; they are skipped, and true lets the
    // enumeration go on.
    if (successor == nullptr || successor->edges == nullptr || *successor->edges == nullptr)
        return true;
    // The transition is kept beyond this call, until the second pass in put, so the interned
    // vector is stored instead of the successor's own pointer.
    const Edge* const* transition = internEdgeVector(successor->edges);
    // A transition without a real clock guard tends to cover more of the zone, so trying it first
    // can let the receiving stage refuse early and spare the rest.
    if (hasTrivialClockGuards(transition))
        transitions.push_front(transition);
    else
        transitions.push_back(transition);
    return true;
}

bool DeadlockHelper::put(SymbolicState* state)
{
    transitions.clear();
    // The transition stage owns what it is given until its end marker: it gets a copy, so
    // that an error inside it cannot give the caller's state to the pool.
    SymbolicState* probe = state->clone();
    transitionFilter->put(probe);
    releaseState(probe);

    // Cleared for each state, so that a refusal during an earlier evaluation does not cut this one
    // short.
    stopped = false;
    if (transitions.empty())
        return true;
    // The source state that emitEnablingZone steps back into; it must be set before the first item
    // reaches the copy stage.
    current = state;
    for (const Edge* const* transition : transitions) {
        if (stopped)
            break;
        Successor item{state, transition, nullptr};
        copyFilter->put(&item);
    }
    // The end marker is sent even after a stop, because the loop breaks instead of returning. The
    // flag is read only afterwards, so a zone refused while the marker is handled still counts.
    Successor end{state->clone(), emptyTransition(), nullptr};
    copyFilter->put(&end);
    return !stopped;
}

bool DeadlockHelper::emitEnablingZone(Successor* successor)
{
    if (successor == nullptr)
        return true;  // the copy stage's end of batch
    // The successor's state ends its way here: the guard is never released, so every exit,
    // including an exception, gives the state back.
    StateGuard guard(successor->state);
    SymbolicState* target = successor->state;
    {
        SymbolicEvalContext context(target);
        // No valuation survives the target's invariants, so this transition enables nothing; the
        // others must still be tried.
        if (!target->system->checkInvariants(context))
            return true;
    }
    dbm::fed_t zone = target->getFed();
    // Turns the zone after the transition into the zone before it. With guard x >= 5 and a source
    // zone 3 <= x <= 7, the target zone 5 <= x <= 7 steps back to 5 <= x <= 7.
    current->stepBack(successor->edges, zone, successor->attachment);
    // The source state decides, since the delay comes before the transition. If it may wait, the
    // zone 5 <= x <= 7 grows downwards to 0 <= x <= 7; otherwise only the valuations enabled right
    // now count.
    if (!current->hasUrgentOrCommittedLocation() && !current->hasEnabledUrgentSync()) {
        const System& sys = *current->system;
        // Room for two sets of one bit per clock, each rounded up to whole 32-bit words: dimension
        // 33 needs 2 * 2 = 4 words.
        std::vector<std::int32_t> rates(2 * ((zone.dimension() + 31) / 32), 0);
        SymbolicEvalContext context(current);
        if (sys.hasClockRates && sys.computeRates(context, rates.data()))
            zone.pastStopped(reinterpret_cast<const std::uint32_t*>(rates.data()));
        else
            zone.past();
    }
    // The refusal is only noted here and true is still returned; the loop in put reads the flag
    // before it sends the next transition.
    if (!next->put(&zone))
        stopped = true;
    return true;
}

}  // namespace pipeline

namespace {

constexpr const char* symbolicOnly = "Deadlock check is supported only on symbolic states.";

SymbolicState& symbolicStateOf(EvaluationContext& context)
{
    SymbolicState* state = context.getSymbolicState();
    if (state == nullptr)
        throw LogicError("%s", symbolicOnly);
    return *state;
}

}  // namespace

DeadlockExpr::DeadlockExpr(ComponentRegistry& registry, System& system)
    : Expression(false, false), registry(registry), system(system), accumulator(1)
{
    auto* adapter = children.add(pipeline::makeMemberSink(this, &DeadlockExpr::subtractEnabling).release());
    deadlockHelper = children.add(new pipeline::DeadlockHelper(registry));
    deadlockHelper->connect(adapter);
    deadlockHelper->setProperty(pipeline::key::SYSTEM, &system);
    adapter->setProperty(pipeline::key::SYSTEM, &system);
    // Connections and the system are in place before either stage is initialised.
    deadlockHelper->init();
    adapter->init();
}

DeadlockExpr::~DeadlockExpr() { pipeline::Connectable::broadcastDone(children); }

void DeadlockExpr::accept(ExpressionVisitor& visitor) { visitor.visitDeadlockExpr(*this); }

std::shared_ptr<Expression> DeadlockExpr::negate(const std::shared_ptr<Expression>&) { return std::make_shared<NotDeadlockExpr>(registry, system); }

bool DeadlockExpr::subtractEnabling(dbm::fed_t* zone)
{
    accumulator.subtract(*zone);
    // Once nothing is left, no further transition can change the answer; false makes the helper
    // stop.
    return !accumulator.isEmpty();
}

std::int32_t DeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState& state = symbolicStateOf(context);
    accumulator = state.getFed();
    try {
        deadlockHelper->put(&state);
    } catch (...) {
        // The state's zone is replaced only after the helper has finished, so an exception leaves
        // just the accumulator to reset.
        accumulator = dbm::fed_t(1);
        throw;
    }
    state.setFed(accumulator);
    accumulator = dbm::fed_t(1);
    return state.getFed().isEmpty() ? 0 : 1;
}

NotDeadlockExpr::NotDeadlockExpr(ComponentRegistry& registry, System& system)
    : Expression(false, false), registry(registry), system(system),
      accumulator(static_cast<dbm::cindex_t>(system.clocks.size()))
{
    deadlockHelper = children.add(new pipeline::DeadlockHelper(registry));
    auto* adapter = children.add(pipeline::makeMemberSink(this, &NotDeadlockExpr::uniteEnabling).release());
    deadlockHelper->connect(adapter);
    adapter->setProperty(pipeline::key::SYSTEM, &system);
    deadlockHelper->setProperty(pipeline::key::SYSTEM, &system);
    adapter->init();
    deadlockHelper->init();
}

NotDeadlockExpr::~NotDeadlockExpr() { pipeline::Connectable::broadcastDone(children); }

void NotDeadlockExpr::accept(ExpressionVisitor& visitor) { visitor.visitNotDeadlockExpr(*this); }

std::shared_ptr<Expression> NotDeadlockExpr::negate(const std::shared_ptr<Expression>&) { return std::make_shared<DeadlockExpr>(registry, system); }

void NotDeadlockExpr::normalise() { throw Bug("NotDeadlockExpr::normalise() is not implemented"); }

bool NotDeadlockExpr::uniteEnabling(dbm::fed_t* zone)
{
    accumulator.unionWith(*zone);
    // The union needs the zones of all transitions, so none is ever refused.
    return true;
}

std::int32_t NotDeadlockExpr::evaluate(EvaluationContext& context)
{
    SymbolicState& state = symbolicStateOf(context);
    try {
        // Relies on an empty accumulator, which the constructor provides and both ways out of this
        // method restore.
        deadlockHelper->put(&state);
    } catch (...) {
        accumulator.clear();
        throw;
    }
    // The enabling zones closed under the past can reach below the zone the state had: keep
    // them within it.
    dbm::fed_t enabled = accumulator;
    // For example, a state zone 3 <= x <= 7 and an enabling zone 0 <= x <= 7 leave 3 <= x <= 7.
    enabled.intersectWith(state.getFed());
    state.setFed(enabled);
    accumulator.clear();
    return state.getFed().isEmpty() ? 0 : 1;
}
