/*
 * Finds the runs that end without a loop, and lets time pass under the search predicate. The two
 * detectors leave the state they are handed as it is and report its trace index twice; the two
 * delay stages take the state over, change its federation in place, and pass it on or give it
 * back. Both sides use small helpers that evaluate a predicate or the invariants symbolically.
 * Such an evaluation cuts the federation of the state, so a test is also a restriction.
 */
#include "pipeline/liveness/run_endings.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/combinators.h"
#include "pipeline/liveness/zone_time.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"
#include "pipeline/strategy_interface.h"
#include "pipeline/zones/deadlock.h"

#include <cassert>
#include <cstdint>

namespace pipeline {

namespace {

// Constrains the state's federation to the predicate; whether anything is left.
bool restrictTo(SymbolicState& state, Expression& predicate)
{
    SymbolicEvalContext context(&state);
    // After a false answer the federation may already be partly cut, so callers drop the state or
    // assign its zones anew.
    return predicate.evaluate(context) != 0 && !state.getFed().isEmpty();
}

bool invariantsHold(SymbolicState& state)
{
    SymbolicEvalContext context(&state);
    return state.system->checkInvariants(context) && !state.getFed().isEmpty();
}

void report(Sink<trace_t>* output, const SymbolicState& state)
{
    trace_t run{state.getTraceIndex(), state.getTraceIndex()};
    if (output != nullptr)
        output->put(&run);
}

}  // namespace

// --- DeadlockDetector ------------------------------------------------------------------------

DeadlockDetector::DeadlockDetector(ComponentRegistry& registry)
{
    auto* collector = children.add(makeMemberSink<dbm::fed_t>(this, &DeadlockDetector::collect).release());
    helper = children.add(new DeadlockHelper(registry));
    helper->connect(collector);
}

void DeadlockDetector::setProperty(const char* key, const void* value)
{
    time.setProperty(key, value);
    CompoundFilter::setProperty(key, value);
}

bool DeadlockDetector::put(Successor* successor)
{
    if (isDeadlocked(*successor->state))
        report(next, *successor->state);
    return true;
}

// Receives from the helper the valuations from which a transition can be taken, now or after a
// delay, and strikes them out. False means that no candidate for a deadlock is left.
bool DeadlockDetector::collect(dbm::fed_t* enabling)
{
    remaining.subtract(*enabling);
    return !remaining.isEmpty();
}

bool DeadlockDetector::isDeadlocked(const SymbolicState& state)
{
    StateGuard delayed(state.clone());
    SymbolicState& a = *delayed.get();
    const bool mayWait = timeMayPass(a);
    SymbolicEvalContext contextA(&a);
    if (mayWait) {
        time.letTimePass(a);
        a.system->checkInvariants(contextA);
    }
    StateGuard own(state.clone());
    SymbolicState& b = *own.get();
    SymbolicEvalContext contextB(&b);
    b.system->checkInvariants(contextB);

    remaining = b.getFed();
    helper->put(&a);
    if (remaining.isEmpty())
        return false;
    // What the delayed copy has beyond the state's own zone is where time can leave to, so the
    // time predecessors of that part are not deadlocked. For x <= 5 under the invariant x <= 10
    // the part is 5 < x <= 10, whose predecessors cover all of x <= 5. Without waiting the
    // difference is disjoint from `remaining`, and the subtraction below removes nothing.
    a.getFed().subtract(b.getFed());
    if (mayWait)
        timePredecessors(a.getFed(), a);
    remaining.subtract(a.getFed());
    const bool deadlocked = !remaining.isEmpty();
    remaining = dbm::fed_t();
    own.release();
    System::releaseSymbolicState(&b);  // b first, then a (by `delayed`)
    return deadlocked;
}

// --- UnboundednessDetector -------------------------------------------------------------------

void UnboundednessDetector::setProperty(const char* key, const void* value)
{
    if (key == key::STRATEGY)
        takeStrategy(strategy, value);
    else if (key == key::EXTRAPOLATE_LU)
        beyondInvariants = value != nullptr && *static_cast<const std::uint8_t*>(value) != 0;
}

bool UnboundednessDetector::put(Successor* successor)
{
    if (isUnbounded(*successor->state))
        report(next, *successor->state);
    return true;
}

bool UnboundednessDetector::isUnbounded(const SymbolicState& state) const
{
    if (strategy != nullptr) {
        // The strategy restricts in place: test a copy, so that the state on the path stack
        // keeps its zone and its transitions.
        StateGuard waiting(state.clone());
        if (!strategy->restrictToAction(*waiting.get(), emptyTransition()))
            return false;
        // The order matters: invariantsHold cuts the copy back to the invariants before
        // isUnbounded looks at it.
        return timeMayPass(*waiting.get()) && (!beyondInvariants || invariantsHold(*waiting.get())) &&
               waiting.get()->getFed().isUnbounded();
    }
    if (!timeMayPass(state))
        return false;
    if (!beyondInvariants)
        return state.getFed().isUnbounded();
    StateGuard bounded(state.clone());
    return invariantsHold(*bounded.get()) && bounded.get()->getFed().isUnbounded();
}

// --- RestrictedDelayFilter -------------------------------------------------------------------

void RestrictedDelayFilter::setProperty(const char* key, const void* value)
{
    time.setProperty(key, value);
    if (key == key::EXPRESSION) {
        predicate = toExpression(value);
        negated = predicate != nullptr ? negation(predicate) : nullptr;
    }
}

bool RestrictedDelayFilter::put(Successor* successor)
{
    assert(predicate != nullptr && negated != nullptr);
    // From here the guard owns the state, so an early false gives it back to the pool; the release
    // at the end hands it on to the next stage.
    StateGuard guard(successor->state);
    SymbolicState& state = *guard.get();
    if (!restrictTo(state, *predicate))
        return false;
    if (timeMayPass(state)) {
        time.letTimePass(state);
        // Keep, zone by zone, the part of the delay that never passed through the negation.
        const dbm::fed_t delayed = state.getFed();
        dbm::fed_t kept(delayed.dimension());
        for (const dbm::zone_t& z : delayed) {
            // The state's federation serves as scratch space, because predicates are evaluated on
            // a state. Take x <= 5 || x >= 10 and z as x >= 0: `inside` is x <= 5 together with x
            // >= 10, the negation leaves 5 < x < 10, its delay is x > 5, and subtracting that
            // keeps 0 <= x <= 5.
            state.getFed().assignZone(z);
            if (!restrictTo(state, *predicate))
                continue;
            dbm::fed_t inside = state.getFed();
            state.getFed().assignZone(z);
            if (restrictTo(state, *negated)) {
                state.getFed().delay();
                inside.subtract(state.getFed());
            }
            kept.unionWith(inside);
        }
        if (kept.isEmpty())
            return false;
        state.setFed(kept);
    }
    // Waiting may have run past the invariants; this cuts the zones back to them.
    if (!invariantsHold(state))
        return false;
    guard.release();
    return next->put(successor);
}

// --- ConvexDelayFilter -----------------------------------------------------------------------

void ConvexDelayFilter::setProperty(const char* key, const void* value)
{
    time.setProperty(key, value);
    if (key == key::EXPRESSION)
        predicate = toExpression(value);
}

bool ConvexDelayFilter::put(Successor* successor)
{
    assert(predicate != nullptr);
    StateGuard guard(successor->state);
    SymbolicState& state = *guard.get();
    if (!restrictTo(state, *predicate))
        return false;
    if (timeMayPass(state)) {
        time.letTimePass(state);
        // One cut is enough for a convex predicate, as a delay between two points inside it stays
        // inside. The answer is not needed here: invariantsHold also refuses an empty federation.
        restrictTo(state, *predicate);
    }
    if (!invariantsHold(state))
        return false;
    guard.release();
    return next->put(successor);
}

}  // namespace pipeline
