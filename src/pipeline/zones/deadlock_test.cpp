/*
 * Evaluates the deadlock predicate and its negation on a one-edge network with a single clock,
 * then inspects the zone left in the state. The fixture supplies the network and a registry with
 * the three stages the predicate builds its chain from. Single tests change the location, guard,
 * invariant or update before they build the expression.
 */
#include "pipeline/zones/deadlock.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "pipeline/component_registry.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// Starts from an empty table, so that only the stages registered here can take part.
ComponentRegistry successorRegistry()
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::COPY_FILTER, &makeStage<pipeline::LazyCopyFilter>);
    registry.add(component::SUCCESSOR_FILTER, &makeStage<pipeline::SuccessorFilter>);
    return registry;
}

// P: A -(x >= 5)-> B, zone 3 <= x <= 7.
struct Guarded
{
    Guarded()
    {
        x = n.clock("x");
        auto* p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
        // The lower bound is written as a difference to the reference clock 0: 0 - x <= -5 means x
        // >= 5.
        edge = n.edge(a, b, 0, nullptr, clockTerm(0, x, -5, false));
    }
    SymbolicState* state() { return n.state({lessEqual(0, x, -3), lessEqual(x, 0, 7)}); }

    TestNetwork n;
    // Expressions keep a reference to this registry and to the system, so the fixture is declared
    // before them and outlives them.
    ComponentRegistry registry = successorRegistry();
    std::uint32_t x;
    Location* a;
    Location* b;
    Edge* edge;
};

// The edge is enabled in 5 <= x <= 7; closed under the past this becomes 0 <= x <= 7, which covers
// the whole zone 3 <= x <= 7 and leaves no deadlock.
TEST(DeadlockExpr, TimeThatMayPassReachesTheGuard)
{
    Guarded g;
    DeadlockExpr deadlock(g.registry, *g.n.system);
    SymbolicState* state = g.state();
    SymbolicEvalContext context(state);
    EXPECT_EQ(deadlock.evaluate(context), 0);
    EXPECT_TRUE(state->getFed().isEmpty());
    System::releaseSymbolicState(state);
}

TEST(DeadlockExpr, InACommittedLocationOnlyTheGuardedPartEscapes)
{
    Guarded g;
    // No time may pass in a committed location, so the enabling zone stays 5 <= x <= 7 and 3 <= x
    // < 5 remains deadlocked.
    g.a->committed = true;
    DeadlockExpr deadlock(g.registry, *g.n.system);
    SymbolicState* state = g.state();
    SymbolicEvalContext context(state);
    EXPECT_EQ(deadlock.evaluate(context), 1);
    // Bounds are passed in raw form: twice the constant, plus one when the bound is not strict. So
    // -2 * 5 + 1 stands for x >= 5, and 2 * 5 for x < 5.
    EXPECT_FALSE(state->getFed().satisfies(0, g.x, -2 * 5 + 1));  // nothing with x >= 5
    EXPECT_TRUE(state->getFed().satisfies(0, g.x, -2 * 3 + 1));   // x = 3 stays
    EXPECT_EQ(state->getFed().loosestUpperBound(g.x), 2 * 5);     // x < 5

    NotDeadlockExpr live(g.registry, *g.n.system);
    SymbolicState* other = g.state();
    SymbolicEvalContext otherContext(other);
    EXPECT_EQ(live.evaluate(otherContext), 1);
    EXPECT_FALSE(other->getFed().satisfies(g.x, 0, 2 * 5));  // nothing with x < 5
    System::releaseSymbolicState(state);
    System::releaseSymbolicState(other);
}

TEST(DeadlockExpr, AStateWithoutTransitionsIsDeadlockedEverywhere)
{
    Guarded g;
    // A guard that is constantly false removes the only transition, so the helper emits no zone at
    // all.
    g.edge->guard = constant(0);
    DeadlockExpr deadlock(g.registry, *g.n.system);
    NotDeadlockExpr live(g.registry, *g.n.system);
    SymbolicState* state = g.state();
    const dbm::fed_t before = state->getFed();
    SymbolicEvalContext context(state);
    EXPECT_EQ(deadlock.evaluate(context), 1);
    EXPECT_TRUE(state->getFed().approxRelation(before) == dbm::relation_t(3));
    // This evaluation starts from the zone the first one left, which is still the full one; the
    // union of no zones then empties it.
    EXPECT_EQ(live.evaluate(context), 0);
    EXPECT_TRUE(state->getFed().isEmpty());
    System::releaseSymbolicState(state);
}

TEST(DeadlockExpr, ASuccessorViolatingItsInvariantEnablesNothingButAResetHelps)
{
    Guarded g;
    // The guard needs x >= 5 while B allows at most 2, so the target zone is empty and the whole
    // source zone, up to x <= 7, stays deadlocked.
    g.b->invariant = clockTerm(g.x, 0, 2, false);  // x <= 2 in B
    {
        DeadlockExpr deadlock(g.registry, *g.n.system);
        SymbolicState* state = g.state();
        SymbolicEvalContext context(state);
        EXPECT_EQ(deadlock.evaluate(context), 1);
        EXPECT_EQ(state->getFed().loosestUpperBound(g.x), 2 * 7 + 1);
        System::releaseSymbolicState(state);
    }
    const std::uint32_t x = g.x;
    // With x set to 0 on the way, the invariant of B holds. Stepping back restores the guard's x
    // >= 5, and waiting reaches it from all of 3 <= x <= 7.
    g.edge->update = scripted([x](EvaluationContext& c) {
        c.setClock(x, 0);
        return 1;
    });
    DeadlockExpr deadlock(g.registry, *g.n.system);
    SymbolicState* state = g.state();
    SymbolicEvalContext context(state);
    EXPECT_EQ(deadlock.evaluate(context), 0);
    System::releaseSymbolicState(state);
}

TEST(DeadlockExpr, RefusesContextsWithoutASymbolicStateAndNegatesIntoTheOther)
{
    Guarded g;
    auto deadlock = std::make_shared<DeadlockExpr>(g.registry, *g.n.system);
    // A plain context carries no symbolic state, which must end in the error and not in an answer.
    EvaluationContext concrete;
    try {
        deadlock->evaluate(concrete);
        FAIL() << "evaluated";
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Deadlock check is supported only on symbolic states.");
    }
    auto negated = negation(deadlock);
    EXPECT_NE(dynamic_cast<NotDeadlockExpr*>(negated.get()), nullptr);
    EXPECT_NE(dynamic_cast<DeadlockExpr*>(negation(negated).get()), nullptr);
    EXPECT_FALSE(deadlock->isTrivial());
    EXPECT_THROW(dynamic_cast<NotDeadlockExpr&>(*negated).normalise(), Bug);
}

}  // namespace
