#include "base/run_instants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using base::DoubleDouble;
using base::RunInstants;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
using Quad = __float128;

// Clock values: the reference 0, the time, then clocks.
std::vector<double> clocks(std::vector<double> rest, double time = 0.0)
{
    std::vector<double> values{0.0, time};
    values.insert(values.end(), rest.begin(), rest.end());
    return values;
}

// Lets d pass as a run does: to the end of the delay, every clock from its anchor.
void pass(RunInstants& run, std::vector<double>& values, double d)
{
    run.passTo(run.endOf(d));
    run.derive(values.data(), values.size());
}

}  // namespace

TEST(RunInstants, InstantsAreOneWithinSixteenUnitsInTheLastPlace)
{
    // (instant, bound, not after): what a model states by whole numbers or binary fractions
    // (2^-20 at 1000, 1 or 10^-5 at 10^9, 1e-9 at 1000) is kept apart at any size of instant; what lies
    // within 16 units in the last place of the size (the rounding of the model's decimals:
    // a unit or two) is one instant.
    struct Case
    {
        DoubleDouble instant;
        double bound;
        bool notAfter;
    };
    const Case cases[] = {
        {1e9 + 1, 1e9, false},
        {1e9, 1e9, true},
        {1e9 - 1, 1e9, true},
        {1000 + std::ldexp(1.0, -20), 1000, false},
        {1000 - std::ldexp(1.0, -20), 1000, true},
        {1000 + 1e-9, 1000, false},
        {std::nextafter(1000.0, 2000.0), 1000, true},
        {DoubleDouble(1000.0, 1e-20), 1000, true},
        {1000 + 16 * 1000 * std::numeric_limits<double>::epsilon(), 1000, true},
        {1000 + 17 * 1000 * std::numeric_limits<double>::epsilon(), 1000, false},
        {DoubleDouble(1000.0, 1e-11), 1000, false},
        {std::nextafter(1e9, 2e9), 1e9, true},
        {1e9 + 1e-5, 1e9, false},
        {0.0, 0.0, true},
        {1e-300, 0.0, false},
        {infinity, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunInstants::notAfter(c.instant, c.bound), c.notAfter) << c.instant.hi << " against " << c.bound;
    EXPECT_TRUE(RunInstants::oneInstant(DoubleDouble(3.0, 1e-31), DoubleDouble(3.0, -1e-31)));
    EXPECT_TRUE(RunInstants::oneInstant(1000.0, std::nextafter(1000.0, 0.0)));
    EXPECT_TRUE(RunInstants::oneInstant(3.0, 10 * static_cast<double>(0.3L)));
    EXPECT_FALSE(RunInstants::oneInstant(1000.0, 1000 + std::ldexp(1.0, -30)));
    EXPECT_FALSE(RunInstants::oneInstant(infinity, 1e9));
    EXPECT_TRUE(RunInstants::oneInstant(infinity, infinity));
}

TEST(RunInstants, ClocksShowTheirExactValuesRoundedOnce)
{
    // Ten delays of 0.1 from 0: the time is 1.0000000000000000555 (the double 0.1 is a hair
    // above a tenth), shown as 1; a clock set at 0.3 after three of them shows 0.7 after the
    // other seven (exactly 7 * 0.1 rounded once); a clock standing at 10^15 + 0.5 moves by
    // the delays too, shown to the eighth its size allows.
    std::vector<double> values = clocks({0.0, 0.0, 1e15 + 0.5});
    RunInstants run;
    run.restart(values.data(), values.size(), 1);
    Quad exact = 0;
    for (int k = 0; k < 10; ++k) {
        pass(run, values, 0.1);
        exact += static_cast<Quad>(0.1);
        if (k == 2) {
            values[3] = 0.0;
            run.note(3, values.data());
        }
        EXPECT_EQ(values[1], static_cast<double>(exact)) << k;
        EXPECT_EQ(values[2], static_cast<double>(exact)) << k;
        EXPECT_EQ(values[4], static_cast<double>(exact + static_cast<Quad>(1e15 + 0.5))) << k;
    }
    EXPECT_EQ(values[1], 1.0);
    EXPECT_EQ(values[3], static_cast<double>(static_cast<Quad>(0.1) * 7));
    // The time runs on to 10^9 in steps of 0.3 (3.3 * 10^9 steps would take long: the steps
    // are 10^5 big ones of 10^4 + 0.3 instead): the clock set to 0 a step ago shows the step.
    exact = 1 + static_cast<Quad>(0.1) * 10 - 1;
    for (int k = 0; k < 100000; ++k) {
        if (k == 99999) {
            values[3] = 0.0;
            run.note(3, values.data());
        }
        pass(run, values, 1e4 + 0.3);
    }
    EXPECT_EQ(values[3], 1e4 + 0.3);
    EXPECT_EQ(values[1], static_cast<double>(static_cast<Quad>(0.1) * 10 + static_cast<Quad>(1e4 + 0.3) * 100000));
}

TEST(RunInstants, AClockAtAnyRateMeetsItsBoundAtTheInstantWhereItLies)
{
    // x at rate 10 from 0 meets 1 at 0.1 (the instant a hair above the double 0.1): there it
    // shows exactly 1, and so after every one of 100 loops; y at the rate the double of 1/3
    // gives (a hair below a third) shows that rate times 10 and meets 4 a hair after 12; z at
    // rate -1 from 5 meets 2 at 3.
    std::vector<double> values = clocks({0.0, 0.0, 5.0});
    RunInstants run;
    run.restart(values.data(), values.size(), 1);
    run.setRate(2, 10.0);
    run.setRate(3, 1.0 / 3.0);
    run.setRate(4, -1.0);
    for (int loop = 1; loop <= 100; ++loop) {
        const DoubleDouble reached = run.instantWhere(2, 0, 1.0);
        const double d = base::roundedDifference(reached, run.now());
        run.propose(d, reached);
        pass(run, values, d);
        ASSERT_EQ(values[2], 1.0) << loop;
        values[2] = 0.0;
        run.note(2, values.data());
        run.derive(values.data(), values.size());
        ASSERT_EQ(values[2], 0.0) << loop;
    }
    EXPECT_EQ(values[1], 10.0);
    EXPECT_TRUE(RunInstants::notAfter(run.now(), 10.0));
    EXPECT_TRUE(RunInstants::oneInstant(run.now(), 10.0));
    const Quad third = static_cast<Quad>(1.0 / 3.0);
    EXPECT_EQ(values[3], static_cast<double>(third * 10));
    const DoubleDouble four = run.instantWhere(3, 0, 4.0);
    EXPECT_EQ(four.value(), static_cast<double>(4 / third));
    EXPECT_LE(std::fabs(static_cast<double>((static_cast<Quad>(four.hi) + four.lo) - 4 / third)), 1e-28);
    EXPECT_EQ(values[4], -5.0);
    EXPECT_TRUE(RunInstants::oneInstant(run.instantWhere(4, 0, 2.0), 3.0));
    // A difference of clocks at one rate never changes.
    run.setRate(3, 10.0);
    EXPECT_TRUE(std::isnan(run.instantWhere(2, 3, 1.0).hi));
    // A free clock has no instant of its own.
    run.setFree(2, true);
    EXPECT_TRUE(std::isnan(run.instantWhere(2, 0, 1.0).hi));
}

TEST(RunInstants, RatesChangeFromTheValueAClockHas)
{
    // g at rate 2 for 0.5 (at 1), then at rate 0.5 for 2.5 (at 2.25); a copy of g takes its
    // exact value, not its double; a delay proposed with its end passes there exactly.
    std::vector<double> values = clocks({0.0, 0.0});
    RunInstants run;
    run.restart(values.data(), values.size(), 1);
    run.setRate(2, 2.0);
    pass(run, values, 0.5);
    EXPECT_EQ(values[2], 1.0);
    run.setRate(2, 0.5);
    EXPECT_EQ(run.valueNow(2).value(), 1.0);
    pass(run, values, 2.5);
    EXPECT_EQ(values[2], 2.25);
    EXPECT_FALSE(run.everyRateOne());
    run.setRate(2, 1.0);
    EXPECT_TRUE(run.everyRateOne());

    run.setRate(2, 1.0 / 3.0);
    pass(run, values, 0.1);
    values[3] = values[2];
    run.noteCopy(3, 2);
    EXPECT_TRUE(RunInstants::oneInstant(run.valueNow(3), run.valueNow(2)));
    const DoubleDouble end = run.now() + DoubleDouble(0.25, 1e-20);
    run.propose(0.25, end);
    EXPECT_TRUE(run.endOf(0.25) == end);
    EXPECT_TRUE(run.endOf(0.5) == run.now() + 0.5);
    run.passTo(run.endOf(0.25));
    EXPECT_TRUE(run.now() == end);
    // The proposal is used once.
    EXPECT_TRUE(run.endOf(0.25) == end + 0.25);
    EXPECT_EQ(run.after(infinity).hi, infinity);
}

TEST(RunInstants, TheVectorMoveGivesEveryClockWhatTheBaselineGives)
{
    // Every move the processor can run (the baseline is forced in the second round), on
    // counts that leave every remainder of four, at times and offsets of every size: the
    // same doubles as the one-clock formula.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 32);
    for (const bool baseline : {false, true}) {
        RunInstants::forceBaseline(baseline);
        for (std::uint64_t count = 1; count < 14; ++count) {
            for (int round = 0; round < 200; ++round) {
                const DoubleDouble time = base::fastTwoSum(std::ldexp(std::fabs(unit(random)), exponent(random)),
                                                           std::ldexp(unit(random), -80));
                std::vector<double> high(count);
                std::vector<double> low(count);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const DoubleDouble offset = base::fastTwoSum(std::ldexp(unit(random), exponent(random)),
                                                                 std::ldexp(unit(random), -90));
                    high[i] = offset.hi;
                    low[i] = offset.lo;
                }
                std::vector<double> avx(count, -1.0);
                std::vector<double> plain(count, -1.0);
                RunInstants::deriveAtRateOneAvx2(avx.data(), count, time, high.data(), low.data());
                RunInstants::deriveAtRateOneBaseline(plain.data(), count, time, high.data(), low.data());
                for (std::uint64_t i = 1; i < count; ++i) {
                    const double expected = RunInstants::atRateOne(time.hi, time.lo, high[i], low[i]);
                    ASSERT_EQ(plain[i], expected) << count << " " << i;
                    if (RunInstants::avx2Available()) {
                        ASSERT_EQ(avx[i], expected) << count << " " << i;
                    }
                }
                EXPECT_EQ(plain[0], -1.0);
            }
        }
        // Through a run: the move `derive` takes, and the general one of clocks at other rates.
        std::vector<double> values = clocks({0.25, 3.0, 0.1, 1e9 + 0.5, 7.0, 0.0, 2.5}, 1.0);
        std::vector<double> general = values;
        RunInstants run;
        run.restart(values.data(), values.size(), 1);
        RunInstants mixed;
        mixed.restart(general.data(), general.size(), 1);
        mixed.setRate(5, 2.0);
        mixed.setRate(5, 1.0);
        mixed.setRate(8, 0.0);  // others at rate 1: the general move of every clock
        for (int k = 0; k < 50; ++k) {
            const double d = std::ldexp(std::fabs(unit(random)), exponent(random) / 4);
            pass(run, values, d);
            pass(mixed, general, d);
            for (std::size_t i = 1; i + 1 < values.size(); ++i)
                ASSERT_EQ(values[i], general[i]) << baseline << " step " << k << " clock " << i;
            ASSERT_EQ(general.back(), 2.5);
        }
    }
    RunInstants::forceBaseline(false);
}

TEST(RunInstants, ClocksAddedLaterStandWhereTheyStartAtRateOne)
{
    std::vector<double> values = clocks({1.5}, 2.0);
    RunInstants run;
    run.restart(values.data(), values.size(), 1);
    EXPECT_EQ(run.size(), 3u);
    EXPECT_EQ(run.nowValue(), 2.0);
    pass(run, values, 1.0);
    values.push_back(0.75);
    run.cover(values.size(), values.data());
    pass(run, values, 0.5);
    EXPECT_EQ(values, clocks({3.0, 1.25}, 3.5));
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(RunInstants::nearness(1000.0), 4 * std::numeric_limits<double>::epsilon() * 1000.0);
}
