#include "simulator/client_steps.h"

#include "model/system/edge_vector.h"
#include "simulator/concrete_options.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace {

using namespace simulator::testing;

constexpr double inf = std::numeric_limits<double>::infinity();

std::string errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no error";
}

struct ClientSteps : ::testing::Test
{
    ClientSteps() { x = net.clock("x"); }

    Network net;
    std::uint32_t x;
};

TEST(DelayAlongWindows, GapsAreLeftOut)
{
    const WindowList windows{{1, 2}, {4, 5}};
    EXPECT_EQ(delayAlongWindows(windows, 0), 1);
    EXPECT_EQ(delayAlongWindows(windows, 0.5), 1.5);
    EXPECT_EQ(delayAlongWindows(windows, 1), 2);
    EXPECT_EQ(delayAlongWindows(windows, 1.5), 4.5);
    EXPECT_EQ(delayAlongWindows(windows, 2), 5);
    EXPECT_EQ(delayAlongWindows({{3, inf}}, 10), 13);
}

TEST_F(ClientSteps, TheUniformStepNeverProposesADelayThatNoWindowAllows)
{
    // S sends on a broadcast channel at any time up to 10; R receives only on [2, 5]. S alone
    // is possible on [0, 2) and (5, 10].
    const std::int32_t c = net.channel("c", false, true);
    Process& s = net.process("S");
    Location& ls = net.location(s, "L", atMost(x, 10));
    Edge& send = net.edge(s, ls, ls, c);
    Process& r = net.process("R");
    Location& lr = net.location(r, "L");
    net.edge(r, lr, lr, -c, between(x, 2, 5));
    const Edge* aloneEdges[] = {&send, nullptr};
    const Edge* const* alone = internEdgeVector(aloneEdges);

    TraceGenerator generator(*net.system, {});
    const ConcreteState state = net.initialState();
    int aloneCount = 0;
    double aloneAboveFive = 0;
    for (int k = 0; k < 3000; ++k) {
        const RandomStep step = randomStepUniform(state, generator);
        if (step.edges != alone) {
            EXPECT_GE(step.delay, 2);
            EXPECT_LE(step.delay, 5);
            continue;
        }
        ++aloneCount;
        EXPECT_TRUE(step.delay < 2 || (step.delay > 5 && step.delay <= 10)) << step.delay;
        aloneAboveFive += step.delay > 5 ? 1 : 0;
    }
    EXPECT_NEAR(aloneCount / 3000.0, 0.5, 0.04);
    // Uniform over a union of lengths 2 and 5.
    EXPECT_NEAR(aloneAboveFive / aloneCount, 5.0 / 7, 0.04);
    EXPECT_EQ(state.getClockValue(x), 0);
}

TEST_F(ClientSteps, AnUnboundedWindowGivesAtLeastTenTimeUnitsAlongIt)
{
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    net.edge(p, a, a, 0, atLeast(x, 3));
    TraceGenerator generator(*net.system, {});
    for (int k = 0; k < 100; ++k)
        EXPECT_GE(randomStepUniform(net.initialState(), generator).delay, 13);
}

TEST_F(ClientSteps, WithoutEnabledTransitionsThereIsNoRandomStep)
{
    Process& p = net.process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    EXPECT_EQ(errorOf([&] { randomStepUniform(net.initialState(), generator); }), "No valid transitions");
    EXPECT_EQ(errorOf([&] { randomStepStochastic(net.initialState(), generator); }), "No valid transitions");
}

TEST_F(ClientSteps, TheStochasticStepRacesTheProcesses)
{
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 2));
    Location& b = net.location(p, "B");
    Edge& e = net.edge(p, a, b, 0, atLeast(x, 1));
    const Edge* expected[] = {&e, nullptr};
    TraceGenerator generator(*net.system, {});
    for (int k = 0; k < 50; ++k) {
        const RandomStep step = randomStepStochastic(net.initialState(), generator);
        EXPECT_EQ(step.edges, internEdgeVector(expected));
        EXPECT_GE(step.delay, 1);
        EXPECT_LE(step.delay, 2);
    }
}

TEST_F(ClientSteps, AChosenStepIsTakenOnlyWhenTheModelCanTakeIt)
{
    // P in A (x <= 4) sends on c (self-loop) or moves to B (x <= 1) keeping x; R receives c.
    const std::int32_t c = net.channel("c");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 4));
    Location& b = net.location(p, "B", atMost(x, 1));
    Edge& send = net.edge(p, a, a, c);
    Edge& toB = net.edge(p, a, b);
    Process& r = net.process("R");
    Location& ra = net.location(r, "A");
    Edge& receive = net.edge(r, ra, ra, -c);
    const auto vec = [](std::vector<const Edge*> edges) {
        edges.push_back(nullptr);
        return internEdgeVector(edges.data());
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double delay;
        std::vector<const Edge*> edges;
        const char* error;  // null: taken
    };
    const Case cases[] = {
        {0.5, {}, nullptr},
        {4, {}, nullptr},
        {-1, {}, "Invalid delay: Cannot be negative"},
        {nan, {}, "Invalid delay: Cannot be infinite or NaN"},
        {inf, {}, "Invalid delay: Cannot be infinite or NaN"},
        {5, {}, "Invariant already invalid"},
        {5, {&send, &receive}, "Invariant already invalid"},
        {2, {&send, &receive}, nullptr},
        {2, {&send}, "Transition not enabled"},
        {2, {&receive}, "Transition not enabled"},
        {2, {&receive, &send}, "Transition not enabled"},
        {2, {&send, &receive, &receive}, "Transition not enabled"},
        {0.5, {&toB}, nullptr},
        {2, {&toB}, "Invariant not satisfied"},
    };
    TraceGenerator generator(*net.system, {});
    const ConcreteState state = net.initialState();
    for (const Case& step : cases) {
        const std::string error = errorOf([&] {
            const ConcreteState reached = takeClientStep(state, generator, vec(step.edges), step.delay, 10);
            EXPECT_EQ(reached.getClockValue(x), step.delay);
        });
        EXPECT_EQ(error, step.error != nullptr ? step.error : "no error") << step.delay << " " << step.edges.size();
    }
    EXPECT_EQ(state.getClockValue(x), 0);
}

// A window that a strict bound ends stops short of it by the windows' margin; a clock that a
// delay to that end leaves closer to the bound than the margin still satisfies it: the step to
// the end is taken with its transition and alone, and from there time cannot pass and the
// transition is offered at once.
TEST(ClientStepsAtAStrictBound, TheEndOfAnOfferedWindowIsTaken)
{
    struct Case
    {
        double bound;   // Q's invariant x < bound
        bool guarded;   // P's edge is guarded by x < bound too
    };
    const Case cases[] = {{1, false}, {1, true}, {3, false}, {1000.5, true}};
    for (const Case& c : cases) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A");
        Location& b = net.location(p, "B");
        Edge& move = net.edge(p, a, b, 0, c.guarded ? atMost(x, c.bound, true) : nullptr);
        Process& q = net.process("Q");
        net.location(q, "L", atMost(x, c.bound, true));
        const Edge* moveEdges[] = {&move, nullptr};
        const Edge* none[] = {nullptr};
        TraceGenerator generator(*net.system, {});
        const ConcreteState state = net.initialState();
        ConcreteState start(state);
        const ConcreteOptions options = computeConcreteOptions(start, generator, *net.system, 10);
        ASSERT_EQ(options.options.size(), 1u) << c.bound;
        const double end = options.options[0].windows.back().upper;
        EXPECT_LT(end, c.bound);
        EXPECT_NEAR(end, c.bound, 1e-8);

        ConcreteState moved = takeClientStep(state, generator, internEdgeVector(moveEdges), end, 10);
        EXPECT_EQ(moved.getLocation(0), &b) << c.bound;
        EXPECT_EQ(moved.getClockValue(x), end);
        // (Time may pass a rounding error at most: c - (c - margin) - margin.)
        EXPECT_NEAR(computeConcreteOptions(moved, generator, *net.system, 10).maxDelay, 0, 1e-15) << c.bound;

        ConcreteState delayed = takeClientStep(state, generator, internEdgeVector(none), end, 10);
        EXPECT_EQ(delayed.getLocation(0), &a) << c.bound;
        const ConcreteOptions there = computeConcreteOptions(delayed, generator, *net.system, 10);
        EXPECT_NEAR(there.maxDelay, 0, 1e-15) << c.bound;
        ASSERT_EQ(there.options.size(), 1u) << c.bound;
        ASSERT_EQ(there.options[0].windows.size(), 1u) << c.bound;
        EXPECT_EQ(there.options[0].windows[0].lower, 0) << c.bound;
        EXPECT_NEAR(there.options[0].windows[0].upper, 0, 1e-15) << c.bound;
        // And offered there, the transition is taken.
        EXPECT_EQ(takeClientStep(delayed, generator, internEdgeVector(moveEdges), 0, 10).getLocation(0), &b);
        // At the bound itself the invariant fails.
        EXPECT_EQ(errorOf([&] { takeClientStep(state, generator, internEdgeVector(none), c.bound, 10); }),
                  "Invariant already invalid");
    }
}

// system A < B: B's unguarded move out of L0 (x <= 1) blocks A's move while B is in L0. Neither
// random step proposes A's move there, the chosen step refuses it saying why, and once B has
// moved A's move is offered. B's move blocks also where the invariant of its target refuses it.
TEST_F(ClientSteps, AMoveOfHigherPriorityBlocksTheLowerOneInEveryStep)
{
    Process& a = net.process("A");
    Location& a0 = net.location(a, "L0");
    a0.exponentialRate = doubleValue(1);
    Location& a1 = net.location(a, "L1");
    a1.exponentialRate = doubleValue(1);
    Edge& moveA = net.edge(a, a0, a1);
    Process& b = net.process("B");
    b.priority = 1;
    Location& b0 = net.location(b, "L0", atMost(x, 1));
    Location& b1 = net.location(b, "L1");
    b1.exponentialRate = doubleValue(1);
    Edge& moveB = net.edge(b, b0, b1);
    net.system->hasPriorities = true;
    const Edge* aEdges[] = {&moveA, nullptr};
    const Edge* bEdges[] = {&moveB, nullptr};
    const Edge* const* stepA = internEdgeVector(aEdges);
    const Edge* const* stepB = internEdgeVector(bEdges);
    TraceGenerator generator(*net.system, {});
    const ConcreteState state = net.initialState();
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(randomStepUniform(state, generator).edges, stepB);
        EXPECT_EQ(randomStepStochastic(state, generator).edges, stepB);
    }
    EXPECT_EQ(errorOf([&] { takeClientStep(state, generator, stepA, 0.5, 10); }),
              "Transition not enabled: a transition of higher priority is enabled");
    const ConcreteState moved = takeClientStep(state, generator, stepB, 0.5, 10);
    ConcreteState after(moved);
    const ConcreteOptions options = computeConcreteOptions(after, generator, *net.system, 10);
    ASSERT_EQ(options.options.size(), 1u);
    EXPECT_EQ(options.options[0].edges, stepA);
    EXPECT_EQ(takeClientStep(moved, generator, stepA, 0.25, 10).getLocation(0), &a1);

    // Into L1 (x <= 0) B can move at 0 only, but its guard holds on: A is blocked up to x = 1,
    // where time stops, and nothing is left to take after a delay.
    b1.setInvariant(atMost(x, 0), {});
    ConcreteState start(state);
    const ConcreteOptions blocked = computeConcreteOptions(start, generator, *net.system, 10);
    ASSERT_EQ(blocked.options.size(), 1u);
    EXPECT_EQ(blocked.options[0].edges, stepB);
    EXPECT_EQ(blocked.options[0].windows, (WindowList{{0, 0}}));
    const Edge* none[] = {nullptr};
    const ConcreteState later = takeClientStep(state, generator, internEdgeVector(none), 0.5, 10);
    EXPECT_EQ(errorOf([&] { randomStepUniform(later, generator); }), "No valid transitions");
    EXPECT_EQ(errorOf([&] { takeClientStep(later, generator, stepA, 0, 10); }),
              "Transition not enabled: a transition of higher priority is enabled");
}

// The race is run among the steps the client can take: a send that no process can receive
// never wins it, however many of them there are, and a handshake takes one receiver.
TEST_F(ClientSteps, TheStochasticStepRacesOnlyAmongStepsTheClientCanTake)
{
    // P and Q, both urgent, tie at delay 0: P's send has no receiver, Q's edge is the only step.
    const std::int32_t c = net.channel("c");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", nullptr, false, true);
    net.edge(p, a, a, c);
    Process& q = net.process("Q");
    Location& qa = net.location(q, "A", nullptr, false, true);
    Edge& move = net.edge(q, qa, qa);
    const Edge* expected[] = {&move, nullptr};
    TraceGenerator generator(*net.system, {});
    for (int k = 0; k < 50; ++k) {
        const RandomStep step = randomStepStochastic(net.initialState(), generator);
        EXPECT_EQ(step.edges, internEdgeVector(expected));
        EXPECT_EQ(step.delay, 0);
    }

    // Without Q the race finds the lone send every time.
    Network lone;
    Process& only = lone.process("P");
    Location& la = lone.location(only, "A", nullptr, false, true);
    lone.edge(only, la, la, lone.channel("c"));
    TraceGenerator alone(*lone.system, {});
    EXPECT_EQ(errorOf([&] { randomStepStochastic(lone.initialState(), alone); }), "No valid transitions");
}

TEST(ClientStochasticStep, ManySendsWithoutAReceiverLeaveTheOneStepThatCanBeTaken)
{
    // S (x <= 2) has 200 sends on c, which nobody receives, and one move to B. T leaves its
    // location (no bound, exit rate 1) only by sends on c: it never wins the race. U (y <= 3)
    // moves from y >= 2.
    Network net;
    const std::uint32_t x = net.clock("x");
    const std::uint32_t y = net.clock("y");
    const std::int32_t c = net.channel("c");
    Process& s = net.process("S");
    Location& sa = net.location(s, "A", atMost(x, 2));
    Location& sb = net.location(s, "B");
    for (int k = 0; k < 200; ++k)
        net.edge(s, sa, sa, c);
    Edge& toB = net.edge(s, sa, sb);
    Process& t = net.process("T");
    Location& ta = net.location(t, "A");
    ta.exponentialRate = doubleValue(1);
    for (int k = 0; k < 20; ++k)
        net.edge(t, ta, ta, c);
    Process& u = net.process("U");
    Location& ua = net.location(u, "A", atMost(y, 3));
    Edge& leave = net.edge(u, ua, ua, 0, atLeast(y, 2));
    const Edge* sMoves[] = {&toB, nullptr};
    const Edge* uMoves[] = {&leave, nullptr};
    TraceGenerator generator(*net.system, {});
    for (int k = 0; k < 50; ++k) {
        const RandomStep step = randomStepStochastic(net.initialState(), generator);
        EXPECT_EQ(step.edges, internEdgeVector(sMoves));
        EXPECT_LE(step.delay, 2);
    }
    // Once S is in B, U's move is the only step.
    ConcreteState inB = net.initialState();
    inB.setLocation(0, &sb);
    for (int k = 0; k < 20; ++k) {
        const RandomStep step = randomStepStochastic(inB, generator);
        EXPECT_EQ(step.edges, internEdgeVector(uMoves));
        EXPECT_GE(step.delay, 2);
        EXPECT_LE(step.delay, 3);
    }
}

TEST(ClientStochasticStep, AHandshakeTakesOneOfTheReceiversThatCanTakePart)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    const std::int32_t c = net.channel("c");
    Process& p = net.process("P");
    Location& pa = net.location(p, "A", atMost(x, 1));
    Edge& send = net.edge(p, pa, pa, c);
    std::vector<const Edge*> receivers;
    for (const char* name : {"R1", "R2"}) {
        Process& r = net.process(name);
        Location& ra = net.location(r, "A");
        receivers.push_back(&net.edge(r, ra, ra, -c));
    }
    TraceGenerator generator(*net.system, {});
    std::set<const Edge*> partners;
    for (int k = 0; k < 50; ++k) {
        const RandomStep step = randomStepStochastic(net.initialState(), generator);
        ASSERT_EQ(step.edges[0], &send);
        ASSERT_NE(step.edges[1], nullptr);
        EXPECT_EQ(step.edges[2], nullptr);
        partners.insert(step.edges[1]);
        takeClientStep(net.initialState(), generator, step.edges, step.delay, uniformStepLookAhead);
    }
    EXPECT_EQ(partners, (std::set<const Edge*>{receivers[0], receivers[1]}));
}

TEST_F(ClientSteps, HorizonsMustBeFiniteAndNotNegative)
{
    Process& p = net.process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    const ConcreteState state = net.initialState();
    for (const double h : {inf, -inf, std::nan("")})
        EXPECT_EQ(errorOf([&] { runToHorizon(state, generator, h); }), "Invalid horizon: Cannot be infinite or NaN");
    EXPECT_EQ(errorOf([&] { runToHorizon(state, generator, -1); }), "Invalid horizon: Cannot be negative");
}

TEST_F(ClientSteps, ALinearHorizonRunGivesTwoPointsPerSeries)
{
    net.system->addStateVariable("v", 0, 10, 0, false);
    Process& p = net.process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    state.getClockValues()[x] = 1;
    state.intValues[0] = 4;
    const HorizonRun run = runToHorizon(state, generator, 5);
    ASSERT_EQ(run.clocks.size(), 3u);
    EXPECT_EQ(run.clocks[0], (HorizonRun::Series{{0, 0}, {5, 0}}));
    EXPECT_EQ(run.clocks[1], (HorizonRun::Series{{0, 0}, {5, 5}}));
    EXPECT_EQ(run.clocks[2], (HorizonRun::Series{{0, 1}, {5, 6}}));
    ASSERT_EQ(run.integers.size(), 1u);
    EXPECT_EQ(run.integers[0], (HorizonRun::Series{{0, 4}, {5, 4}}));

    const HorizonRun still = runToHorizon(state, generator, 0);
    EXPECT_EQ(still.clocks[2], (HorizonRun::Series{{0, 1}}));
    EXPECT_EQ(still.integers[0], (HorizonRun::Series{{0, 4}}));
}

// x' == -x in P's only location.
void decay(Network& net, std::uint32_t x)
{
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    a.addClockRate(constant(static_cast<std::int32_t>(x)), scripted([x](EvaluationContext& context) {
                       double value = 0;
                       context.getClock(x, &value, nullptr);
                       context.setResult(-value);
                       return 0;
                   }),
                   1);
}

TEST_F(ClientSteps, AHybridHorizonRunThatCannotAdvanceTimeIsAnErrorNotAHang)
{
    decay(net, x);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    state.getClockValues()[1] = 1e17;  // one time unit is below the resolution of a double here
    EXPECT_EQ(errorOf([&] { runToHorizon(state, generator, 100); }),
              "Integration does not advance time\nTry decreasing the discretization step in Options->Statistical "
              "Parameters");
}

TEST_F(ClientSteps, AHybridHorizonRunFollowsTheDifferentialEquation)
{
    decay(net, x);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    state.getClockValues()[x] = 1;
    const HorizonRun run = runToHorizon(state, generator, 10);
    ASSERT_GE(run.clocks[2].size(), 3u);
    EXPECT_GE(run.clocks[2].back().first, 10);
    for (const auto& [t, y] : run.clocks[2])
        EXPECT_NEAR(y, std::exp(-t), 1e-3) << t;
}

// A clock that falls at a rate which is not an integer (a rate the compiler marks for
// integration) and an ordinary clock y at rate 1, in one location of process P, with the
// invariant y <= 10.
struct FallingClock : ::testing::Test
{
    explicit FallingClock(std::shared_ptr<Expression> rate = doubleValue(-0.1))
    {
        h = net.clock("h");
        y = net.clock("y");
        Process& p = net.process("P");
        a = &net.location(p, "A", atMost(y, 10));
        a->addClockRate(constant(static_cast<std::int32_t>(h)), std::move(rate), 1);
        b = &net.location(p, "B");
        process = &p;
    }

    const Edge* const* transition(const Edge& edge) const
    {
        const Edge* edges[] = {&edge, nullptr};
        return internEdgeVector(edges);
    }

    ConcreteState from(double hValue) const
    {
        ConcreteState state = net.initialState();
        state.setClockDouble(h, nullptr, hValue);
        return state;
    }

    Network net;
    std::uint32_t h;
    std::uint32_t y;
    Process* process;
    Location* a;
    Location* b;
};

TEST_F(FallingClock, EveryDelayOfAnOfferedWindowIsTaken)
{
    // h(t) = 0.9 - 0.1 t: h >= 0.1 up to t = 8, where 0.9 + 8 * -0.1 rounds to a hair below 0.1;
    // the step there puts h on the bound. h <= 0.5 from t = 4 to the invariant's 10.
    Edge& high = net.edge(*process, *a, *b, 0, atLeast(h, 0.1));
    Edge& low = net.edge(*process, *a, *b, 0, atMost(h, 0.5));
    TraceGenerator generator(*net.system, {});
    ConcreteState state = from(0.9);
    const ConcreteOptions options = computeConcreteOptions(state, generator, *net.system, 10);
    ASSERT_EQ(options.options.size(), 2u);
    EXPECT_EQ(options.options[0].windows, (WindowList{{0, 8}}));
    EXPECT_EQ(options.options[1].windows, (WindowList{{4, 10}}));
    EXPECT_EQ(options.maxDelay, 10);
    for (const double delay : {0.0, 4.0, 8.0}) {
        const ConcreteState reached = takeClientStep(state, generator, transition(high), delay, 10);
        EXPECT_EQ(reached.getLocation(0), b) << delay;
        EXPECT_EQ(reached.getClockValue(h), delay == 8.0 ? 0.1 : 0.9 - 0.1 * delay) << delay;
    }
    for (const double delay : {4.0, 7.0, 10.0})
        EXPECT_EQ(takeClientStep(state, generator, transition(low), delay, 10).getLocation(0), b) << delay;
    EXPECT_EQ(errorOf([&] { takeClientStep(state, generator, transition(high), 8.001, 10); }),
              "Transition guard '' on edge going from 'A' to 'B' in process 'P' not satisfied");
}

struct FallingToZero : FallingClock
{
    FallingToZero()
    {
        // The invariant h >= 0 as well: from 0.9 time passes up to 9.000000000000002, after
        // which h stands a hair below 0, which the delay puts on 0.
        a->setInvariant(scripted([this](EvaluationContext& context) {
                            const bool first = atMost(y, 10)->evaluate(context) != 0;
                            const bool second = atLeast(h, 0)->evaluate(context) != 0;
                            return first && second;
                        }),
                        {});
    }
};

TEST_F(FallingToZero, TheLongestDelayIsTaken)
{
    const Edge& edge = net.edge(*process, *a, *b);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = from(0.9);
    const ConcreteOptions options = computeConcreteOptions(state, generator, *net.system, 10);
    EXPECT_NEAR(options.maxDelay, 9, 1e-12);
    EXPECT_EQ(takeClientStep(state, generator, transition(edge), options.maxDelay, 10).getLocation(0), b);
    const Edge* none[] = {nullptr};
    const ConcreteState delayed = takeClientStep(state, generator, internEdgeVector(none), options.maxDelay, 10);
    EXPECT_EQ(delayed.getClockValue(h), 0);
}

TEST(ClientStepsOfHybridDynamics, EveryDelayOfAWindowFoundByIntegrationIsTaken)
{
    // h' == -h from 2: h <= 1 from ln 2, found along the integration's steps (cut where h
    // meets 1); the delay integrates along steps of its own, and its ends are taken all the
    // same.
    Network net;
    const std::uint32_t h = net.clock("h");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(h, 5));
    a.addClockRate(constant(static_cast<std::int32_t>(h)), scripted([h](EvaluationContext& context) {
                       double value = 0;
                       context.getClock(h, &value, nullptr);
                       context.setResult(-value);
                       return 0;
                   }),
                   1);
    Location& b = net.location(p, "B");
    Edge& edge = net.edge(p, a, b, 0, atMost(h, 1));
    const Edge* edges[] = {&edge, nullptr};
    const Edge* const* transition = internEdgeVector(edges);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    state.setClockDouble(h, nullptr, 2);
    EXPECT_FALSE(generator.ratesStayConstant(state));
    const ConcreteOptions options = computeConcreteOptions(state, generator, *net.system, 3);
    ASSERT_EQ(options.options.size(), 1u);
    ASSERT_EQ(options.options[0].windows.size(), 1u);
    const RealInterval window = options.options[0].windows[0];
    EXPECT_NEAR(window.lower, std::log(2.0), 1e-6);  // the integration's error
    EXPECT_EQ(window.upper, 3);
    for (const double delay : {window.lower, (window.lower + window.upper) / 2, window.upper})
        EXPECT_EQ(takeClientStep(state, generator, transition, delay, 3).getLocation(0), &b) << delay;
}

}  // namespace
