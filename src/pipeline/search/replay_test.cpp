/*
 * Checks the replay of recorded traces, and the two searches over its final steps, on a small
 * one-process network. A Chain supplies the network, the stages and a trace store; a test records
 * a trace, builds a start state, replays, and inspects the Path steps that come out. Where several
 * zones are in play they are told apart by x - y, which delay leaves unchanged because both clocks
 * advance together. The start state stays with the test, which releases it at the end.
 */
#include "pipeline/search/replay.h"

#include "base/exceptions.h"
#include "model/system/edge_vector.h"
#include "pipeline/component_registry.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/zones/delay_filter.h"
#include "pipeline/test_network.h"
#include "pipeline/trace.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// Maps each stage name to a factory function. These filters are made without arguments, so
// makeStage ignores the registry it is handed.
ComponentRegistry replayRegistry()
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::DELAY_FILTER, &makeStage<pipeline::DelayFilter>);
    registry.add(component::SUCCESSOR_FILTER, &makeStage<pipeline::SuccessorFilter>);
    registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::COPY_FILTER, &makeStage<pipeline::LazyCopyFilter>);
    return registry;
}

// P: A -e1-> B -e2-> C over clocks x and y.
struct Chain
{
    Chain()
    {
        x = n.clock("x");
        y = n.clock("y");
        auto* p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
        c = n.location(p, "C");
        e1 = n.edge(a, b, 0, nullptr, nullptr, nullptr, "e1");
        e2 = n.edge(b, c, 0, nullptr, nullptr, nullptr, "e2");
    }

    // The trace of the given edges, one transition each.
    std::shared_ptr<Trace> trace(std::initializer_list<const Edge*> edges)
    {
        // The root record has no transition and no parent (-1). Each later record names the one
        // before it, so the last index alone identifies the trace; with no edges that is the root
        // itself, which gives an empty trace.
        std::int32_t index = store->append(nullptr, -1);
        for (const Edge* edge : edges) {
            // An edge vector ends with a null entry. This array lives for one iteration only, so
            // the store is given the interned vector instead.
            const Edge* vector[] = {edge, nullptr};
            index = store->append(internEdgeVector(vector), index);
        }
        return store->createTrace(index);
    }

    // A start state whose zone is the union of x - y == d for each d.
    SymbolicState* start(std::initializer_list<std::int32_t> differences)
    {
        SymbolicState* state = n.state();
        // Begins with no zones at all; beginning with the state's own zone would swallow the
        // separate differences.
        dbm::fed_t zones(state->getFed().dimension());
        for (std::int32_t d : differences) {
            dbm::fed_t zone = state->getFed();
            // A raw bound is twice its value, plus 1 when it is not strict. For d = 5 the two
            // bounds are 11 (x - y <= 5) and -9 (y - x <= -5), which together pin x - y to 5.
            zone.addConstraint(x, y, 2 * d + 1);
            zone.addConstraint(y, x, -2 * d + 1);
            zones.unionWith(zone);
        }
        state->setFed(zones);
        return state;
    }

    // Declared first and so destroyed last. Steps give their states back to the network's pool, so
    // a test declares its Chain before its frontier lists.
    TestNetwork n;
    ComponentRegistry registry = replayRegistry();
    std::shared_ptr<MemoryTraceStore> store = std::make_shared<MemoryTraceStore>();
    std::uint32_t x;
    std::uint32_t y;
    Location* a;
    Location* b;
    Location* c;
    Edge* e1;
    Edge* e2;
};

// Reads the upper bound on x - y in the first zone; the shift drops the strictness bit, so 11
// gives 5. This is the exact difference only where the zone pins it, as the zones made by start()
// do.
std::int32_t differenceOf(const Path& path, std::uint32_t x, std::uint32_t y)
{
    return path.state->getFed().front().bound(x, y) >> 1;
}

TEST(Replay, AnEmptyTraceGivesTheDelayedStartOneStepPerZoneSecondZoneFirst)
{
    Chain t;
    SymbolicState* start = t.start({0, 5, 10});
    ASSERT_EQ(start->getFed().size(), 3u);
    // The order of the zones in the delayed start state's federation.
    const std::vector<std::int32_t> inFederationOrder = [&] {
        // Delay changes a state in place, hence the clone. The order is read from it, not assumed
        // to be 0, 5, 10, since the federation may hold its zones differently.
        SymbolicState* delayed = start->clone();
        delayed->delay();
        std::vector<std::int32_t> order;
        for (const auto& zone : delayed->getFed())
            order.push_back(zone.bound(t.x, t.y) >> 1);
        System::releaseSymbolicState(delayed);
        return order;
    }();
    pipeline::PathList frontier;
    auto empty = t.trace({});
    pipeline::replayTrace(t.registry, *start, *empty, frontier);
    ASSERT_EQ(frontier.size(), 3u);
    std::vector<std::int32_t> got;
    for (const auto& path : frontier) {
        EXPECT_EQ(path->parent, nullptr);
        EXPECT_EQ(path->state->getFed().size(), 1u);
        got.push_back(differenceOf(*path, t.x, t.y));
    }
    // If the federation holds 0, 5, 10, the steps must come as 5, 10, 0.
    EXPECT_EQ(got, (std::vector<std::int32_t>{inFederationOrder[1], inFederationOrder[2], inFederationOrder[0]}));
    System::releaseSymbolicState(start);
}

TEST(Replay, StepsAreLinkedToTheirSourcesAndOnlyMaximalStatesStay)
{
    Chain t;
    SymbolicState* start = t.n.state({lessEqual(t.x, t.y, 0), lessEqual(t.y, t.x, 0)});
    // A second zone included in the first after the delay: x == y and x <= 3.
    dbm::fed_t zones = start->getFed();
    dbm::fed_t smaller = zones;
    smaller.addConstraint(t.x, 0, 2 * 3 + 1);
    // Once time passes, the limit x <= 3 is lifted and both zones cover the same valuations, so
    // one of them must go.
    zones.appendAll(smaller);
    start->setFed(zones);
    pipeline::PathList frontier;
    auto trace = t.trace({t.e1, t.e2});
    pipeline::replayTrace(t.registry, *start, *trace, frontier);
    ASSERT_EQ(frontier.size(), 1u);
    const Path& last = *frontier.front();
    EXPECT_EQ(last.state->getLocation(0), t.c);
    ASSERT_NE(last.parent, nullptr);
    EXPECT_EQ(last.parent->state->getLocation(0), t.b);
    ASSERT_NE(last.parent->parent, nullptr);
    // Two transitions make three steps: C, B and the start in A, which has no parent.
    EXPECT_EQ(last.parent->parent->parent, nullptr);
    EXPECT_EQ(linkTraceForward(frontier.front().get())->state->getLocation(0), t.a);
    System::releaseSymbolicState(start);
}

TEST(Replay, AStepThatCannotBeTakenIsAnInternalErrorWithoutTheRetryLists)
{
    Chain t;
    // The invariant keeps x at 2 or below in A while the guard asks for x >= 5 (written 0 - x <=
    // -5), so no delay enables e1.
    t.a->invariant = clockTerm(t.x, 0, 2, false);
    t.e1->clockGuard = clockTerm(0, t.x, -5, false);
    SymbolicState* start = t.n.state({lessEqual(t.x, 0, 0)});
    auto trace = t.trace({t.e1});
    pipeline::PathList frontier;
    try {
        pipeline::replayTrace(t.registry, *start, *trace, frontier);
        ADD_FAILURE() << "replayed";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Cannot generate the trace");
    }

    // With the lists the step is retried from all clock values.
    pipeline::PathList previous;
    pipeline::PathList relaxed;
    // The replay that threw may have left steps here; clearing makes the emptiness check below
    // speak of the second call alone.
    frontier.clear();
    pipeline::replayTrace(t.registry, *start, *trace, frontier, &previous, &relaxed);
    EXPECT_TRUE(frontier.empty());
    EXPECT_EQ(previous.size(), 1u);
    // All clock values include x >= 5, so e1 can be taken from the widened state. The step in B
    // then begins a path of its own, and the result lands here while the frontier stays empty.
    ASSERT_EQ(relaxed.size(), 1u);
    EXPECT_EQ(relaxed.front()->state->getLocation(0), t.b);
    EXPECT_EQ(relaxed.front()->parent, nullptr);
    System::releaseSymbolicState(start);
}

TEST(Replay, FindsTheFirstFinalStepSatisfyingAnExpression)
{
    Chain t;
    SymbolicState* start = t.n.state({lessEqual(t.x, 0, 0)});
    auto trace = t.trace({t.e1});
    std::shared_ptr<Expression> late = clockTerm(0, t.x, -4, false);  // x >= 4
    std::shared_ptr<Expression> never = constant(0);
    auto found = pipeline::findSuccessorSatisfying(t.registry, *start, *trace, late);
    ASSERT_NE(found, nullptr);
    // The raw bound 1 means x <= 0: the zone must still contain x = 0, which x >= 4 rules out.
    EXPECT_TRUE(found->state->getFed().satisfies(t.x, 0, 1));  // the step itself is not cut
    EXPECT_EQ(pipeline::findSuccessorSatisfying(t.registry, *start, *trace, never), nullptr);
    EXPECT_NE(pipeline::findSuccessorSatisfying(t.registry, *start, *trace, nullptr), nullptr);
    System::releaseSymbolicState(start);
}

// Clocks the cost functions below read (plain functions, as a search's cost functions are).
std::uint32_t costX = 0;
std::uint32_t costY = 0;
// Both clock variables must be set before a search calls this. Reading the first zone is enough
// because a final step holds a single zone.
std::int32_t differenceCost(SymbolicState* state) { return state->getFed().front().bound(costX, costY) >> 1; }
// Reverses the preference: differences 0, 5 and 10 cost 0, -5 and -10, so the least cost picks 10.
std::int32_t negatedDifferenceCost(SymbolicState* state) { return -differenceCost(state); }

// One transition from three zones (x - y == 0, 5 and 10) ends in three final steps: the
// cheapest is chosen among those that satisfy the expression, whatever their order.
TEST(Replay, FindsTheCheapestFinalStepSatisfyingAnExpression)
{
    Chain t;
    costX = t.x;
    costY = t.y;
    SymbolicState* start = t.start({0, 5, 10});
    auto trace = t.trace({t.e1});
    std::shared_ptr<Expression> apart = clockTerm(t.y, t.x, -5, false);  // x - y >= 5
    struct Case
    {
        pipeline::StateFunction cost;
        std::shared_ptr<Expression> expression;
        std::int32_t difference;
    };
    // The expression rules out difference 0, which moves the cheapest step from 0 to 5. With the
    // negated cost 10 wins either way, since it satisfies the expression too.
    for (const Case& c : {Case{&differenceCost, nullptr, 0}, Case{&differenceCost, apart, 5},
                          Case{&negatedDifferenceCost, nullptr, 10}, Case{&negatedDifferenceCost, apart, 10}}) {
        SCOPED_TRACE(c.difference);
        auto found = pipeline::findCheapestSuccessorSatisfying(t.registry, *start, *trace, c.expression, c.cost);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->state->getLocation(0), t.b);
        EXPECT_EQ(differenceOf(*found, t.x, t.y), c.difference);
    }
    std::shared_ptr<Expression> never = constant(0);
    EXPECT_EQ(pipeline::findCheapestSuccessorSatisfying(t.registry, *start, *trace, never, &differenceCost), nullptr);
    System::releaseSymbolicState(start);
}

}  // namespace
