// The run filters: which decisions of a batch a state's cloud learns from.

#include "learning/filters/heap_filter.h"
#include "learning/filters/split_filter.h"
#include "learning/filters/sweep_filter.h"

#include "learning/learning_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

using learning_test::values;

// Keeps the stored order, so the expectations check the ranking as well as the content.
std::vector<double> costs(const FilterBase& filter)
{
    std::vector<double> result;
    for (const RunDecision& decision : filter.runs())
        result.push_back(decision.cost);
    return result;
}

TEST(HeapFilter, KeepsTheBestAndCountsEveryOffer)
{
    HeapFilter filter;
    const FeatureValues none;
    // Two places, smaller is better: 5 is stored, 3 goes ahead of it, 7 is dropped, and the second
    // 3 pushes out the 5.
    for (const auto& [action, cost] : std::vector<std::pair<std::uint64_t, double>>{{1, 5}, {2, 3}, {3, 7}, {4, 3}})
        filter.add(none, action, 2, true, cost);
    EXPECT_EQ(costs(filter), (std::vector<double>{3, 3}));
    EXPECT_EQ(filter.runs()[0].action, 4u);  // the later equal offer goes in front
    // The dropped 7 and the displaced 5 count as well, and the trimming at the end of the batch is
    // based on this number.
    EXPECT_EQ(filter.getSeen(), 4u);
    filter.filter(2, true);  // 4 / 2 = 2: nothing to trim
    EXPECT_EQ(filter.runs().size(), 2u);
}

TEST(HeapFilter, EndOfBatchKeepsHalfOfTheOffers)
{
    struct Case
    {
        int offers;
        std::size_t left;
    };
    // The half is rounded down, so 3 offers leave 1 and a single offer leaves none. The limit of
    // 100 is never reached and cannot be what trims.
    for (const Case c : {Case{3, 1}, Case{1, 0}, Case{6, 3}}) {
        HeapFilter filter;
        for (int i = 0; i < c.offers; ++i)
            filter.add({}, 0, 100, true, i);
        filter.filter(100, true);
        EXPECT_EQ(filter.runs().size(), c.left) << c.offers << " offers";
    }
}

TEST(HeapFilter, MaximisingFullFilterReplacesAnEqualWorstAndDropsASmallerOffer)
{
    HeapFilter filter;
    filter.add({}, 1, 2, false, 9);
    filter.add({}, 2, 2, false, 4);
    filter.add({}, 3, 2, false, 4);  // equal to the worst: replaces it
    EXPECT_EQ(filter.runs()[1].action, 3u);
    filter.add({}, 4, 2, false, 1);  // worse: dropped
    // The best cost stands first when maximising too, so 9 comes before 4.
    EXPECT_EQ(costs(filter), (std::vector<double>{9, 4}));
    EXPECT_EQ(filter.getSeen(), 4u);
}

TEST(HeapFilter, ZeroKeepRetainsNothing)
{
    HeapFilter filter;
    filter.add({}, 1, 0, true, 1.0);
    EXPECT_TRUE(filter.runs().empty());
    // An offer is counted even when there is no room to store it.
    EXPECT_EQ(filter.getSeen(), 1u);
}

TEST(SweepFilter, RescoresAgainstSmallerPoints)
{
    std::srand(7);
    SweepFilter filter;
    filter.add(values({1}), 1, 2, true, 4);
    filter.add(values({2}), 2, 2, true, 6);
    filter.add(values({3}), 3, 2, true, 2);
    // Each cost is measured against the best cost at its own or a smaller point: 4 - 4 = 0, 6 - 4
    // = 2 and 2 - 2 = 0. The two lowest scores belong to actions 1 and 3.
    filter.filter(2, true);
    ASSERT_EQ(filter.runs().size(), 2u);
    EXPECT_EQ(costs(filter), (std::vector<double>{0, 0}));
    std::vector<std::uint64_t> actions{filter.runs()[0].action, filter.runs()[1].action};
    // Both remaining scores are 0, so the order of the two actions is not part of the expectation.
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::uint64_t>{1, 3}));
}

TEST(SweepFilter, WithoutPointsTheBestCostDominatesAll)
{
    SweepFilter filter;
    for (const double cost : {5.0, 2.0, 9.0, 3.0})
        filter.add({}, 0, 3, true, cost);
    filter.filter(3, true);
    // Without points all decisions compete, and the best cost 2 is subtracted from each: 5, 2, 9
    // and 3 become 3, 0, 7 and 1. Sorted and cut to three, the 7 falls away.
    EXPECT_EQ(costs(filter), (std::vector<double>{0, 1, 3}));
    SweepFilter empty;
    empty.filter(3, true);
    EXPECT_TRUE(empty.runs().empty());
}

TEST(SweepFilter, MaximisingScoresAreNotPositive)
{
    SweepFilter filter;
    for (const double cost : {5.0, 2.0, 9.0})
        filter.add({}, 0, 3, false, cost);
    filter.filter(3, false);
    // Measured against the best cost 9, the costs 5 and 2 become -4 and -7, and the best stays in
    // front with 0.
    EXPECT_EQ(costs(filter), (std::vector<double>{0, -4, -7}));
}

// NaN points and costs must not break the sorts (a comparator that is not a strict weak order
// makes std::sort read out of bounds).
TEST(SweepFilter, NaNPointsAndCostsAreSortedSafely)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SweepFilter filter;
    // Every third point starts with NaN and every seventh cost is NaN, while the small remainders
    // produce many equal coordinates. The loop offers 200 decisions for 50 places.
    for (int i = 0; i < 200; ++i)
        filter.add(values({i % 3 == 0 ? nan : double(i % 17), double(i % 5)}), 0, 50, true, i % 7 == 0 ? nan : i);
    filter.filter(50, true);
    EXPECT_EQ(filter.runs().size(), 50u);
}

TEST(SplitFilter, WithoutChildrenBehavesAsItsFilter)
{
    SplitCloud cloud;
    SplitFilter<HeapFilter> split;
    HeapFilter plain;
    split.add({}, 9, 2, true, 1.0);  // a plain add is ignored
    EXPECT_TRUE(split.runs().empty());
    for (const double cost : {5.0, 3.0, 7.0, 3.0}) {
        // Without children the decision stays in the split filter's own heap, so the costs and the
        // count must match those of the plain filter.
        split.addRouted(&cloud, {}, 1, 2, true, cost);
        plain.add({}, 1, 2, true, cost);
    }
    split.filter(2, true);
    plain.filter(2, true);
    EXPECT_EQ(costs(split), costs(plain));
    // Both have seen four offers, which also shows that the plain add above was not counted.
    EXPECT_EQ(split.getSeen(), plain.getSeen());
    EXPECT_EQ(split.getCloud(), &cloud);
}

TEST(SplitFilter, RoutesLikeTheCloud)
{
    SplitCloud cloud;
    // The cloud is divided on the value at index 1 with the bound 3.5.
    cloud.split(1, {{1, 0}}, {0}, {0}, 3.5);
    SplitFilter<SweepFilter> root;
    // The filter is split separately and has to mirror the cloud, since the routing walks both
    // together.
    root.split();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    root.addRouted(&cloud, values({0, 3.4}), 1, 5, true, 1.0);
    root.addRouted(&cloud, values({0, 3.5}), 2, 5, true, 1.0);
    root.addRouted(&cloud, values({0, nan}), 3, 5, true, 1.0);
    ASSERT_EQ(root.getLow()->runs().size(), 1u);
    EXPECT_EQ(root.getLow()->runs()[0].action, 1u);
    // 3.4 lies below the bound and goes low. The bound itself goes high, and so does NaN, which is
    // not less than any number.
    EXPECT_EQ(root.getHigh()->runs().size(), 2u);
    EXPECT_EQ(root.getLow()->getCloud(), cloud.getLow());
    // Once split, the root passes decisions on to its children and stores none itself.
    EXPECT_TRUE(root.runs().empty());
}

}  // namespace
