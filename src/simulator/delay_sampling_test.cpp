/*
 * Exercises the drawing of process delays and the computation of enabled edge windows, mostly on a
 * model with one process and one clock. Tests either prepare a generator and read the drawn delay
 * from processDelays, or ask enabledEdgeWindows for the windows themselves. Sampling over windows
 * is driven by scripted draws, so that its restarts can be compared exactly, while the tests of
 * real draws check ranges and means within a tolerance. The last tests turn to guards that read
 * clock values, to conjunctions that become true later, and to rates that depend on clocks.
 */
#include "simulator/trace_generator.h"

#include "base/exceptions.h"
#include "model/expressions/clock_constraints.h"
#include "model/states/delay_context.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace simulator::testing;

constexpr double inf = std::numeric_limits<double>::infinity();

// One process P with clock x in location A (invariant given) and, for each window given, an
// edge enabled on it to location B.
struct OneProcess
{
    explicit OneProcess(std::shared_ptr<Expression> invariant = nullptr, bool urgent = false)
    {
        x = net.clock("x");
        p = &net.process("P");
        a = &net.location(*p, "A", std::move(invariant), false, urgent);
        b = &net.location(*p, "B");
    }

    Edge& edgeOn(double from, double to, std::int32_t sync = 0)
    {
        // An upper end of inf leaves only the lower bound x >= from, so no infinite constant
        // enters the guard.
        return net.edge(*p, *a, *b, sync, to == inf ? atLeast(x, from) : between(x, from, to));
    }

    Network net;
    std::uint32_t x;
    Process* p;
    Location* a;
    Location* b;
};

// Draws the delay of process 0 `runs` times from fresh generators.
std::vector<double> drawDelays(OneProcess& model, int runs, bool* hasEdge = nullptr)
{
    std::vector<double> delays;
    // Set once, before the loop: if it were reset for each run, the fresh generators would start
    // alike and the statistical tests would see one draw repeated.
    RandomGenerator::setSeedCounter(7);
    for (int k = 0; k < runs; ++k) {
        TraceGenerator generator(*model.net.system, {});
        ConcreteState state = model.net.initialState();
        // The delay context reads its slopes through rates.data(), so there must be one per clock
        // before computeDelay is called.
        generator.rates.assign(model.net.system->clockCount(), 1.0);
        // The draw lowers the deadline to the minimum of its old value and the invariant's bound,
        // so it has to start at infinity.
        generator.deadline = inf;
        generator.computeDelay(state, 0, false);
        delays.push_back(generator.processDelays[0].delay);
        // Holds the result of the last run; the caller's initial value is overwritten.
        if (hasEdge != nullptr)
            *hasEdge = generator.processDelays[0].hasEdge;
    }
    return delays;
}

TEST(SampleOverWindows, ADrawInAGapRestartsAtTheNextWindowAndStopsAtTheBound)
{
    // In the third case 3.5 falls into the gap between [2, 3] and [4, 6], so drawing restarts at 4
    // and 4.25 is accepted. In the fourth the second draw, 7, passes the last window, and the
    // bound 10 results.
    const struct
    {
        WindowList windows;
        std::vector<double> draws;
        double bound;
        double cap;
        double expected;
    } cases[] = {
        {{{2, 3}}, {2.5}, 5, inf, 2.5},
        {{{2, 3}}, {3.5}, 5, inf, 5},         // no window left: the bound
        {{{2, 3}, {4, 6}}, {3.5, 4.25}, 10, inf, 4.25},
        {{{2, 3}, {4, 6}}, {3.5, 7}, 10, inf, 10},
        {{{2, 3}}, {2.5}, 5, 2.2, 2.2},       // the cap of an urgent edge enabled later
        {{{2, 3}}, {6}, 5, inf, 5},           // beyond the bound
    };
    for (const auto& c : cases) {
        WindowList windows = c.windows;
        std::deque<double> draws(c.draws.begin(), c.draws.end());
        std::vector<double> starts;
        const double result = TraceGenerator::sampleOverWindows(
            windows,
            [&](double x) {
                starts.push_back(x);
                const double s = draws.front();
                draws.pop_front();
                return s;
            },
            c.bound, c.cap);
        EXPECT_EQ(result, c.expected);
        // A sampler that stopped too early would leave scripted draws behind.
        EXPECT_TRUE(draws.empty());
        // Two draws mean that the first one fell into the gap, so the second must start at the
        // next window's lower end, 4, and not at 3.5.
        if (c.draws.size() == 2) {
            EXPECT_EQ(starts, (std::vector<double>{2, 4}));
        }
    }
}

// One window is drawn over apart from a list: against the list's steps, the same draws from
// the same starts, the same result and the same window left, on scripted draws before, in,
// after the window and past the bound or the cap.
TEST(SampleOverWindows, OneWindowAsAList)
{
    // The windows include an unbounded one, a single point, and {6, 7}, which starts past two of
    // the three bounds. With 12 scripts, 3 bounds and 3 caps the loops make 648 comparisons.
    const RealInterval windows[] = {{2, 3}, {0, inf}, {0, 0}, {4, 4.5}, {6, 7}, {below(5.0), 5}};
    const std::vector<double> scripts[] = {{2.5}, {0}, {1, 2.25}, {1, 1, 1}, {3.5}, {4.5, 4.75}, {5}, {6},
                                           {4.2, 4.1}, {5.5}, {below(5.0)}, {2, 3}};
    const double bounds[] = {5, 2.5, inf};
    const double caps[] = {inf, 4.25, 2};
    for (const RealInterval& window : windows)
        for (const auto& script : scripts)
            for (const double bound : bounds)
                for (const double cap : caps) {
                    struct Run
                    {
                        WindowList windows;
                        std::vector<double> starts;
                        double result = 0;
                    };
                    // Each run gets its own copy of the window, because the sampler may change the
                    // list it is given and what is left of it is compared too.
                    const auto run = [&](bool apart) {
                        Run r{{window}, {}, 0};
                        std::size_t next = 0;
                        const auto draw = [&](double x) {
                            r.starts.push_back(x);
                            // Past the script a draw is infinite, which ends at the cap.
                            return next < script.size() ? script[next++] : inf;
                        };
                        r.result = apart ? TraceGenerator::sampleOverWindows(r.windows, draw, bound, cap)
                                         : TraceGenerator::sampleOverWindowList(r.windows, draw, bound, cap);
                        return r;
                    };
                    const Run one = run(true);
                    const Run list = run(false);
                    const std::string where = ::testing::PrintToString(std::vector<double>{window.lower, window.upper}) +
                                              " draws " + ::testing::PrintToString(script) + " bound " +
                                              std::to_string(bound) + " cap " + std::to_string(cap);
                    EXPECT_EQ(one.result, list.result) << where;
                    EXPECT_EQ(one.starts, list.starts) << where;
                    EXPECT_EQ(one.windows, list.windows) << where;
                }
}

TEST(ComputeDelay, UniformOverTheInvariantWithGapsGivingTheBound)
{
    // The invariant is built before the model has created its clock, so x has to be named by its
    // index here.
    OneProcess model(atMost(2, 5));  // x is clock 2
    model.edgeOn(2, 3);
    int atBound = 0;
    double sum = 0;
    int inside = 0;
    for (double d : drawDelays(model, 3000)) {
        // A draw past the window comes back as exactly the bound, so equality separates those
        // draws from the ones accepted inside [2, 3].
        if (d == 5) {
            ++atBound;
            continue;
        }
        ASSERT_GE(d, 2);
        ASSERT_LE(d, 3);
        sum += d;
        ++inside;
    }
    // Uniform on [2, 5): two thirds of the draws land in (3, 5) and give 5.
    EXPECT_NEAR(atBound / 3000.0, 2.0 / 3, 0.03);
    // The accepted draws are uniform on [2, 3], hence the mean of 2.5.
    EXPECT_NEAR(sum / inside, 2.5, 0.03);
}

TEST(ComputeDelay, BoundaryCases)
{
    {
        // The window starts exactly at the bound, so drawDelay returns that point without drawing.
        OneProcess model(atMost(2, 5));
        model.edgeOn(5, inf);
        EXPECT_EQ(drawDelays(model, 1)[0], 5);
    }
    {
        // A window starting 5e-10 after the bound stretches the bound onto it.
        OneProcess model(atMost(2, 5));
        // The distance of 5e-10 is within drawDelay's tolerance of 1e-9, so the window's start
        // itself is returned, slightly past the invariant's 5.
        model.edgeOn(5 + 5e-10, inf);
        EXPECT_EQ(drawDelays(model, 1)[0], 5 + 5e-10);
    }
    {
        // Starts as true so that the check below proves that the draw cleared it.
        bool hasEdge = true;
        OneProcess model(atMost(2, 5));
        EXPECT_EQ(drawDelays(model, 1, &hasEdge)[0], 5);
        EXPECT_FALSE(hasEdge);
        // With neither invariant nor edge the upper delay is infinite. No exit rate is needed,
        // since an empty window list returns before the rate is looked at.
        OneProcess free;
        EXPECT_EQ(drawDelays(free, 1, &hasEdge)[0], inf);
    }
    {
        bool hasEdge = false;
        // An urgent location has the bound 0, which the window from 3 cannot reach, so the delay
        // is 0. The edge still sets hasEdge, because its guard would hold after a wait.
        OneProcess model(nullptr, true);  // urgent location
        model.edgeOn(3, inf);
        EXPECT_EQ(drawDelays(model, 1, &hasEdge)[0], 0);
        EXPECT_TRUE(hasEdge);
    }
}

TEST(ComputeDelay, UnboundedInvariantDrawsExponentiallyFromTheWindowStart)
{
    OneProcess model;
    model.edgeOn(2, inf);
    model.a->setExitRate(doubleValue(1.0), {});
    double sum = 0;
    for (double d : drawDelays(model, 4000)) {
        ASSERT_GE(d, 2);
        sum += d;
    }
    // A delay is the window's start plus an exponential draw of rate 1, whose mean is 1, so 2 + 1
    // = 3 is expected. The standard error is 1 / sqrt(4000), about 0.016, which makes the
    // tolerance nearly four of them.
    EXPECT_NEAR(sum / 4000, 3.0, 0.06);
}

TEST(ComputeDelay, UnboundedDelayWithoutAUsableRateIsRefused)
{
    for (const bool negative : {false, true}) {
        OneProcess model;
        // The edge is needed to reach the check: without a window, drawDelay would return an
        // infinite delay and never ask for the rate.
        model.edgeOn(2, inf);
        // One round sets no rate at all, the other a rate that fails the test rate >= 0; both must
        // end in the same message.
        if (negative)
            model.a->setExitRate(doubleValue(-1.0), {});
        try {
            drawDelays(model, 1);
            FAIL() << "no error";
        } catch (const SystemException& error) {
            EXPECT_STREQ(error.what(), "Location P.A has unbounded delay but no positive rate.");
        }
    }
}

TEST(ComputeDelay, UrgentChannelsForceOrCapTheDelay)
{
    {
        OneProcess model(atMost(2, 5));
        const std::int32_t c = model.net.channel("c", true);
        model.edgeOn(0, 4, c);
        TraceGenerator generator(*model.net.system, {});
        ConcreteState state = model.net.initialState();
        generator.deadline = inf;
        // Returns true although urgentNow is false: the guard already holds and the channel is
        // urgent, so the process has to move at once.
        EXPECT_TRUE(generator.computeDelay(state, 0, false));
        EXPECT_EQ(generator.processDelays[0].delay, 0);
    }
    {
        OneProcess model(atMost(2, 10));
        const std::int32_t c = model.net.channel("c", true);
        // From 3 on this edge forces a move, so the cap is min(10, 3) = 3. The edge added next
        // opens at 1, so draws start there, and those beyond 3 are cut to the cap.
        model.edgeOn(3, 8, c);
        model.edgeOn(1, 9);
        for (double d : drawDelays(model, 200))
            EXPECT_LE(d, 3);
    }
}

TEST(ComputeDelay, OnlyTheFirstEdgeOfABranchGroupIsTimed)
{
    OneProcess model(atMost(2, 10));
    // Only this edge's window [9, 10] may count. If the second member of the group were timed as
    // well, draws would start at 1 and some would land in [1, 2].
    model.edgeOn(9, 10).branchGroup = 1;
    model.edgeOn(1, 2).branchGroup = 1;
    for (double d : drawDelays(model, 100))
        EXPECT_TRUE(d >= 9 || d == 10) << d;
}

TEST(EnabledEdgeWindows, WindowsAreCutAtTheInvariantBound)
{
    OneProcess model(atMost(2, 5));
    Edge& now = model.edgeOn(0, 3);
    Edge& later = model.edgeOn(4, 8);
    model.edgeOn(6, 9);  // after the bound: absent
    TraceGenerator generator(*model.net.system, {});
    ConcreteState state = model.net.initialState();
    EXPECT_EQ(generator.invariantBound(state), 5);
    // The maximal delay of 10 plays no part here: with constant rates and guards on clock bounds,
    // the windows are cut at the invariant's 5. So [0, 3] stays whole, [4, 8] becomes [4, 5], and
    // [6, 9] drops out.
    const auto entries = generator.enabledEdgeWindows(state, 10);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].edge, &now);
    EXPECT_EQ(entries[0].windows, (WindowList{{0, 3}}));
    EXPECT_EQ(entries[1].edge, &later);
    EXPECT_EQ(entries[1].windows, (WindowList{{4, 5}}));
}

TEST(EnabledEdgeWindows, AnInvariantThatAlreadyFailsIsAnError)
{
    OneProcess model(atMost(2, 5));
    TraceGenerator generator(*model.net.system, {});
    ConcreteState state = model.net.initialState();
    // At x = 6 the bound 5 is clearly passed, so the exact point test that follows a failed delay
    // test fails as well and process 0 is returned as broken.
    state.getClockValues()[2] = 6;
    EXPECT_THROW(
        {
            try {
                generator.invariantBound(state);
            } catch (const std::logic_error& error) {
                EXPECT_STREQ(error.what(), "Invariant already invalid");
                // Thrown on after the text is checked, so that EXPECT_THROW still sees the
                // exception.
                throw;
            }
        },
        std::logic_error);
    // The violation is reported before the throw, which leaves the generator marked as failed.
    EXPECT_TRUE(generator.failed);
}

}  // namespace

namespace {

// x <= limit, tested on the current value (a guard that cannot be solved for a delay).
std::shared_ptr<Expression> valueAtMost(std::uint32_t clock, double limit)
{
    // Reads the clock as a plain number, so it puts no bounds on the delay in the context. Edges
    // guarded by it therefore set generalHybridGuard, which makes the generator test the guard at
    // single instants.
    return scripted([=](EvaluationContext& context) {
        double value = 0;
        context.getClock(clock, &value, nullptr);
        return value <= limit;
    });
}

TEST(HybridGuards, AnEnabledGeneralGuardThatCouldWaitIsReportedUnlessItsChannelIsUrgent)
{
    for (const bool urgent : {false, true}) {
        OneProcess model(atMost(2, 5));
        const std::int32_t c = model.net.channel("c", urgent);
        Edge& edge = model.net.edge(*model.p, *model.a, *model.b, c, valueAtMost(model.x, 1));
        edge.generalHybridGuard = true;
        TraceGenerator generator(*model.net.system, {});
        ConcreteState state = model.net.initialState();
        generator.deadline = inf;
        // The guard x <= 1 holds at x = 0, with 5 time units left under the invariant. On the
        // urgent channel the process moves at once, with delay 0. Otherwise the delay is set to
        // the bound 5, the guard is reported, and the call returns false.
        EXPECT_EQ(generator.computeDelay(state, 0, false), urgent);
        // The flag is set before the guard is evaluated, so it does not depend on the channel.
        EXPECT_TRUE(generator.hybrid);
        EXPECT_EQ(generator.processDelays[0].delay, urgent ? 0 : 5);
        EXPECT_EQ(generator.failed, !urgent);
        if (!urgent) {
            EXPECT_EQ(generator.message,
                      "Location P.A\n[ x=0 ]\n\nhas a general hybrid guard enabled without urgent channel.\n");
        }
    }
}

TEST(HybridGuards, WindowsAreSampledOncePerIntegrationStep)
{
    // x' == -x from 1: x <= 0.5 holds from ln 2 on.
    OneProcess model;
    const std::uint32_t x = model.x;
    model.a->addClockRate(constant(static_cast<std::int32_t>(x)), scripted([x](EvaluationContext& context) {
                              double value = 0;
                              context.getClock(x, &value, nullptr);
                              context.setResult(-value);
                              return 0;
                          }),
                          1);
    Edge& edge = model.net.edge(*model.p, *model.a, *model.b, 0, valueAtMost(x, 0.5));
    edge.generalHybridGuard = true;
    TraceGenerator generator(*model.net.system, {});
    ConcreteState state = model.net.initialState();
    // From 0 the clock would never move, as its rate is -x, and the guard would hold from the
    // start; from 1 it decays and crosses 0.5 at about 0.693.
    state.getClockValues()[x] = 1;
    // enabledEdgeWindows updates the rates itself before it asks for windows; for the direct call
    // below the test does so.
    generator.updateRates(state);
    const WindowList windows = generator.hybridGuardWindows(state, edge, 3);
    // Sampled at least once per discretisation step (0.01), up to the end of the horizon,
    // where the guard still holds.
    ASSERT_EQ(windows.size(), 1u);
    // A window opens at the first sampled delay at which the guard holds, so its start may come up
    // to one step after the crossing but not before it.
    EXPECT_GE(windows[0].lower, std::log(2.0));
    EXPECT_LE(windows[0].lower, std::log(2.0) + 0.01);
    // The last step sets the elapsed time to the horizon instead of adding to it, so exact
    // equality can be expected.
    EXPECT_EQ(windows[0].upper, 3);
    EXPECT_EQ(state.getClockValue(x), 1);  // the state is not moved

    // The same edge through the public path: without an invariant the horizon is min(inf, 3) = 3.
    const auto entries = generator.enabledEdgeWindows(state, 3);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].windows.size(), 1u);
}

TEST(LateGuardWindows, EveryOperandOfAConjunctionBoundsTheWindow)
{
    // x >= 1.7 && y < c from x = y = 0 (both at rate 1): the conjunction stops at its false
    // first operand, which alone would offer [1.7, 10]. For c = 0.5 no delay satisfies both;
    // for c = 2.5 the window ends before 2.5 (by the strict margin). Either order.
    for (const bool swapped : {false, true}) {
        for (const double c : {0.5, 2.5}) {
            OneProcess model(atMost(0, 10));
            const std::uint32_t x = model.x;
            const std::uint32_t y = model.net.clock("y");
            auto first = atLeast(x, 1.7);
            auto second = atMost(y, c, true);
            auto guard = swapped ? std::make_shared<AndExpr>(second, first) : std::make_shared<AndExpr>(first, second);
            // Replaces the invariant passed to the constructor, now that the index of x is known.
            model.a->setInvariant(atMost(x, 10), {});
            Edge& edge = model.net.edge(*model.p, *model.a, *model.b, 0, guard);
            TraceGenerator generator(*model.net.system, {});
            ConcreteState state = model.net.initialState();
            const auto entries = generator.enabledEdgeWindows(state, 10);
            // With x tested first, lateGuardWindow moves the state to 1.7 and tests the whole
            // guard again. For c = 0.5, y is then past its bound and no longer wait helps; for c =
            // 2.5 both operands hold, and y sets the upper end.
            const WindowList expected = c == 0.5 ? WindowList{} : WindowList{{1.7, 2.5 - DelayEvalContext::strictMargin}};
            // Stays empty when the edge is not listed at all, so a missing entry and an entry
            // without windows count as the same result.
            WindowList found;
            for (const EdgeWindows& entry : entries)
                if (entry.edge == &edge)
                    found = entry.windows;
            EXPECT_EQ(found, expected) << c << (swapped ? " swapped" : "");
        }
    }
}

TEST(RatesThatStayConstant, OnlyARateThatReadsAClockChangesWithTime)
{
    OneProcess model;
    const std::uint32_t x = model.x;
    TraceGenerator generator(*model.net.system, {});
    ConcreteState state = model.net.initialState();
    // The rate is negative and fractional but reads no clock, so x still moves along a straight
    // line.
    model.a->addClockRate(constant(static_cast<std::int32_t>(x)), doubleValue(-0.5), 1);
    EXPECT_TRUE(generator.ratesStayConstant(state));
    // The rate added now depends on the value of x, and one such rate in the current location is
    // enough for the answer to change.
    model.a->addClockRate(constant(static_cast<std::int32_t>(x)), valueAtMost(x, 1), 1);
    EXPECT_FALSE(generator.ratesStayConstant(state));
}

}  // namespace
