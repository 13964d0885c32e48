#include "simulator/trace_generator.h"

#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace simulator::testing;

// Process P in location A where clock x follows x' == f(x) (an ODE) from x = x0.
struct Ode
{
    Ode(std::function<double(double)> f, double x0, bool hybrid = true)
    {
        x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A");
        process = &p;
        start = &a;
        const std::uint32_t clock = x;
        a.addClockRate(constant(static_cast<std::int32_t>(x)), scripted([clock, f](EvaluationContext& context) {
                           double value = 0;
                           context.getClock(clock, &value, nullptr);
                           context.setResult(f(value));
                           return 0;
                       }),
                       hybrid ? 1 : 0);
        state = std::make_unique<ConcreteState>(net.initialState());
        state->getClockValues()[x] = x0;
    }

    double time() const { return state->getClockValue(1); }
    double value() const { return state->getClockValue(x); }

    // A bounds x from above (x <= bound), and an edge guarded by x >= bound leaves it.
    const Edge& leaveAtBound(double bound)
    {
        start->setInvariant(atMost(x, bound), {});
        Location& b = net.location(*process, "B");
        return net.edge(*process, *start, b, 0, atLeast(x, bound));
    }

    Network net;
    std::uint32_t x;
    Process* process = nullptr;
    Location* start = nullptr;
    std::unique_ptr<ConcreteState> state;
};

TEST(Integration, ExponentialDecayFollowsTheExactSolution)
{
    Ode model([](double v) { return -v; }, 1.0);
    TraceGenerator generator(*model.net.system, {});
    double worst = 0;
    double first = 0;
    double longest = 0;
    while (model.time() < 10) {
        generator.updateRates(*model.state);
        const double step = generator.integrateStep(*model.state, 10 - model.time());
        if (first == 0)
            first = step;
        longest = std::max(longest, step);
        worst = std::max(worst, std::fabs(model.value() - std::exp(-model.time())));
    }
    EXPECT_DOUBLE_EQ(model.time(), 10);
    EXPECT_LT(worst, 1e-3);
    // Within the first step the straight move stays within the truncation error (0.01) of
    // the solution: h^2 |x''| / 8 <= 0.01 with |x''| = 1 at the start gives h <= 0.283.
    EXPECT_LE(first, 0.283);
    // As the solution flattens the step grows far beyond the discretisation step: the time
    // clock does not bound it.
    EXPECT_GT(longest, 0.5);
}

TEST(Integration, StraightMovesStayWithinTheTruncationErrorOfTheSolution)
{
    // x' == 1 - x from 0: x(t) = 1 - e^-t. Between the ends of each step the clocks move
    // straight; halfway through a step that path is within the truncation error of x.
    Ode model([](double v) { return 1 - v; }, 0.0);
    TraceGenerator generator(*model.net.system, {});
    while (model.time() < 3) {
        generator.updateRates(*model.state);
        ConcreteState half(*model.state);
        const double t = model.time();
        const double step = generator.integrateStep(*model.state, 3 - t);
        generator.advanceLinear(half, step / 2);
        EXPECT_NEAR(half.getClockValue(model.x), 1 - std::exp(-(t + step / 2)), 0.01) << "at " << t;
    }
}

TEST(Integration, AStepCutShortEndsOnTheSolution)
{
    // x' == 1 - x from 0: x(t) = 1 - e^-t. The run chooses a step, and its observer cuts the
    // delay to a third of it: the clocks end on the solution, not on the chord of the step.
    Ode model([](double v) { return 1 - v; }, 0.0);
    TraceGenerator generator(*model.net.system, {});
    ConcreteState& state = *model.state;
    const auto [timeOnly, step] = generator.chooseDelay(state);
    ASSERT_TRUE(timeOnly);
    ASSERT_GT(step, 0.1);
    generator.advanceTime(state, step / 3);
    EXPECT_DOUBLE_EQ(model.time(), step / 3);
    EXPECT_NEAR(model.value(), 1 - std::exp(-step / 3), 1e-7);
}

TEST(Integration, ARunStopsWhereTheSolutionMeetsABoundInsideAStep)
{
    // x follows its equation in A until the bound, where the invariant ends and the guard of
    // the edge out opens; the straight slope of a step that covers the instant meets the
    // bound elsewhere than the solution. The run moves when the solution meets it: x on the
    // bound, at the instant of the closed form, and the edge enabled there.
    struct Case
    {
        const char* name;
        std::function<double(double)> f;
        double x0;
        double bound;
        double instant;
    };
    const Case cases[] = {
        // x(t) = 2 (1 - e^-t): the slopes of long steps are too flat (x would pass 1).
        {"2 - x to 1", [](double v) { return 2 - v; }, 0.0, 1.0, std::log(2.0)},
        // The same to a bound that is no whole number, which no rounding snaps to.
        {"2 - x to 1.5", [](double v) { return 2 - v; }, 0.0, 1.5, std::log(4.0)},
        // x(t) = e^t: the slopes of long steps are too steep (x would stop short of 3).
        {"x to 3", [](double v) { return v; }, 1.0, 3.0, std::log(3.0)},
        // x(t) = e^t - 1 to a bound below 1.
        {"x + 1 to 0.5", [](double v) { return v + 1; }, 0.0, 0.5, std::log(1.5)},
    };
    for (const Case& c : cases) {
        Ode model(c.f, c.x0);
        const Edge& out = model.leaveAtBound(c.bound);
        TraceGenerator generator(*model.net.system, {});
        // Runs from the step proposals that earlier runs of a query may leave.
        for (int run = 1; run <= 100; ++run) {
            generator.resetForRun(*model.state);
            generator.nextStep = 0.01 * run;
            ConcreteState& state = *generator.runState;
            bool moves = false;
            for (int step = 0; step < 1000 && !moves; ++step) {
                const auto [timeOnly, delay] = generator.chooseDelay(state);
                ASSERT_FALSE(generator.failed) << c.name << ": " << generator.message;
                generator.advanceTime(state, delay);
                ASSERT_FALSE(generator.failed) << c.name << ": " << generator.message;
                moves = !timeOnly;
            }
            ASSERT_TRUE(moves) << c.name;
            EXPECT_NEAR(state.getClockValue(1), c.instant, 1e-6) << c.name << ", run " << run;
            EXPECT_EQ(state.getClockValue(model.x), c.bound) << c.name << ", run " << run;
            EXPECT_EQ(generator.chooseEdge(state), &out) << c.name << ", run " << run;
            EXPECT_FALSE(generator.failed) << c.name << ": " << generator.message;
        }
    }
}

TEST(Integration, DelayByIntegratesOverTheWholeDelay)
{
    Ode model([](double v) { return -v; }, 1.0);
    TraceGenerator generator(*model.net.system, {});
    generator.resetForRun(*model.state);  // clears the rate table: the delay sizes it again
    generator.delayBy(*model.state, 10);
    EXPECT_DOUBLE_EQ(model.time(), 10);
    EXPECT_NEAR(model.value(), std::exp(-10.0), 1e-4);
}

TEST(Integration, ExactEstimatesGrowTheStepOnlyToItsLimit)
{
    // Every estimate is exact (error 0, the time clock not counted): the step grows to 100
    // discretisation steps and no further; the last step of the delay ends at the delay.
    for (const double slope : {3.0, 0.1, -7.3, 0.0}) {
        Ode model([slope](double) { return slope; }, 1.0);
        TraceGenerator generator(*model.net.system, {});
        generator.integrate(*model.state, 2.5);
        EXPECT_NEAR(model.value(), 1 + slope * 2.5, 1e-9);
        EXPECT_NEAR(model.time(), 2.5, 1e-9);
        EXPECT_EQ(generator.step, 0.5);
        EXPECT_EQ(generator.nextStep, 1.0);
    }
}

TEST(Integration, AShortRemainderIsTheStepAndKeepsTheNextProposal)
{
    Ode model([](double) { return 2.0; }, 0.0);
    TraceGenerator generator(*model.net.system, {});
    const double step = generator.integrateStep(*model.state, 0.001);
    EXPECT_EQ(step, generator.step);
    EXPECT_EQ(step, 0.001);
    EXPECT_GT(generator.nextStep, 0.001);
    EXPECT_NEAR(model.time(), 0.001, 1e-15);
    EXPECT_NEAR(model.value(), 0.002, 1e-15);
}

TEST(Integration, ZeroTimeErrorShrinksTheStepToTheDiscretisationStep)
{
    Ode model([](double v) { return -v; }, 1.0);
    TraceGenerator generator(*model.net.system, {0.02, 0.01, 0.0});
    generator.nextStep = 0.5;
    generator.updateRates(*model.state);
    EXPECT_EQ(generator.integrateStep(*model.state, 10), 0.02);
}

TEST(Integration, NonFiniteValuesAreReportedWithTheClockName)
{
    const std::string hint = "\nTry decreasing the discretization step in Options->Statistical Parameters";
    {
        Ode model([](double v) { return v; }, std::nan(""));
        TraceGenerator generator(*model.net.system, {});
        try {
            generator.integrateStep(*model.state, 1);
            FAIL();
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), "Arithmetic error in x" + hint);
        }
    }
    {
        Ode model([](double) { return std::numeric_limits<double>::infinity(); }, 0);
        TraceGenerator generator(*model.net.system, {});
        try {
            generator.integrateStep(*model.state, 1);
            FAIL();
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), "Overflow in derivative of x" + hint);
        }
    }
}

TEST(Integration, ADelayThatTimeCannotCoverIsAnErrorNotAHang)
{
    // At 1e17 a step of 0.01 is below the resolution of a double.
    Ode model([](double v) { return -v; }, 1.0);
    model.state->getClockValues()[1] = 1e17;
    TraceGenerator generator(*model.net.system, {});
    EXPECT_THROW(generator.integrate(*model.state, 100), std::logic_error);
}

TEST(Integration, AnOperationOfTooManyStepsIsRefused)
{
    const auto message = [](auto&& operation) {
        try {
            operation();
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // A span that even the longest steps cannot cover within the limit is refused at once.
    EXPECT_EQ(message([] { IntegrationBudget("horizon", 1e7, 1.0); }),
              "Invalid horizon: more than 100000 integration steps");
    EXPECT_EQ(message([] { IntegrationBudget("delay", 1e5, 1.0); }), "no error");
    // Otherwise the step past the limit is.
    IntegrationBudget budget("delay", 10, 1.0);
    for (std::uint64_t k = 0; k < IntegrationBudget::limit; ++k)
        budget.count();
    EXPECT_EQ(message([&budget] { budget.count(); }), "Invalid delay: more than 100000 integration steps");

    // With the default discretisation step (longest step 1) a delay of 1e7 asks too much.
    Ode model([](double v) { return -v; }, 1.0);
    TraceGenerator generator(*model.net.system, {});
    EXPECT_EQ(message([&] { generator.delayBy(*model.state, 1e7); }),
              "Invalid delay: more than 100000 integration steps");
}

}  // namespace
