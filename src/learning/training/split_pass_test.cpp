// The split training pass: when a leaf splits, where, and what the new leaves start from.

#include "learning/clouds/split_cloud.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"
#include "learning/training/split_pass.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using learning_test::values;

constexpr std::uint64_t actionA = 1;
constexpr std::uint64_t actionB = 2;
constexpr std::uint64_t keepAll = 1000;

// A leaf linked to `cloud` retaining `low` decisions of A at (0, 0.2), `high` decisions of B
// at (1, 0.2) and `middle` decisions of B at (0.5, 0.2): only dimension 0 spans 0.5.
void fill(SplitFilter<SweepFilter>& leaf, SplitCloud& cloud, int low, int high, int middle)
{
    leaf.setCloud(&cloud);
    for (int i = 0; i < low; ++i)
        leaf.addRouted(&cloud, values({0.0, 0.2}), actionA, keepAll, true, 1.0);
    for (int i = 0; i < high; ++i)
        leaf.addRouted(&cloud, values({1.0, 0.2}), actionB, keepAll, true, 1.0);
    for (int i = 0; i < middle; ++i)
        leaf.addRouted(&cloud, values({0.5, 0.2}), actionB, keepAll, true, 1.0);
}

double weightOf(const SplitCloud& cloud, std::uint64_t action)
{
    for (const auto& [key, weight] : cloud.getWeights())
        if (key == action)
            return weight;
    return 0.0;
}

TEST(SplitPass, AttemptsByCandidateCount)
{
    const std::pair<std::size_t, std::size_t> table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {5, 2}, {6, 3}, {11, 5}};
    for (const auto& [candidates, attempts] : table)
        EXPECT_EQ(split_pass::splitAttempts(candidates), attempts) << candidates << " candidates";
}

TEST(SplitPass, TwentyRetainedDecisionsNeverSplitTwentyOneMay)
{
    std::srand(1);
    for (const int count : {20, 21}) {
        SplitCloud cloud;
        SplitFilter<SweepFilter> leaf;
        fill(leaf, cloud, count / 2, count - count / 2, 0);
        const bool split = split_pass::splitLeaf(leaf, keepAll, true);
        EXPECT_EQ(split, count == 21) << count << " decisions";
        EXPECT_EQ(cloud.isLeaf(), count == 20);
        if (count == 20) {  // the cloud learned from the leaf instead
            EXPECT_EQ(weightOf(cloud, actionA), 10.0);
            EXPECT_TRUE(leaf.isLeaf());
        }
    }
}

TEST(SplitPass, SplitsAtTheMidpointCountingTheMidpointHigh)
{
    std::srand(1);
    SplitCloud cloud;
    SplitFilter<SweepFilter> leaf;
    fill(leaf, cloud, 10, 10, 1);
    ASSERT_TRUE(split_pass::splitLeaf(leaf, keepAll, true));
    EXPECT_EQ(cloud.getVar(), 0u);
    EXPECT_EQ(cloud.getBound(), 0.5);
    // Weights start at count + 1: the decision at 0.5 is on the high side, where it routes.
    EXPECT_EQ(weightOf(*cloud.getLow(), actionA), 11.0);
    EXPECT_EQ(weightOf(*cloud.getLow(), actionB), 1.0);
    EXPECT_EQ(weightOf(*cloud.getHigh(), actionA), 1.0);
    EXPECT_EQ(weightOf(*cloud.getHigh(), actionB), 12.0);
    // The decisions are dropped; the new filter leaves are linked to the new cloud leaves.
    EXPECT_TRUE(leaf.runs().empty());
    ASSERT_FALSE(leaf.isLeaf());
    EXPECT_EQ(leaf.getLow()->getCloud(), cloud.getLow());
    EXPECT_EQ(leaf.getHigh()->getCloud(), cloud.getHigh());
}

TEST(SplitPass, NoVariableSpanningHalfAUnitMeansNoSplit)
{
    SplitCloud cloud;
    SplitFilter<SweepFilter> leaf;
    leaf.setCloud(&cloud);
    for (int i = 0; i < 30; ++i)
        leaf.addRouted(&cloud, values({0.1 * (i % 4), 0.2}), i % 2 ? actionA : actionB, keepAll, true, 1.0);
    EXPECT_FALSE(split_pass::splitLeaf(leaf, keepAll, true));
    EXPECT_TRUE(cloud.isLeaf());
    EXPECT_EQ(weightOf(cloud, actionA), 15.0);
}

// The whole pass over a splitting strategy: a disagreeing key splits, a key whose decisions
// all sit at one point learns at once; the filter trees stay.
TEST(SplitPass, TrainSplitGrowsTheLearnersClouds)
{
    std::srand(1);
    learning_test::Model model("clock x; process P() { state A; init A; } system P;");
    LearningStrategy<SplitCloud> learner(&model.system(), nullptr, true);
    std::unordered_map<FeatureValues, SplitFilter<SweepFilter>, FeatureValuesHash> filters;
    const FeatureValues spread = values({1.0});
    const FeatureValues single = values({2.0});
    SplitCloud scratch;
    fill(filters[spread], scratch, 12, 12, 0);
    for (int i = 0; i < 30; ++i)
        filters[single].addRouted(&scratch, values({0.0, 0.0}), actionB, keepAll, true, 1.0);
    LearningOptions options;
    options.runsPerState = keepAll;
    trainSplit(filters, options, true, learner);
    const SplitCloud& grown = learner.elementAt<SplitCloud>(spread);
    EXPECT_FALSE(grown.isLeaf());
    const SplitCloud& learned = learner.elementAt<SplitCloud>(single);
    EXPECT_TRUE(learned.isLeaf());
    EXPECT_EQ(weightOf(learned, actionB), 30.0);
    EXPECT_EQ(filters.size(), 2u);
    EXPECT_FALSE(filters[spread].isLeaf());
}

// Decisions that all sit at one point still go through their filter's selection before the
// cloud learns from them: the cheaper action wins, not the more frequent one.
TEST(SplitPass, LeavesAtOnePointLearnFromTheirSelection)
{
    learning_test::Model model("clock x; process P() { state A; init A; } system P;");
    LearningStrategy<SplitCloud> learner(&model.system(), nullptr, true);
    std::unordered_map<FeatureValues, SplitFilter<HeapFilter>, FeatureValuesHash> filters;
    const FeatureValues key = values({0.0});
    SplitCloud scratch;
    for (int i = 0; i < 12; ++i)
        filters[key].addRouted(&scratch, values({0.0}), actionB, keepAll, true, 8.0);
    for (int i = 0; i < 10; ++i)
        filters[key].addRouted(&scratch, values({0.0}), actionA, keepAll, true, 5.0);
    LearningOptions options;
    options.runsPerState = keepAll;
    trainSplit(filters, options, true, learner);
    const SplitCloud& learned = learner.elementAt<SplitCloud>(key);
    EXPECT_EQ(weightOf(learned, actionA), 10.0);
    EXPECT_EQ(weightOf(learned, actionB), 1.0);  // the heap kept 11 of 22: ten A, one B
}

}  // namespace
