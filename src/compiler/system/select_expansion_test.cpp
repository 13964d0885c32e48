/*
 * Checks the order, number and termination of the combinations that forEachSelectCombination
 * generates, by collecting them into a list.
 */
#include "compiler/system/select_expansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Combinations = std::vector<std::vector<std::int32_t>>;

// Each combination is copied, because the visited vector is changed in place between calls.
Combinations combinationsOf(const std::vector<ValueRange>& ranges)
{
    Combinations out;
    forEachSelectCombination(ranges, [&](const std::vector<std::int32_t>& values) { out.push_back(values); });
    return out;
}

TEST(SelectExpansion, Combinations)
{
    // No ranges give one empty combination, not none.
    EXPECT_EQ(combinationsOf({}), (Combinations{{}}));
    EXPECT_EQ(combinationsOf({{2, 4}}), (Combinations{{2}, {3}, {4}}));
    EXPECT_EQ(combinationsOf({{0, 1}, {0, 2}}), (Combinations{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(combinationsOf({{5, 5}, {-1, 0}}), (Combinations{{5, -1}, {5, 0}}));
}

TEST(SelectExpansion, AnEmptyRangeGivesNoCombination)
{
    EXPECT_EQ(combinationsOf({{3, 2}}), Combinations{});
    // An empty range in last place also suppresses everything, since all ranges are checked before
    // the first visit.
    EXPECT_EQ(combinationsOf({{0, 1}, {1, 0}}), Combinations{});
}

TEST(SelectExpansion, RangeEndingAtTheLargestValueStops)
{
    // The upper bound is tested before incrementing, so top + 1 is never computed.
    const std::int32_t top = ValueRange::maximum;
    EXPECT_EQ(combinationsOf({{top - 1, top}}), (Combinations{{top - 1}, {top}}));
}

}  // namespace
