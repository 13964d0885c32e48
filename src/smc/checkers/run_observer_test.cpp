#include "smc/checkers/run_observer.h"

#include "base/run_instants.h"
#include "model/expressions/variable.h"
#include "model/expressions/clock_constraints.h"
#include "pipeline/stub_strategy.h"
#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/checkers/observers/value_observer.h"
#include "smc/checkers/run_loop.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace simulator::testing;

// One process that never moves; the global time clock bounds the runs.
struct Idle
{
    Idle()
    {
        x = net.clock("x");
        Process& p = net.process("P");
        net.location(p, "A");
    }
    ConcreteState at(double time) const
    {
        ConcreteState state = net.initialState();
        state.getClockValues()[net.system->timeClockIndex] = time;
        return state;
    }
    Network net;
    std::uint32_t x;
};

TEST(RunObserver, ADelayIsCutAtTheTimeBound)
{
    const struct
    {
        double now;
        double delay;
        std::pair<bool, double> granted;
    } cases[] = {
        {0.0, 5.0, {true, 5.0}},        // ends before the bound
        {9.0, 1.0, {true, 1.0}},        // ends at the bound: a transition there still counts
        {7.0, 5.0, {false, 3.0}},       // passes it: cut there
        {9.9999995, 5.0, {false, 10.0 - 9.9999995}},  // just short of the bound: ends on it
        {10.0, 1.0, {false, 0.0}},      // at the bound: the run ends there
        {10.5, 1.0, {false, 0.0}},      // past it
        {9.9999999, 1e-9, {true, 1e-9}},  // ends before the bound
        // Past it by the rounding of sums of delays: at the bound, also from a clock on it.
        {9.1, 0.9000000000000036, {true, 0.9000000000000036}},
        {10.0, 4e-16, {true, 4e-16}},
        {9.0, 1.00000002, {false, 1.0}},  // past it by more: cut there
    };
    Idle model;
    RunObserver observer;
    observer.setGoal(*model.net.system, nullptr, nullptr, 10, 0);
    for (const auto& c : cases) {
        const ConcreteState state = model.at(c.now);
        EXPECT_EQ(observer.boundDelay(state, c.delay), c.granted) << c.now << " + " << c.delay;
    }
    // A step bound leaves delays alone.
    observer.setGoal(*model.net.system, nullptr, nullptr, 0, 3);
    EXPECT_EQ(observer.boundDelay(model.at(50), 7.0), std::make_pair(true, 7.0));
}

TEST(RunObserver, ADelayEndingMeasurablyPastTheBoundIsCutThereAtAnySizeOfTime)
{
    // (bound, now, delay, rounding the run counted, granted): a delay that ends a difference
    // a model can state past the bound (1 at 10^9, 2^-20 at 1000, 1e-9 at 10) is cut at the
    // bound; one that ends there, or a few units in the last place or the counted rounding
    // past it, is taken whole.
    const double tiny = std::ldexp(1.0, -20);
    struct Case
    {
        double bound;
        double now;
        double delay;
        double rounding;
        std::pair<bool, double> granted;
    };
    const Case cases[] = {
        {1e9, 0.0, 1e9 + 1, 0.0, {false, 1e9}},
        {1e9, 0.0, 1e9, 0.0, {true, 1e9}},
        {1e9, 1e9 - 1, 1, 0.0, {true, 1.0}},
        {1e9, 1e9 - 1, 2, 0.0, {false, 1.0}},
        {1e9, 0.0, std::nextafter(1e9, 2e9), 0.0, {true, std::nextafter(1e9, 2e9)}},
        {1000, 0.0, 1000 + tiny, 0.0, {false, 1000.0}},
        {1000, 0.0, 1000 - tiny, 0.0, {true, 1000 - tiny}},
        {1000, 999.5, 0.5 + tiny, 0.0, {false, 0.5}},
        {10, 9.0, 1.0 + 1e-9, 0.0, {false, 1.0}},
        // Past it by no more than the rounding the run counted: at the bound.
        {1000, 0.0, 1000 + 1e-10, 2e-10, {true, 1000 + 1e-10}},
        {1000, 0.0, 1000 + 1e-9, 2e-10, {false, 1000.0}},
    };
    Idle model;
    RunObserver observer;
    base::RunInstants instants;
    observer.instants = &instants;
    for (const Case& c : cases) {
        observer.setGoal(*model.net.system, nullptr, nullptr, c.bound, 0);
        instants.restart();
        instants.absorb(c.rounding);
        EXPECT_EQ(observer.boundDelay(model.at(c.now), c.delay), c.granted)
            << c.now << " + " << c.delay << " against " << c.bound;
    }
}

TEST(RunObserver, ABoundOnAClockOfAnotherRateEndsTheRunWhenThatClockReachesIt)
{
    // [h <= 2] where h grows at the rate the generator's table gives: at 0.5 from 0 it
    // reaches 2 after 4 time units; a delay that ends there is taken, one that passes it is
    // cut there; at rate 0 it never reaches the bound by waiting; at rate 4 after 0.5.
    Network net;
    const std::uint32_t h = net.clock("h");
    net.location(net.process("P"), "A");
    RunObserver observer;
    observer.setGoal(*net.system, constant(static_cast<std::int32_t>(h)), nullptr, 2, 0);
    std::vector<double> rates(net.system->clockCount(), 1.0);
    observer.clockRates = &rates;
    const auto at = [&](double value) {
        ConcreteState state = net.initialState();
        state.getClockValues()[h] = value;
        return state;
    };
    struct Case
    {
        double rate;
        double h;
        double delay;
        std::pair<bool, double> granted;
    };
    const Case cases[] = {
        {0.5, 0.0, 10.0, {false, 4.0}}, {0.5, 0.0, 4.0, {true, 4.0}}, {0.5, 1.5, 0.5, {true, 0.5}},
        {0.5, 1.5, 2.0, {false, 1.0}},  {0.0, 1.0, 10.0, {true, 10.0}}, {4.0, 0.0, 1.0, {false, 0.5}},
        {0.5, 2.5, 1.0, {false, 0.0}},  {-1.0, 1.0, 5.0, {true, 5.0}},
    };
    for (const Case& c : cases) {
        rates[h] = c.rate;
        EXPECT_EQ(observer.boundDelay(at(c.h), c.delay), c.granted) << "rate " << c.rate << " from " << c.h;
    }
}

TEST(RunObserver, AGoalMetPastTheBoundIsNotReached)
{
    // P leaves A at x == 1 for B, the goal; the run is bounded by [x <= 5]. Where the move
    // also sets x to 20, past the bound, the goal met there is not reached; where it leaves x
    // alone, it is.
    for (const bool jumpsPast : {false, true}) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 1));
        Location& b = net.location(p, "B");
        Edge& leave = net.edge(p, a, b, 0, atLeast(x, 1));
        if (jumpsPast)
            leave.setUpdate(scripted([x](EvaluationContext& context) {
                context.setClock(x, 20);
                return 1;
            }));
        auto goal = scripted([&b](EvaluationContext& context) { return context.getLocation(0) == &b ? 1 : 0; });
        RunObserver observer;
        observer.setGoal(*net.system, constant(static_cast<std::int32_t>(x)), goal, 5, 0);
        TraceGenerator generator(*net.system, {});
        ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01));
        EXPECT_EQ(observer.goalReached, !jumpsPast);
    }
}

TEST(RunObserver, AMovePastTheBoundIsOutsideTheRunForEveryObserver)
{
    // P leaves A at x == 1 for B, setting x to 5, past the bound [x <= 2]: the state after
    // the move is not the run's, so the goal B is not reached and `max: x` is 1 (its value
    // just before the move), not 5. Where the move sets x to 2, at the bound, the move and
    // its state count: B reached, `max: x` 2.
    const struct
    {
        std::int32_t setTo;
        bool reached;
        double maxX;
    } cases[] = {{5, false, 1.0}, {2, true, 2.0}};
    for (const auto& c : cases) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 1));
        Location& b = net.location(p, "B");
        Edge& leave = net.edge(p, a, b, 0, atLeast(x, 1));
        leave.setUpdate(scripted([x, c](EvaluationContext& context) {
            context.setClock(x, c.setTo);
            return 1;
        }));
        const auto boundClock = constant(static_cast<std::int32_t>(x));
        auto goal = scripted([&b](EvaluationContext& context) { return context.getLocation(0) == &b ? 1 : 0; });
        RunObserver observer;
        observer.setGoal(*net.system, boundClock, goal, 2, 0);
        TraceGenerator generator(*net.system, {});
        ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01));
        EXPECT_EQ(observer.goalReached, c.reached) << "x = " << c.setTo;

        ValueObserver ofX(*net.system, constant(static_cast<std::int32_t>(x)), true, boundClock, 2, 0);
        ASSERT_TRUE(simulateRun(generator, net.initialState(), ofX, 0.01));
        EXPECT_EQ(ofX.maximum, c.maxX) << "x = " << c.setTo;
    }
}

TEST(RunObserver, ARunWhoseBoundClockNeverReachesTheBoundFailsNamingBoundAndClock)
{
    // P loops every `period` time units, resetting y and counting its loops in n (which
    // would overflow at 32768): looping every 1 under [y <= 2] the run would never end, and
    // it fails with a report naming the bound and the clock well before n overflows; looping
    // every 2 under [y <= 1] it ends normally when y reaches 1.
    for (const std::int32_t bound : {2, 1}) {
        const std::int32_t period = bound == 2 ? 1 : 2;
        Network net;
        const std::uint32_t y = net.clock("y");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(y, period));
        Edge& loop = net.edge(p, a, a, 0, atLeast(y, period));
        net.system->addStateVariable("n", -32768, 32767, 0, false);
        const std::size_t nIndex = 0;  // n is the network's only integer: its value's slot is the first
        loop.setUpdate(scripted([y, nIndex](EvaluationContext& context) {
            context.setClock(y, 0);
            context.setInt(nIndex, context.getInt(nIndex) + 1);
            return 1;
        }));
        RunObserver observer;
        observer.setGoal(*net.system, constant(static_cast<std::int32_t>(y)), nullptr, bound, 0);
        TraceGenerator generator(*net.system, {});
        const bool normal = simulateRun(generator, net.initialState(), observer, 0.01);
        EXPECT_EQ(normal, bound == 1);
        if (bound == 1)
            continue;
        EXPECT_NE(generator.message.find("never reaches the run's bound y <= 2: y has not grown past 1"),
                  std::string::npos)
            << generator.message;
        EXPECT_LT(generator.runState->intValues[nIndex], 32767);
    }
}

// Under a strategy that takes N's loop as soon as its guard holds and otherwise waits until
// it does, the way a learned strategy times its waits.
class LoopWhenOpen final : public pipeline::testing::StubStrategy
{
public:
    LoopWhenOpen(const Edge& loop, std::uint32_t clock, double period) : loop(loop), clock(clock), period(period) {}

    bool isZoneStable() const override { return false; }
    StrategyChoice chooseAction(const ConcreteState& state) override
    {
        const double w = state.getClockValue(clock);
        if (w >= period)
            return {0.0, &loop};
        return {period - w, nullptr};
    }

private:
    const Edge& loop;
    std::uint32_t clock;
    double period;
};

TEST(RunObserver, UnderAStrategyAWaitAndADrawnDelayThatEndAtOneInstantEndTogether)
{
    // N loops every 0.3 under the strategy (its loop is controllable) while R moves after
    // exponential delays, cutting N's delays into parts whose plain sums round: N's clock, its
    // drawn delay and the strategy's wait count the same 0.3 in different sums. They end at
    // one instant, with N's clock on its bound, so the run goes on to its bound 10, N looping
    // 33 times (every 0.3 up to 9.9; the 33rd loop falls 9.9 - 10 away from the bound by
    // hand, the 34th at 10.2 past it).
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        Network net;
        const std::uint32_t w = net.clock("w");
        const std::uint32_t v = net.clock("v");
        Process& n = net.process("N");
        Location& l = net.location(n, "L", atMost(w, 0.3));
        Edge& loop = net.edge(n, l, l, 0, atLeast(w, 0.3));
        int loops = 0;
        loop.setUpdate(scripted([w, &loops](EvaluationContext& context) {
            context.setClock(w, 0);
            ++loops;
            return 1;
        }));
        Process& r = net.process("R");
        Location& b = net.location(r, "B");
        b.exponentialRate = doubleValue(7);
        Edge& again = net.edge(r, b, b);
        again.controllable = false;
        again.setUpdate(scripted([v](EvaluationContext& context) {
            context.setClock(v, 0);
            return 1;
        }));
        RunObserver observer;
        observer.setGoal(*net.system, nullptr, nullptr, 10, 0);
        TraceGenerator generator(*net.system, {});
        generator.random.seed(seed);
        generator.strategy = std::make_shared<LoopWhenOpen>(loop, w, 0.3);
        ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01)) << seed << ": " << generator.message;
        EXPECT_EQ(loops, 33) << seed;
    }
}

// Under a strategy that waits in A (x <= 3) until the invariant's bound, also after its move
// to Bad opened at 2.5, and then takes that move, the way a learned strategy's wait lasts
// until a guard opens or an invariant bound comes.
class WaitToTheBound final : public pipeline::testing::StubStrategy
{
public:
    WaitToTheBound(const Edge& move, std::uint32_t clock) : move(move), clock(clock) {}

    bool isZoneStable() const override { return false; }
    StrategyChoice chooseAction(const ConcreteState& state) override
    {
        const double x = state.getClockValue(clock);
        if (x >= 3.0)
            return {0.0, &move};
        return {x < 2.5 ? 2.5 - x : 3.0 - x, nullptr};
    }

private:
    const Edge& move;
    std::uint32_t clock;
};

TEST(RunObserver, UnderAStrategyAWaitLastsPastAnOpenedMoveToTheInvariantsBound)
{
    // P's own move (a loop past x > 5) could end a drawn delay only on the invariant's
    // bound, where it is not enabled: the race's winner moves later than the strategy asks
    // again, and time must pass to it rather than the winner move at once.
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 3));
        Location& bad = net.location(p, "Bad");
        Edge& move = net.edge(p, a, bad, 0, atLeast(x, 2.5));
        Edge& loop = net.edge(p, a, a, 0, atLeast(x, 5.5));
        loop.controllable = false;
        auto goal = scripted([&bad](EvaluationContext& context) { return context.getLocation(0) == &bad ? 1 : 0; });
        RunObserver observer;
        observer.setGoal(*net.system, nullptr, goal, 5, 0);
        TraceGenerator generator(*net.system, {});
        generator.random.seed(seed);
        generator.strategy = std::make_shared<WaitToTheBound>(move, x);
        ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01)) << seed << ": " << generator.message;
        EXPECT_TRUE(observer.goalReached) << seed;
        EXPECT_DOUBLE_EQ(generator.runState->getClockValue(x), 3.0) << seed;
    }
}

TEST(RunObserver, ATransitionCountsAStepAndTicksTheJobUnlessItReachesTheStepBound)
{
    struct Case
    {
        std::uint64_t stepBound;
        bool goalHolds;
        bool goOn;
        bool goalReached;
        int ticks;
    };
    const Case cases[] = {
        {1, false, false, false, 0},  // the bound ends the run without a tick
        {1, true, false, true, 0},    // a goal the last allowed transition reaches counts
        {3, false, true, false, 1},
        {0, false, true, false, 1},   // no step bound
        {0, true, false, true, 1},
    };
    Idle model;
    const Edge* const none[] = {nullptr};
    for (const Case& c : cases) {
        RunObserver observer;
        observer.setGoal(*model.net.system, nullptr, model::testing::constant(c.goalHolds ? 1 : 0), 0, c.stepBound);
        auto job = verifier_test::makeJob(PROPERTY_PROBA_BOX_ESTIMATE);
        observer.job = job;
        observer.silent = false;
        const ConcreteState state = model.at(0);
        EXPECT_EQ(observer.afterTransition(state, none), c.goOn) << c.stepBound << " " << c.goalHolds;
        EXPECT_EQ(observer.goalReached, c.goalReached) << c.stepBound << " " << c.goalHolds;
        EXPECT_EQ(observer.steps, 1u);
        EXPECT_EQ(job->ticks, c.ticks) << c.stepBound << " " << c.goalHolds;
    }
    // A silent observer never ticks.
    RunObserver quiet;
    quiet.setGoal(*model.net.system, nullptr, nullptr, 0, 0);
    auto job = verifier_test::makeJob(PROPERTY_PROBA_BOX_ESTIMATE);
    quiet.job = job;
    quiet.silent = true;
    EXPECT_TRUE(quiet.afterTransition(model.at(0), none));
    quiet.noteDelay(model.at(0), 1.0);
    EXPECT_EQ(job->ticks, 0);
}

TEST(RunObserver, ADelayEndsJustPastTheInstantAGoalOnClocksHolds)
{
    // The goal x >= 3 with x at 1 and a proposed delay 5: the delay ends 2e-6 after x reaches
    // 3, and the goal holds there.
    Idle model;
    RunObserver observer;
    // 0 - x <= -3 (encoded 2 * -3 + 1): the goal reads the clock.
    const auto x = static_cast<std::int32_t>(model.x);
    auto goal = std::make_shared<SimpleConstraintExpr>(0, x, -5);
    observer.setGoal(*model.net.system, nullptr, goal, 10, 0);
    const std::vector<double> rates(model.net.system->clockCount(), 1.0);
    observer.clockRates = &rates;
    ConcreteState state = model.at(0);
    state.getClockValues()[model.x] = 1.0;
    const auto [withinBound, delay] = observer.boundDelay(state, 5.0);
    EXPECT_TRUE(withinBound);
    EXPECT_DOUBLE_EQ(delay, 2.000002);
    for (std::uint32_t clock : {model.x, model.net.system->timeClockIndex})
        state.getClockValues()[clock] += delay;
    EXPECT_FALSE(observer.afterDelay(state, delay));
    EXPECT_TRUE(observer.goalReached);

    // A goal whose clock constraint needs no delay leaves the delay alone; the state after
    // it decides.
    state.getClockValues()[model.x] = 4.0;
    EXPECT_EQ(observer.boundDelay(state, 5.0), std::make_pair(true, 5.0));
}

TEST(RunObserver, AViolationEndsTheRunUnlessTheGoalHoldsToo)
{
    struct Case
    {
        bool goalHolds;
        bool violationHolds;
        bool goOn;
        bool goalReached;
        bool violated;
    };
    const Case cases[] = {
        {false, false, true, false, false},
        {false, true, false, false, true},  // q fails before p holds: the run fails
        {true, true, false, true, false},   // p holds: the run succeeds whatever q says
        {true, false, false, true, false},
    };
    Idle model;
    const Edge* const none[] = {nullptr};
    for (const Case& c : cases) {
        RunObserver observer;
        observer.setGoal(*model.net.system, nullptr, model::testing::constant(c.goalHolds ? 1 : 0), 10, 0);
        observer.setViolation(model::testing::constant(c.violationHolds ? 1 : 0));
        const ConcreteState state = model.at(0);
        for (const bool afterDelay : {false, true}) {
            observer.startRun(state);
            const bool goOn = afterDelay ? observer.afterDelay(state, 1.0) : observer.afterTransition(state, none);
            EXPECT_EQ(goOn, c.goOn) << c.goalHolds << c.violationHolds << afterDelay;
            EXPECT_EQ(observer.goalReached, c.goalReached) << c.goalHolds << c.violationHolds << afterDelay;
            EXPECT_EQ(observer.violated, c.violated) << c.goalHolds << c.violationHolds << afterDelay;
        }
    }
    // The eventually and always forms hand the negated constant true: nothing is violated.
    RunObserver plain;
    plain.setGoal(*model.net.system, nullptr, model::testing::constant(0), 10, 0);
    plain.setViolation(negation(model::testing::constant(1)));
    EXPECT_FALSE(plain.violationHolds(model.at(0)));
    EXPECT_TRUE(plain.afterTransition(model.at(0), none));
}

TEST(RunObserver, ADelayEndsJustPastTheInstantAViolationOnClocksHolds)
{
    // q U p with q = x <= 3 (the violation x > 3), a goal that reads no clock, x at 1 and a
    // proposed delay 5: the delay ends just past x = 3, where the run fails.
    Idle model;
    RunObserver observer;
    const auto x = static_cast<std::int32_t>(model.x);
    observer.setGoal(*model.net.system, nullptr, model::testing::constant(0), 10, 0);
    // 0 - x < -3 (encoded 2 * -3): x > 3.
    observer.setViolation(std::make_shared<SimpleConstraintExpr>(0, x, -6));
    const std::vector<double> rates(model.net.system->clockCount(), 1.0);
    observer.clockRates = &rates;
    ConcreteState state = model.at(0);
    state.getClockValues()[model.x] = 1.0;
    const auto [withinBound, delay] = observer.boundDelay(state, 5.0);
    EXPECT_TRUE(withinBound);
    EXPECT_GT(delay, 2.0);
    EXPECT_LT(delay, 2.00001);
    for (std::uint32_t clock : {model.x, model.net.system->timeClockIndex})
        state.getClockValues()[clock] += delay;
    EXPECT_FALSE(observer.afterDelay(state, delay));
    EXPECT_TRUE(observer.violated);
    EXPECT_FALSE(observer.goalReached);
}

// Writes down what it hears, with the location of process 0 and the time in the state.
struct Listener final : AbstractTraceRecorder
{
    explicit Listener(const Location& b) : b(&b) {}
    void addDelay(const ConcreteState& state, double delay) override
    {
        heard.push_back("delay " + std::to_string(delay) + where(state));
    }
    void addTransition(const Edge* const*, const ConcreteState& state) override
    {
        heard.push_back("transition" + where(state));
    }
    std::string where(const ConcreteState& state) const
    {
        return std::string(state.getLocation(0) == b ? " in B" : " in A") + " at " +
               std::to_string(state.getClockValue(1));
    }
    const Location* b;
    std::vector<std::string> heard;
};

TEST(RunObserver, AGoalThatReadsAClockAsAPlainValueIsTestedOncePerSamplingStep)
{
    // x * (5 - x) >= 6 holds for x in [2, 3] only, between the run's two events (its start
    // and its transition at 5): no clock constraint names the instant, so the goal is tested
    // at least once per discretisation step.
    checker_test::LeaveAtBound model(5);
    auto goal = std::make_shared<checker_test::ClockValueFunction>(
        model.x, [](double t) { return t * (5 - t) >= 6 ? 1.0 : 0.0; });
    RunObserver observer;
    observer.setGoal(*model.net.system, nullptr, goal, 10, 0);
    const std::vector<double> rates(model.net.system->clockCount(), 1.0);
    observer.clockRates = &rates;
    const ConcreteState start = model.net.initialState();
    EXPECT_EQ(observer.boundDelay(start, 5.0), std::make_pair(true, 5.0));  // no step known
    observer.samplingStep = 0.01;
    EXPECT_EQ(observer.boundDelay(start, 5.0), std::make_pair(true, 0.01));
    EXPECT_EQ(observer.boundDelay(start, 0.004), std::make_pair(true, 0.004));

    // In a run the loop hands the observer the step: the goal is met within [2, 3].
    TraceGenerator generator(*model.net.system, {});
    ASSERT_TRUE(simulateRun(generator, start, observer, 0.01));
    EXPECT_TRUE(observer.goalReached);
    const double x = generator.runState->getClockValue(model.x);
    EXPECT_GE(x, 2.0);
    EXPECT_LE(x, 2.0 + 0.01 + 1e-9);
}

TEST(RunObserver, AViolationWhoseBoundReadsClocksIsTestedOncePerSamplingStep)
{
    // [] h <= 2 * x (the violation h > 2 * x) with h at twice x's rate, on 2 * x: the bound
    // moves with x, so h standing on it while growing is no instant of change; the violation
    // is tested once per discretisation step, as one that reads clocks as plain values, and
    // never holds (taken as fixed, the bound made every delay end a margin past its start).
    Idle model;
    const std::uint32_t h = model.net.clock("h");
    auto twiceX = std::make_shared<checker_test::ClockValueFunction>(model.x, [](double v) { return 2 * v; });
    RunObserver observer;
    observer.setGoal(*model.net.system, nullptr, model::testing::constant(0), 10, 0);
    observer.setViolation(negation(std::make_shared<DoubleClockExpr>(model::testing::constant(h),
                                                                     model::testing::constant(0), twiceX, false, false)));
    std::vector<double> rates(model.net.system->clockCount(), 1.0);
    rates[h] = 2.0;
    observer.clockRates = &rates;
    observer.samplingStep = 0.01;
    ConcreteState state = model.at(1.0);
    state.getClockValues()[model.x] = 1.0;
    state.getClockValues()[h] = 2.0;
    EXPECT_EQ(observer.boundDelay(state, 5.0), std::make_pair(true, 0.01));
    EXPECT_FALSE(observer.violationHolds(state));
}

TEST(RunObserver, ADelayThatBreaksAnInvariantFailsTheRunWithItsReport)
{
    // Q's x' == 2 - x from 0 passes 1 at ln 2, where Q's invariant x * x <= 1 (read as a
    // plain value, so no window of delays knows of it) stops holding; no edge leaves Q's A,
    // and P moves only at x == 5.
    // The integration step that passes the instant breaks the invariant: the run fails with
    // the generator's report instead of ending as if its bound had been reached.
    checker_test::LeaveAtBound model(5);
    const std::uint32_t x = model.x;
    Process& q = model.net.process("Q");
    Location& a = model.net.location(q, "A", std::make_shared<checker_test::ClockValueFunction>(
                                                 x, [](double v) { return v * v <= 1 ? 1.0 : 0.0; }));
    a.exponentialRate = doubleValue(1.0);
    a.addClockRate(constant(static_cast<std::int32_t>(x)),
                   std::make_shared<checker_test::ClockValueFunction>(x, [](double v) { return 2 - v; }), 1);
    RunObserver observer;
    observer.setGoal(*model.net.system, nullptr, nullptr, 10, 0);
    TraceGenerator generator(*model.net.system, {});
    EXPECT_FALSE(simulateRun(generator, model.net.initialState(), observer, 0.01));
    EXPECT_TRUE(generator.failed);
    EXPECT_NE(generator.message.find("violates model sanity"), std::string::npos) << generator.message;
}

TEST(RunObserver, ARecorderHearsOfATransitionBeforeItFiresWithTheStateBeforeIt)
{
    // P must leave A at time 1 (x <= 1, x >= 1) for B, where it stays until the bound 3.
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Location& b = net.location(p, "B");
    net.edge(p, a, b, 0, atLeast(x, 1));
    TraceGenerator generator(*net.system, {});
    RunObserver observer;
    observer.setGoal(*net.system, nullptr, nullptr, 3, 0);
    Listener listener(b);
    observer.recorder = &listener;
    ASSERT_TRUE(simulateRun(generator, net.initialState(), observer, 0.01));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"delay 1.000000 in A at 1.000000",
                                                        "transition in A at 1.000000",
                                                        "delay 2.000000 in B at 3.000000"}));
}

}  // namespace
