/*
 * Checks boundsUnderStrategy on a stub strategy with three fixed constraints over four clocks, the
 * reference clock included. Each test changes the assignment margin or the copy flag and compares
 * the bounds and diagonals that result; the last uses a strategy without constraints.
 */
#include "verifier/checker/strategy_bounds.h"

#include "pipeline/stub_strategy.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A strategy whose zones are made of the given constraints.
class ZonesOf final : public pipeline::testing::StubStrategy
{
public:
    explicit ZonesOf(std::vector<dbm::diff_constraint_t> constraints) : constraints(std::move(constraints)) {}
    void addClockConstraints(ExtrapolationInfo& bounds) const override
    {
        for (const dbm::diff_constraint_t& c : constraints)
            bounds.addConstraint(c);
    }

private:
    std::vector<dbm::diff_constraint_t> constraints;
};

// Answers -1 for a clock without a lower bound, which stays distinct from a real bound of 0.
std::int32_t lower(const ExtrapolationInfo& info, std::uint32_t clock)
{
    const auto found = info.getLowerBounds().find(clock);
    return found == info.getLowerBounds().end() ? -1 : found->second;
}

std::int32_t upper(const ExtrapolationInfo& info, std::uint32_t clock)
{
    const auto found = info.getUpperBounds().find(clock);
    return found == info.getUpperBounds().end() ? -1 : found->second;
}

// x1 <= 3, x2 > 1 and x1 - x2 <= -2 over clocks 0 (reference), 1, 2 and 3.
ZonesOf threeConstraints()
{
    // An entry {i, j, b} bounds xi - xj, so x2 > 1 is written as x0 - x2 < -1, with clock 0
    // standing for zero.
    return ZonesOf({{1, 0, dbm::boundLE(3)}, {0, 2, dbm::boundLT(-1)}, {1, 2, dbm::boundLE(-2)}});
}

TEST(StrategyBounds, TheZonesConstraintsAsGuards)
{
    const ExtrapolationInfo info = boundsUnderStrategy(threeConstraints(), 4, 0, false);
    EXPECT_EQ(upper(info, 1), 3);
    // x2 > 1 alone would give 1; the diagonal's |-2| + 0 = 2 is larger and wins. Clock 1 keeps its
    // 3 for the same reason.
    EXPECT_EQ(lower(info, 2), 2);
    EXPECT_EQ(upper(info, 2), 2);
    ASSERT_EQ(info.getDifferenceConstraints().size(), 1u);
    const dbm::diff_constraint_t diagonal = *info.getDifferenceConstraints().begin();
    EXPECT_EQ(diagonal.i, 1u);
    EXPECT_EQ(diagonal.j, 2u);
    EXPECT_EQ(diagonal.value, dbm::boundLE(-2));
    EXPECT_EQ(upper(info, 3), -1);
}

TEST(StrategyBounds, AssignedValuesWidenTheBoundsOfBothClocksOfADiagonal)
{
    const ExtrapolationInfo info = boundsUnderStrategy(threeConstraints(), 4, 5, false);
    // |-2| + 5 = 7, which also exceeds the 3 that x1 <= 3 gives.
    EXPECT_EQ(lower(info, 1), 7);
    EXPECT_EQ(upper(info, 1), 7);
    EXPECT_EQ(lower(info, 2), 7);
    EXPECT_EQ(upper(info, 2), 7);
    EXPECT_EQ(upper(info, 3), -1);
    // A double assignment leaves both clocks of the diagonal without a finite bound.
    const ExtrapolationInfo unbounded = boundsUnderStrategy(threeConstraints(), 4, 0x7fffffff, false);
    // 2 + 0x7fffffff does not fit in 32 bits, so the sum has to be capped, not wrapped.
    EXPECT_EQ(upper(unbounded, 1), ExtrapolationInfo::infinity);
}

TEST(StrategyBounds, WithClockCopiesEveryClockTakesEveryBoundAndDiagonal)
{
    const ExtrapolationInfo info = boundsUnderStrategy(threeConstraints(), 4, 0, true);
    for (std::uint32_t clock = 1; clock < 4; ++clock) {
        // 3 is the largest of the bounds 3 and 2, and clock 3, which no constraint names, takes it
        // too.
        EXPECT_EQ(lower(info, clock), 3) << clock;
        EXPECT_EQ(upper(info, clock), 3) << clock;
    }
    // Three clocks give 3 * 2 = 6 ordered pairs for the single diagonal.
    EXPECT_EQ(info.getDifferenceConstraints().size(), 6u);
    for (const dbm::diff_constraint_t& diagonal : info.getDifferenceConstraints()) {
        EXPECT_NE(diagonal.i, diagonal.j);
        EXPECT_EQ(diagonal.value, dbm::boundLE(-2));
    }
}

TEST(StrategyBounds, AStrategyThatReadsNoClockAddsNothing)
{
    // The margin of 9 and the copy flag must have no effect when there are no constraints to widen
    // or spread.
    const ExtrapolationInfo info = boundsUnderStrategy(pipeline::testing::StubStrategy(), 4, 9, true);
    EXPECT_EQ(info, ExtrapolationInfo());
}

}  // namespace
