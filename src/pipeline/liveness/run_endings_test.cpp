/*
 * Checks the detectors and the delay stages on a network with one location, one clock and no
 * edges, where the expected zones can be worked out by hand. A test sets an invariant, the
 * committed flag, a predicate or a strategy, puts a state straight into a stage, and reads the
 * reports or the successors that reach the sink. Ownership differs between the two groups: a state
 * put into a detector stays with the test, which releases it, while a delay stage takes its state
 * over.
 */
#include "pipeline/liveness/run_endings.h"

#include "base/exceptions.h"
#include "model/expressions/clock_constraints.h"
#include "pipeline/component_registry.h"
#include "pipeline/liveness/liveness_test_support.h"
#include "pipeline/properties.h"
#include "pipeline/stage_factory.h"
#include "pipeline/stub_strategy.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// An otherwise empty registry with the stages from which the detector's helper builds its chain.
ComponentRegistry successorRegistry()
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::COPY_FILTER, &makeStage<pipeline::LazyCopyFilter>);
    registry.add(component::SUCCESSOR_FILTER, &makeStage<pipeline::SuccessorFilter>);
    return registry;
}

// Two federations can split the same valuations into different zones, so equality is tested as
// inclusion both ways.
bool sameValuations(const dbm::fed_t& a, const dbm::fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

// A strategy that waits only where x <= 1 and takes actions nowhere else.
class WaitBelowOne : public StubStrategy
{
public:
    explicit WaitBelowOne(std::uint32_t x, bool stable = true) : x(x), stable(stable) {}
    bool isZoneStable() const override { return stable; }
    // The transition is ignored: the empty one, by which the unboundedness test asks where the
    // strategy waits, gets the same cut as any other.
    bool restrictToAction(SymbolicState& state, const Edge* const*) override
    {
        // Clock 0 is the constant zero, so this reads x - 0 <= 1. Lower bounds are written the
        // other way round: lessEqual(0, x, -7) is x >= 7.
        dbm::diff_constraint_t bound = lessEqual(x, 0, 1);
        state.getFed().addConstraints(&bound, 1);
        return !state.getFed().isEmpty();
    }
    void restrictToWait(SymbolicState& state, const std::int32_t*) override
    {
        state.delay();
        dbm::diff_constraint_t bound = lessEqual(x, 0, 1);
        state.getFed().addConstraints(&bound, 1);
    }

private:
    std::uint32_t x;
    bool stable;
};

// googletest builds a fresh fixture for each test, so an invariant or flag set on the location
// does not carry over. With no edge in the network, a deadlock depends on delay alone.
struct OneLocation : ::testing::Test
{
    OneLocation()
    {
        x = n.clock("x");
        auto* p = n.process("P");
        a = n.location(p, "A");
    }
    TestNetwork n;
    std::uint32_t x;
    Location* a;
    TraceLog log;
};

// With no invariant the delayed copy equals the state's zone x >= 0, so no delay leaves it, and no
// transition shrinks what remains: a deadlock. The same zone has no upper bound on x, which makes
// it unbounded as well. Hence two reports of {3, 3}.
TEST_F(OneLocation, AStateWithoutTransitionsAndWithoutInvariantIsDeadlockedAndUnbounded)
{
    ComponentRegistry registry = successorRegistry();
    pipeline::DeadlockDetector deadlocks(registry);
    deadlocks.setProperty(pipeline::key::SYSTEM, n.system.get());
    deadlocks.connect(&log);
    pipeline::UnboundednessDetector unbounded;
    unbounded.connect(&log);
    deadlocks.init();

    SymbolicState* s = n.state();
    s->delay();
    s->setTraceIndex(3);
    Successor item{s, emptyTransition(), nullptr};
    EXPECT_TRUE(deadlocks.put(&item));
    EXPECT_TRUE(unbounded.put(&item));
    ASSERT_EQ(log.reports.size(), 2u);
    EXPECT_EQ(log.reports[0], (trace_t{3, 3}));
    EXPECT_EQ(log.reports[1], (trace_t{3, 3}));
    deadlocks.done();
    System::releaseSymbolicState(s);
}

TEST_F(OneLocation, AZoneThatCanStillDelayIntoItsInvariantIsNoDeadlock)
{
    a->invariant = clockTerm(x, 0, 10, false);
    ComponentRegistry registry = successorRegistry();
    pipeline::DeadlockDetector deadlocks(registry);
    deadlocks.setProperty(pipeline::key::SYSTEM, n.system.get());
    deadlocks.connect(&log);
    deadlocks.init();
    SymbolicState* cut = n.state({lessEqual(x, 0, 5)});  // x <= 5 under the invariant x <= 10
    EXPECT_FALSE(deadlocks.isDeadlocked(*cut));
    // Here the zone fills the invariant: the delayed copy is again x <= 10, nothing lies beyond
    // the zone, and all of it stays deadlocked.
    SymbolicState* closed = n.state({lessEqual(x, 0, 10)});
    EXPECT_TRUE(deadlocks.isDeadlocked(*closed));
    deadlocks.done();
    System::releaseSymbolicState(cut);
    System::releaseSymbolicState(closed);
}

// Lower/upper extrapolation drops the upper bound x <= 10 when no guard reads x from below,
// so the zone reaches beyond the invariant: time still cannot pass without bound there. The
// zone the detector was handed stays as it was.
TEST_F(OneLocation, AZoneBeyondItsInvariantIsUnboundedOnlyWithoutLowerUpperExtrapolation)
{
    a->invariant = clockTerm(x, 0, 10, false);
    struct Case
    {
        bool lowerUpper;
        std::size_t reports;
    };
    // Without the flag the zone is taken as it stands, with no upper bound on x, so there is one
    // report; with it the tested copy is cut to 0 <= x <= 10, so there is none.
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        TraceLog reported;
        pipeline::UnboundednessDetector unbounded;
        unbounded.connect(&reported);
        const std::uint8_t flag = c.lowerUpper ? 1 : 0;
        unbounded.setProperty(pipeline::key::EXTRAPOLATE_LU, &flag);
        SymbolicState* s = n.state();
        s->delay();  // x >= 0, no upper bound: as the extrapolation leaves it
        const dbm::fed_t before = s->getFed();
        Successor item{s, emptyTransition(), nullptr};
        EXPECT_TRUE(unbounded.put(&item));
        EXPECT_EQ(reported.reports.size(), c.reports) << "lower/upper: " << c.lowerUpper;
        EXPECT_TRUE(sameValuations(s->getFed(), before));
        System::releaseSymbolicState(s);
    }
}

TEST_F(OneLocation, CommittedAndUrgentStatesAreNeverUnbounded)
{
    pipeline::UnboundednessDetector unbounded;
    unbounded.connect(&log);
    // Time may not pass in a committed location, so the zone's missing upper bound does not count.
    a->committed = true;
    SymbolicState* s = n.state();
    s->delay();
    Successor item{s, emptyTransition(), nullptr};
    EXPECT_TRUE(unbounded.put(&item));
    EXPECT_TRUE(log.reports.empty());
    System::releaseSymbolicState(s);
}

// The state tested under a strategy is the one just pushed on the path stack: restricting it
// in place would cut the stack state and its transitions down to the wait region.
TEST_F(OneLocation, UnderAStrategyTheUnboundednessTestLeavesTheStateAlone)
{
    WaitBelowOne strategy(x);
    pipeline::UnboundednessDetector unbounded;
    unbounded.connect(&log);
    // The detector keeps the pointer, so the strategy has to outlive it; declared first, it is
    // destroyed last.
    unbounded.setProperty(pipeline::key::STRATEGY, &strategy);
    SymbolicState* s = n.state();
    s->delay();
    const dbm::fed_t before = s->getFed();
    Successor item{s, emptyTransition(), nullptr};
    EXPECT_TRUE(unbounded.put(&item));
    EXPECT_TRUE(log.reports.empty()) << "where the strategy waits, x stays at most 1";
    EXPECT_TRUE(sameValuations(s->getFed(), before));
    System::releaseSymbolicState(s);
}

TEST_F(OneLocation, AStrategyThatIsNotZoneStableIsRefusedByEveryStage)
{
    WaitBelowOne unstable(x, false);
    ComponentRegistry registry = successorRegistry();
    pipeline::DeadlockDetector deadlocks(registry);
    pipeline::UnboundednessDetector unbounded;
    pipeline::RestrictedDelayFilter restricted;
    pipeline::ConvexDelayFilter convex;
    // The list type is spelled out because the four pointers differ in type, and no common element
    // type could be deduced from them.
    for (pipeline::Connectable* stage : std::initializer_list<pipeline::Connectable*>{&deadlocks, &unbounded, &restricted, &convex})
        EXPECT_THROW(stage->setProperty(pipeline::key::STRATEGY, &unstable), LogicError);
}

TEST_F(OneLocation, TheRestrictedDelayKeepsOnlyDelaysThatNeverLeaveThePredicate)
{
    // P = x <= 5 || x >= 10 on x in [0, 3]: delaying keeps [0, 5]; x >= 10 is reachable only
    // through the negation.
    auto predicate = std::make_shared<OrExpr>(clockTerm(x, 0, 5, false), clockTerm(0, x, -10, false));
    pipeline::RestrictedDelayFilter restricted;
    restricted.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(predicate));
    SuccessorLog out(n);
    restricted.connect(&out);
    Successor item{n.state({lessEqual(x, 0, 3)}), emptyTransition(), nullptr};
    EXPECT_TRUE(restricted.put(&item));
    ASSERT_EQ(out.entries.size(), 1u);
    const dbm::fed_t& kept = out.entries[0].state->getFed();
    // Raw bounds are twice the value, plus 1 when the bound itself is included: -2 * 10 + 1 = -19
    // stands for 0 - x <= -10, that is x >= 10, and 2 * 5 + 1 = 11 for x <= 5. Some valuation with
    // x >= 5 under the upper bound 11 can only be x = 5.
    EXPECT_FALSE(kept.satisfies(0, x, -2 * 10 + 1)) << "nothing with x >= 10";
    EXPECT_TRUE(kept.satisfies(0, x, -2 * 5 + 1)) << "x = 5 is kept";
    EXPECT_EQ(kept.loosestUpperBound(x), 2 * 5 + 1);

    // A convex predicate: both delay stages keep the same valuations.
    auto convexPredicate = clockTerm(x, 0, 5, false);
    pipeline::ConvexDelayFilter convex;
    convex.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(convexPredicate));
    pipeline::RestrictedDelayFilter general;
    general.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(convexPredicate));
    SuccessorLog convexOut(n);
    SuccessorLog generalOut(n);
    convex.connect(&convexOut);
    general.connect(&generalOut);
    Successor one{n.state({lessEqual(x, 0, 3)}), emptyTransition(), nullptr};
    Successor two{n.state({lessEqual(x, 0, 3)}), emptyTransition(), nullptr};
    convex.put(&one);
    general.put(&two);
    ASSERT_EQ(convexOut.entries.size(), 1u);
    ASSERT_EQ(generalOut.entries.size(), 1u);
    // Both hold 0 <= x <= 5: the convex stage cuts x >= 0 once, the general one also subtracts x >
    // 5.
    EXPECT_TRUE(sameValuations(convexOut.entries[0].state->getFed(), generalOut.entries[0].state->getFed()));
}

TEST_F(OneLocation, ADelayStageDropsAStateOutsideThePredicate)
{
    auto predicate = clockTerm(x, 0, 5, false);
    pipeline::ConvexDelayFilter convex;
    convex.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(predicate));
    SuccessorLog out(n);
    convex.connect(&out);
    // Read before the state is made, so that giving the state back shows as one more. Its zone x
    // >= 7 lies wholly outside x <= 5: the first restriction leaves nothing and no delay is tried.
    const std::size_t pool = n.poolSize();
    Successor item{n.state({lessEqual(0, x, -7)}), emptyTransition(), nullptr};
    EXPECT_FALSE(convex.put(&item));
    EXPECT_TRUE(out.entries.empty());
    EXPECT_EQ(n.poolSize(), pool + 1) << "the dropped state is back in the pool";
}

}  // namespace
