/*
 * Runs whole randomized searches on small networks and checks their verdict, walk count, depth
 * schedule, kept trace and job ticks. A Search bundles the network, the job, the options and the
 * searcher; a test adjusts its fields first, since run() hands them over as properties, makes one
 * search and checks that the result sent to the sink equals the one returned. Tests that need
 * exact counts use a walk limit or a clock that moves only when it is read.
 */
#include "smc/checkers/rand_simulator.h"

#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "simulator/trace_replay.h"
#include "smc/checkers/random_walk/walk_test_models.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace random_walk_testing;
using Depths = std::vector<RandSimulator::DepthChange>;

// One randomized search of a reachability query over a network.
struct Search
{
    // The defaults suit a search that must fail: the goal never holds, walks start one step deep
    // because 10 is below 16, and one second ends the search.
    explicit Search(Network& net) : net(net), job(verifier_test::makeJob(PROPERTY_EF))
    {
        options.randomDepth = 10;
        options.randomTimeout = 1;
    }

    // A clock that advances by `step` at every reading.
    void tickingClock(std::chrono::milliseconds step)
    {
        // The lambda carries its own time, so the number of readings decides when the timeout
        // strikes, not the speed of the machine.
        searcher.setClock([now = std::chrono::steady_clock::time_point{}, step]() mutable { return now += step; });
    }

    // The searcher receives addresses, not values, for most properties, so the fields and the
    // local flag must stay alive until the search has returned.
    bool run()
    {
        searcher.connect(&sink);
        const bool liveness = false;
        searcher.setProperty(pipeline::key::SYSTEM, net.system.get());
        searcher.setProperty(pipeline::key::SILENT, &silent);
        searcher.setProperty(pipeline::key::JOB, job.get());
        searcher.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(goal));
        searcher.setProperty(pipeline::key::FEEDBACK, &feedback);
        searcher.setProperty(pipeline::key::OPTIONTRACE, &traceOption);
        searcher.setProperty(pipeline::key::OPTIMALITY, &optimality);
        searcher.setProperty(pipeline::key::RANDOPTIONS, &options);
        searcher.setProperty(pipeline::key::LIVENESS, &liveness);
        ConcreteState initial = net.initialState();
        // Applied last, so that a test can begin in a state the network itself would not produce.
        if (adjustStart)
            adjustStart(initial);
        const bool result = pipeline::runOnce<ConcreteState>(searcher, &initial);
        EXPECT_EQ(sink.count, 1);
        EXPECT_EQ(sink.last, result);
        return result;
    }

    Network& net;
    // Constant 0 never holds, so a test that sets no other goal runs until a limit ends it.
    std::shared_ptr<Expression> goal = constant(0);
    std::shared_ptr<verifier_test::TestJob> job;
    VerificationOptions options;
    std::uint8_t traceOption = 0;
    std::uint8_t optimality = 0;
    std::string feedback;
    std::function<void(ConcreteState&)> adjustStart;
    bool silent = true;
    // Declared after the job, options and feedback it is pointed at, and therefore destroyed
    // before them.
    RandSimulator searcher;
    checker_test::ResultSink sink;
};

// Growth happens after walks 11, 22, 33 and 44. The last step goes from 8 to 10, not 16, because 8
// is more than half of the limit; at walk 55 the depth is already at the limit and no entry is
// added.
TEST(RandSimulator, WithDepthTenTheWalksGoOneTwoFourEightThenTenDeepEveryElevenWalks)
{
    Chain chain;
    Search search(chain.net);
    search.searcher.setWalkLimit(60);
    EXPECT_FALSE(search.run());
    // The walk limit: the search ends once more walks than allowed were made.
    EXPECT_EQ(search.searcher.walkCount(), 61u);
    EXPECT_EQ(search.searcher.depthSchedule(), (Depths{{0, 1}, {11, 2}, {22, 4}, {33, 8}, {44, 10}}));
}

// The entry at walk 22 exists although the limit is 22: the search stops only when the count
// exceeds the limit, so the depth still grows before walk 23 ends it.
TEST(RandSimulator, DeepSearchesStartSixteenDeep)
{
    Chain chain;
    Search search(chain.net);
    search.options.randomDepth = 100;
    search.searcher.setWalkLimit(22);
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.searcher.depthSchedule(), (Depths{{0, 16}, {11, 32}, {22, 64}}));
}

TEST(RandSimulator, AGoalSomeStepsAwayIsFoundOnceTheWalksAreDeepEnoughWithAReplayableTrace)
{
    // A3 lies three transitions away: depths 1 and 2 (walks 1 to 22) cannot reach it, the
    // first walk of depth 4 does.
    Chain chain;
    Search search(chain.net);
    search.goal = chain.reachedEnd();
    search.traceOption = 1;
    EXPECT_TRUE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 23u);
    ASSERT_NE(search.job->concreteTrace, nullptr);
    const ConcreteTrace& trace = *search.job->concreteTrace;
    EXPECT_EQ(trace.transitionCount(), 3u);
    // Replaying rebuilds the states from the recorded steps, so the clock comparison below checks
    // them against the final state the search stored separately in the trace.
    const ReplayedTrace replayed = replayConcreteTrace(trace);
    ASSERT_EQ(replayed.steps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(replayed.steps[i].state->getLocation(0), chain.stages[i + 1]) << "step " << i;
    const double x = replayed.steps.back().state->getClockValue(chain.x);
    EXPECT_NEAR(x, trace.getState()->getClockValue(chain.x), 1e-9);
    EXPECT_GE(x, 5.0);
    EXPECT_LE(x, 6.0);
}

// The result must not depend on a trace being recorded. Depth 16 leaves room for the three
// transitions in the very first walk.
TEST(RandSimulator, WithoutTraceOptionNoTraceIsKept)
{
    Chain chain;
    Search search(chain.net);
    search.options.randomDepth = 16;
    search.goal = chain.reachedEnd();
    EXPECT_TRUE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 1u);
    EXPECT_EQ(search.job->concreteTrace, nullptr);
}

// After walk n the clock shows n times 250 ms since the start. Walk 7 gives 1750 ms, which
// truncates to 1 second; walk 8 gives 2000 ms and meets the timeout of 2.
TEST(RandSimulator, TraceOptionTwoSearchesOnUntilTheTimeoutAndKeepsTheLatestTrace)
{
    Chain chain;
    Search search(chain.net);
    search.options.randomDepth = 16;
    search.options.randomTimeout = 2;
    search.goal = chain.reachedEnd();
    search.traceOption = 2;
    search.tickingClock(std::chrono::milliseconds(250));  // read once at the start and after every walk
    EXPECT_TRUE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 8u);
    ASSERT_NE(search.job->concreteTrace, nullptr);
    const ConcreteState& end = *search.job->concreteTrace->getState();
    // The engine still holds the state in which the last walk ended, so equal clocks show that the
    // trace comes from that walk and not from an earlier one.
    const ConcreteState& latest = search.searcher.engine()->currentState();
    EXPECT_EQ(end.getLocation(0), chain.stages.back());
    EXPECT_EQ(end.getClockValue(chain.x), latest.getClockValue(chain.x));
}

// Walk 4 is the first to exceed the limit of 3. The timeout is set far away so that only the limit
// can end the search.
TEST(RandSimulator, AWalkOnceFoundKeepsTheResultTrueWhenTheWalkLimitEndsTheSearch)
{
    Chain chain;
    Search search(chain.net);
    search.options.randomDepth = 16;
    search.options.randomTimeout = 1000;
    search.goal = chain.reachedEnd();
    search.traceOption = 2;
    search.searcher.setWalkLimit(3);
    EXPECT_TRUE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 4u);
    EXPECT_NE(search.job->concreteTrace, nullptr);
}

TEST(RandSimulator, AGoalOrAFilterThatHoldsInTheInitialStateSucceedsWithoutAWalk)
{
    struct Case
    {
        bool goal;
        bool filter;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        Chain chain;
        Search search(chain.net);
        search.goal = constant(c.goal ? 1 : 0);
        if (c.filter) {
            // The search looks at the filter only when it is present and also marked as given.
            search.job->simulation->filter = constant(1);
            search.job->simulation->filterGiven = true;
        }
        // Even the search for further traces stops: nothing is shorter than the empty run.
        search.traceOption = 2;
        EXPECT_TRUE(search.run());
        // The empty run counts as one walk, although the engine takes no step.
        EXPECT_EQ(search.searcher.walkCount(), 1u);
        ASSERT_NE(search.job->concreteTrace, nullptr);
        EXPECT_EQ(search.job->concreteTrace->transitionCount(), 0u);
        EXPECT_EQ(chain.stages[1]->enteredCount, 0u) << "no walk was made";
    }
}

TEST(RandSimulator, AnUnreachableGoalEndsTheSearchAtTheTimeout)
{
    Chain chain;
    Search search(chain.net);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(search.run());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(1));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // More than 44 walks means that the depth schedule had reached its full depth of 10 before
    // time ran out.
    EXPECT_GT(search.searcher.walkCount(), 44u);
    EXPECT_TRUE(search.feedback.empty());
}

// Clock x starts at 2 while the invariant of A allows at most 1, so the first step cannot compute
// its options. The search breaks off before it counts the walk, hence the count of 0.
TEST(RandSimulator, AModelSanityViolationEndsTheSearchWithItsReport)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Location& b = net.location(p, "B");
    net.edge(p, a, b);
    Search search(net);
    search.goal = inLocation(0, b);
    search.adjustStart = [x](ConcreteState& start) { start.getClockValues()[x] = 2.0; };
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 0u);
    EXPECT_NE(search.feedback.find("violates model sanity"), std::string::npos) << search.feedback;
}

// The stop arrives while no engine exists yet; the searcher has to remember it and leave its loop
// before the first walk.
TEST(RandSimulator, AStopRequestedBeforeTheSearchMakesNoWalk)
{
    Chain chain;
    Search search(chain.net);
    search.goal = chain.reachedEnd();
    search.searcher.setProperty(pipeline::key::STOP, nullptr);
    EXPECT_FALSE(search.run());
    EXPECT_EQ(search.searcher.walkCount(), 0u);
}

// Every walk ticks the job, also one that makes no step because nothing is enabled at the
// start: the search reports progress (and so hears an interrupt) whatever its walks do.
TEST(RandSimulator, EveryWalkTicksTheJobEvenWithoutAStep)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "steps" : "nothing enabled");
        Network net;
        Process& p = net.process("P");
        Location& a = net.location(p, "A");
        if (enabled)
            net.edge(p, a, a);
        Search search(net);
        // A silent search does not tick the job between walks.
        search.silent = false;
        // With 10 ms per reading, the one-second timeout is met after 100 walks.
        search.tickingClock(std::chrono::milliseconds(10));
        EXPECT_FALSE(search.run());
        EXPECT_GT(search.searcher.walkCount(), 0u);
        // At least, not exactly: steps may tick the job as well as the search loop.
        EXPECT_GE(static_cast<std::uint64_t>(search.job->ticks), search.searcher.walkCount());
    }
}

}  // namespace
