// The reinforcement learners' conventions that the learning strategies rely on: NaN when
// nothing is known, count = number of samples, independent copies; and the refinement of
// the feature space when an action's targets differ on the two sides of a bound.

#include "learning/ostrel/model_learning.h"
#include "learning/ostrel/q_learning.h"
#include "learning/ostrel/qvar.h"
#include "learning/ostrel/refinement_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace ostrel {
namespace {

TEST(OstrelQvar, PlainMeanAndPopulationVarianceWhenCountIsTheSampleCount)
{
    // The running mean goes 2, 3, 5. The variance goes 0, 1, then 1 + (6 * 4 - 1) / 3 = 26 / 3,
    // the same as dividing the squared distances from 5 by the three samples.
    qvar_t q;
    for (const double sample : {2.0, 4.0, 9.0})
        q += sample;
    EXPECT_DOUBLE_EQ(q.value, 5.0);
    EXPECT_DOUBLE_EQ(q.count, 3.0);
    EXPECT_DOUBLE_EQ(q.variance, (9.0 + 1.0 + 16.0) / 3.0);
}

TEST(OstrelQvar, LoweredCountRaisesTheRate)
{
    // The value moves half of the way to the sample, 10 + (20 - 10) / 2. The count then grows to
    // 2, so a caller that wants a constant rate has to lower it again before each sample.
    qvar_t q{10.0, 1.0, 0.0};  // rate 1/2
    q += 20.0;
    EXPECT_DOUBLE_EQ(q.value, 15.0);
    EXPECT_DOUBLE_EQ(q.count, 2.0);
}

TEST(OstrelSimpleRegressor, RateFloorAndBestFiniteValue)
{
    SimpleRegressor regressor;
    EXPECT_EQ(regressor.find(7), nullptr);
    EXPECT_FALSE(regressor.bestFinite(true).has_value());
    // The first target replaces the initial 0 at rate 1, so equal targets keep the estimate at
    // exactly 10 whatever the later rates are.
    for (int i = 0; i < 5; ++i)
        regressor.learn(7, 10.0, 1);
    regressor.learn(7, 20.0, 1);  // rate 1 / (min(5, 1) + 1) = 1/2
    regressor.learn(3, 4.0, 2);
    const auto* record = regressor.find(7);
    ASSERT_NE(record, nullptr);
    // A plain mean of the six targets would be 70 / 6; the floor lets the last one count for half.
    // `samples` is not capped and still reaches 6.
    EXPECT_DOUBLE_EQ(record->q.value, 15.0);
    EXPECT_EQ(record->samples, 6u);
    EXPECT_EQ(regressor.getRecords().front().action, 3u);  // sorted by action key
    EXPECT_DOUBLE_EQ(*regressor.bestFinite(true), 4.0);
    EXPECT_DOUBLE_EQ(*regressor.bestFinite(false), 15.0);
}

TEST(OstrelRefinementTree, NothingKnownIsNaNAndCountIsSamples)
{
    RefinementTree tree;
    const double point[] = {1.0};
    EXPECT_TRUE(std::isnan(tree.lookup(5, point, 1).value));
    EXPECT_TRUE(std::isnan(tree.getBestQ(point, 1, true)));
    const propts_t parameters;
    for (int i = 0; i < 4; ++i)
        tree.update(5, point, 1, 3.0, 0.0, parameters);
    const qvar_t q = tree.lookup(5, point, 1);
    EXPECT_DOUBLE_EQ(q.value, 3.0);
    // With the default alpha of 2, the estimate's own count is held back to 3 here. The 4 shows
    // that `lookup` reports the uncapped number of samples.
    EXPECT_DOUBLE_EQ(q.count, 4.0);
    EXPECT_TRUE(std::isnan(tree.lookup(6, point, 1).value));
    EXPECT_DOUBLE_EQ(tree.getBestQ(point, 1, true), 3.0);
}

// Targets 0 below x = 5 and 10 above: the tree splits and then answers each side apart.
TEST(OstrelRefinementTree, SplitsWhereTheTargetsDiffer)
{
    RefinementTree tree;
    propts_t parameters;
    // The 240 updates stay below this alpha, so the rate floor never takes effect and each leaf's
    // estimate is a plain mean.
    parameters.alpha = 1000;
    for (int round = 0; round < 40; ++round)
        for (const double x : {1.0, 2.0, 3.0, 7.0, 8.0, 9.0}) {
            const double point[] = {x};
            // The first 16 points settle the bound at 73 / 16 = 4.5625, between 3 and 7. The 32nd
            // sample gives both sides their eighth target; the means 0 and 10 have no spread, so
            // the t value is infinite and the leaf splits.
            tree.update(1, point, 1, x < 5.0 ? 0.0 : 10.0, 0.5, parameters);
        }
    EXPECT_GT(tree.leafCount(), 1u);
    const double low[] = {2.0};
    const double high[] = {8.0};
    // The children start from the targets of their own side, so nothing of the old leaf's mixed
    // estimate is left in either value.
    EXPECT_NEAR(tree.lookup(1, low, 1).value, 0.0, 1e-9);
    EXPECT_NEAR(tree.lookup(1, high, 1).value, 10.0, 1e-9);
    std::ostringstream text;
    learning_json::ActionIndices indices{{1, 0}};
    tree.print(text, 4, indices);
    // Leaves hold only action values, so "var" in the text proves that an inner node was written;
    // 0 is the only dimension there is.
    EXPECT_NE(text.str().find("\"var\":0"), std::string::npos);
}

TEST(OstrelRefinementTree, NoSplitWithinTheIndifference)
{
    RefinementTree tree;
    propts_t parameters;
    for (int round = 0; round < 40; ++round)
        for (const double x : {1.0, 2.0, 3.0, 7.0, 8.0, 9.0}) {
            const double point[] = {x};
            // The means differ by 0.1, less than the indifference of 0.5. Without that check the
            // missing spread would make the t value infinite and force a split.
            tree.update(1, point, 1, x < 5.0 ? 0.0 : 0.1, 0.5, parameters);
        }
    EXPECT_EQ(tree.leafCount(), 1u);
}

TEST(OstrelRefinementTree, CopiesAreIndependent)
{
    RefinementTree source;
    const double point[] = {1.0, 2.0};
    const propts_t parameters;
    source.update(1, point, 2, 5.0, 0.0, parameters);
    RefinementTree copy = source;
    // One update changes a record both trees have and the next adds an action only the copy knows,
    // so sharing either the records or the list of them would show in the source.
    copy.update(1, point, 2, 9.0, 0.0, parameters);
    copy.update(2, point, 2, 1.0, 0.0, parameters);
    EXPECT_DOUBLE_EQ(source.lookup(1, point, 2).count, 1.0);
    EXPECT_DOUBLE_EQ(source.lookup(1, point, 2).value, 5.0);
    EXPECT_TRUE(std::isnan(source.lookup(2, point, 2).value));
    EXPECT_DOUBLE_EQ(copy.lookup(1, point, 2).count, 2.0);
}

TEST(OstrelSimpleMLearning, ValuesFollowTheirSuccessors)
{
    std::vector<SimpleMLearning> learners(3);
    propts_t parameters;
    parameters.discount = 0.5;
    // A learner's index in the vector is its state number. There are no continuous features here,
    // so points are null with a length of 0.
    EXPECT_TRUE(std::isnan(learners[1].lookup(4, nullptr, 0).value));
    // State 2 ends the run with cost 6; state 1 leads to state 2 with cost 1.
    learners[2].addSample(0, nullptr, nullptr, 4, 0, 6.0, learners, true, 0.0, parameters);
    learners[1].addSample(0, nullptr, nullptr, 4, 2, 1.0, learners, true, 0.0, parameters);
    EXPECT_DOUBLE_EQ(learners[1].lookup(4, nullptr, 0).value, 1.0 + 0.5 * 6.0);
    EXPECT_DOUBLE_EQ(learners[1].lookup(4, nullptr, 0).count, 1.0);
    // State 2 learns a cheaper action; state 1's next sample sees it.
    learners[2].addSample(0, nullptr, nullptr, 9, 0, 2.0, learners, true, 0.0, parameters);
    EXPECT_DOUBLE_EQ(learners[2].bestValue(), 2.0);
    learners[1].addSample(0, nullptr, nullptr, 4, 2, 1.0, learners, true, 0.0, parameters);
    // The result is 2, not the mean of the old 4 and the new 2: the successor's value is taken
    // afresh, while the count still covers both samples.
    EXPECT_DOUBLE_EQ(learners[1].lookup(4, nullptr, 0).value, 1.0 + 0.5 * 2.0);
    EXPECT_DOUBLE_EQ(learners[1].lookup(4, nullptr, 0).count, 2.0);

    SimpleMLearning copy = learners[1];
    // The copy learns an action of its own while the vector passed in still holds the original,
    // which must go on answering NaN for it.
    copy.addSample(0, nullptr, nullptr, 5, 0, 0.0, learners, true, 0.0, parameters);
    EXPECT_TRUE(std::isnan(learners[1].lookup(5, nullptr, 0).value));
}

TEST(OstrelMLearning, UnknownPointIsNaNAndSuccessorValueIsDiscounted)
{
    std::vector<MLearning> learners(2);
    propts_t parameters;
    parameters.discount = 1.0;
    const double here[] = {0.5};
    const double there[] = {1.5};
    EXPECT_TRUE(std::isnan(learners[0].lookup(3, here, 1).value));
    learners[1].addSample(1, there, nullptr, 3, 0, 4.0, learners, false, 0.0, parameters);
    // This sample stays in state 1 and arrives at `there`, where the previous sample has already
    // set the value to 4. The order of the two calls therefore matters.
    learners[1].addSample(1, here, there, 3, 1, 1.0, learners, false, 0.0, parameters);
    const qvar_t q = learners[1].lookup(3, here, 1);
    // Only one sample was taken at `here`, but two samples are too few to split the space, so both
    // answer for it.
    EXPECT_DOUBLE_EQ(q.count, 2.0);
    EXPECT_DOUBLE_EQ(q.value, 2.5 + 2.0);  // mean cost (4, 1) + mean successor value (0, 4)
}

}  // namespace
}  // namespace ostrel
