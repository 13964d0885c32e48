// The clouds: from the decisions a run filter retained to one weight per action.

#include "learning/clouds/covariance_cloud.h"
#include "learning/clouds/logistic_regression_cloud.h"
#include "learning/clouds/naive_cloud.h"
#include "learning/clouds/split_cloud.h"
#include "learning/filters/sweep_filter.h"

#include "learning/learning_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// Serves as a preset no cloud weight can equal, so a candidate still holding -infinity shows that
// evaluate did not write it.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Turns a small number into an action identity, the reverse of actionKey. The pointer leads
// nowhere and must only be compared, never followed.
const Edge* edge(std::uintptr_t key) { return reinterpret_cast<const Edge*>(key); }

using learning_test::values;

// A filter that retains what it is given, in order.
struct Retained : SweepFilter
{
    // Passes the decisions to the inherited add one by one, so a cloud's update sees them as it
    // would after real runs. An empty list gives a filter that retained nothing, which the clouds
    // treat differently from one another.
    Retained(std::initializer_list<RunDecision> decisions)
    {
        for (const RunDecision& d : decisions)
            add(d.point, d.action, 0, true, d.cost);
    }
};

// The preset lets a test tell a value the cloud wrote from one it left alone.
std::vector<Candidate> candidates(std::initializer_list<std::uintptr_t> keys, double preset)
{
    std::vector<Candidate> result;
    for (const auto key : keys)
        result.push_back(Candidate{0.0, edge(key), preset, 0, 0.0, 0});
    return result;
}

TEST(NaiveCloud, DecayThenCount)
{
    NaiveCloud cloud;
    cloud.update(Retained{{{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 2, 0}, {{}, 3, 0}});
    EXPECT_EQ(cloud.getWeights(), (NaiveCloud::Weights{{1, 4.0}, {2, 1.0}, {3, 1.0}}));
    // Old weights are halved and raised to at least 1 before the new decisions are counted. Action
    // 2 goes 1 -> 0.5 -> 1 and then gains one, giving 2; raising to 1 after counting would give
    // 1.5.
    cloud.update(Retained{{{}, 2, 0}});
    EXPECT_EQ(cloud.getWeights(), (NaiveCloud::Weights{{1, 2.0}, {2, 2.0}, {3, 1.0}}));
    // An action met for the first time counts from zero, so three decisions give 3 and the lower
    // limit adds nothing.
    NaiveCloud fresh;
    fresh.update(Retained{{{}, 5, 0}, {{}, 5, 0}, {{}, 5, 0}});
    EXPECT_EQ(fresh.getWeights(), (NaiveCloud::Weights{{5, 3.0}}));
}

TEST(NaiveCloud, EmptyUpdateHalvesDownToOne)
{
    NaiveCloud cloud;
    cloud.update(Retained{{{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0}, {{}, 1, 0},
                          {{}, 1, 0}, {{}, 2, 0}, {{}, 2, 0}, {{}, 2, 0}, {{}, 3, 0}});
    cloud.update(Retained{});  // {8, 3, 1} -> {4, 1.5, 1}
    // The second halving takes {4, 1.5, 1} to {2, 0.75, 0.5}, and the last two are lifted back to
    // 1. Known actions therefore never fade away through empty updates.
    cloud.update(Retained{});
    EXPECT_EQ(cloud.getWeights(), (NaiveCloud::Weights{{1, 2.0}, {2, 1.0}, {3, 1.0}}));
}

TEST(NaiveCloud, EvaluateWritesOnlyKnownActions)
{
    NaiveCloud cloud;
    cloud.update(Retained{{{}, 10, 0}, {{}, 10, 0}, {{}, 10, 0}, {{}, 10, 0}, {{}, 10, 0}, {{}, 30, 0}, {{}, 30, 0}});
    auto list = candidates({10, 20, 30}, -infinity);
    // The result is the least and greatest weight among known actions only: 2 from action 30 and 5
    // from action 10. The -infinity kept by unknown action 20 does not enter it, unlike in the
    // covariance and logistic clouds below.
    EXPECT_EQ(cloud.evaluate(list, 0, nullptr), std::make_pair(2.0, 5.0));
    EXPECT_EQ(list[0].value, 5.0);
    EXPECT_EQ(list[1].value, -infinity);
    EXPECT_EQ(list[2].value, 2.0);
    NaiveCloud empty;
    auto untouched = candidates({10}, 7.0);
    // With no known action the pair stays at the starting values of a minimum and maximum search,
    // so least exceeds greatest.
    EXPECT_EQ(empty.evaluate(untouched, 0, nullptr), std::make_pair(infinity, -infinity));
    EXPECT_EQ(untouched[0].value, 7.0);
}

TEST(SplitCloud, LeafFromCountsAndRouting)
{
    // Maps each action key to its position in the count vectors. A leaf's weight is the count plus
    // one, so an action with count 0 still gets weight 1.
    const SplitCloud::ActionIndexMap indices{{10, 0}, {20, 1}};
    const SplitCloud leaf(indices, {0, 7});
    EXPECT_EQ(leaf.getWeights(), (NaiveCloud::Weights{{10, 1.0}, {20, 8.0}}));

    SplitCloud root;
    root.split(1, indices, {5, 0}, {0, 5}, 3.5);  // low prefers 10, high prefers 20
    EXPECT_TRUE(root.getWeights().empty());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double value;
        std::uintptr_t winner;
    };
    // Only a value strictly below the bound goes low. The bound itself goes high, and so does NaN,
    // because every ordered comparison with it is false. The chosen child weighs its actions 6 to
    // 1.
    for (const Case c : {Case{3.5, 20}, Case{nan, 20}, Case{3.4, 10}}) {
        auto list = candidates({10, 20}, 0.0);
        const double values[] = {0.0, c.value};
        root.evaluate(list, 2, values);
        EXPECT_EQ(list[0].value > list[1].value ? 10u : 20u, c.winner) << c.value;
    }
    auto list = candidates({10}, 0.5);
    const double shortPoint[] = {1.0};
    // The split reads variable 1 but the point has a single value, so no child is asked, the
    // answer is (0, 0) and the candidate keeps its preset.
    EXPECT_EQ(root.evaluate(list, 1, shortPoint), std::make_pair(0.0, 0.0));  // var 1 not below 1
    EXPECT_EQ(list[0].value, 0.5);
}

TEST(SplitCloud, CopiesAreIndependentAndPrintAsTrees)
{
    SplitCloud source;
    source.split(0, {{10, 0}}, {1}, {2}, 1.5);
    SplitCloud copy(source);
    // Splitting a child of the copy would also turn the source's child into an inner node if the
    // two shared their subtrees.
    copy.getLow()->split(0, {{10, 0}}, {3}, {4}, 0.5);
    EXPECT_TRUE(source.getLow()->isLeaf());
    EXPECT_FALSE(copy.getLow()->isLeaf());

    std::ostringstream text;
    learning_json::ActionIndices indices{{10, 0}};
    // The 4 is the starting depth in tabs. Leaves print the action's index, here "0" for key 10,
    // and the weights 2 and 3 that come from counts 1 and 2.
    source.printTree(text, 4, indices);
    EXPECT_EQ(text.str(), "\t\t\t\t{\"var\":0,\"bound\":1.5,\n\t\t\t\t\t\"low\":\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":2\n"
                          "\t\t\t\t\t\t}\n\t\t\t\t\t,\"high\":\n\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":3\n\t\t\t\t\t\t}\n\t\t\t\t}");
}

TEST(CovarianceCloud, DensityFromSampleCountAndDistance)
{
    CovarianceCloud cloud;
    cloud.update(Retained{{values({1.0}), 10, 0}, {values({3.0}), 10, 0}, {values({2.0}), 20, 0}});
    auto list = candidates({10, 20, 30}, -infinity);
    const double anywhere[] = {50.0};
    // Points of one value: the distance is 0, so the density is the decision count.
    EXPECT_EQ(cloud.evaluate(list, 1, anywhere), std::make_pair(-infinity, 2.0));
    EXPECT_EQ(list[0].value, 2.0);
    EXPECT_EQ(list[1].value, 1.0);
    EXPECT_EQ(list[2].value, -infinity);

    CovarianceCloud far;
    // Two equal points have no spread and so no inverse covariance, yet a point away from them
    // must still lose density. Here, 30 away from the mean gives a distance of 10, and the count 2
    // is scaled by exp(-10).
    far.update(Retained{{values({0.0, 0.0}), 10, 0}, {values({0.0, 0.0}), 10, 0}});
    auto one = candidates({10}, 0.0);
    const double distant[] = {0.0, 30.0};
    far.evaluate(one, 2, distant);
    EXPECT_DOUBLE_EQ(one[0].value, 2.0 * std::exp(-10.0));
}

TEST(CovarianceCloud, InverseOnlyWithEnoughDistinctPoints)
{
    // Records points of three values. As index 0 is left out, the inverse is a 2 x 2 matrix stored
    // flat: entries 0 and 3 are the diagonal, 1 and 2 the rest.
    CovarianceCloud::PointStatistics record(3);
    const RunDecision one[] = {{values({0, 1, 2}), 1, 0}};
    CovarianceCloud::fit(record, one, 1);
    EXPECT_FALSE(record.hasInverse);
    const RunDecision equal[] = {{values({0, 1, 2}), 1, 0}, {values({0, 1, 2}), 1, 0}};
    CovarianceCloud::fit(record, equal, 2);
    EXPECT_FALSE(record.hasInverse);  // zero covariance: singular
    // The mean is (1, 2) over indices 1 and 2. The squared deviations sum to 4 and 16 and are
    // divided by n - 1 = 3; the cross products cancel, so the matrix is diagonal.
    const RunDecision spread[] = {{values({0, 0, 0}), 1, 0}, {values({0, 2, 0}), 1, 0}, {values({0, 0, 4}), 1, 0},
                                  {values({0, 2, 4}), 1, 0}};
    CovarianceCloud::fit(record, spread, 4);
    ASSERT_TRUE(record.hasInverse);
    // Covariance diag(4/3, 16/3): the inverse is diag(3/4, 3/16).
    EXPECT_NEAR(record.inverse[0], 0.75, 1e-12);
    EXPECT_NEAR(record.inverse[3], 3.0 / 16.0, 1e-12);
    EXPECT_NEAR(record.inverse[1], 0.0, 1e-12);
    const double mean[] = {0, 1, 2};
    EXPECT_DOUBLE_EQ(CovarianceCloud::distance(record, mean, 3), 0.0);
    // Index 0 takes no part; (1, 3, 4) lies (2, 2) from the mean (1, 2): Q = 4 x 3/4 + 4 x 3/16.
    const double off[] = {1, 3, 4};
    EXPECT_NEAR(CovarianceCloud::distance(record, off, 3), std::sqrt(3.75), 1e-12);
    // Density is the number of decisions, 4, times exp(-distance), with the distance being the
    // square root of Q and not Q itself.
    EXPECT_NEAR(CovarianceCloud::density(record, off, 3), 4.0 * std::exp(-std::sqrt(3.75)), 1e-12);
}

TEST(CovarianceCloud, ResetKeepsTheRecordAndEmptyUpdateChangesNothing)
{
    CovarianceCloud cloud;
    cloud.update(Retained{{values({1.0}), 10, 0}, {values({1.0}), 20, 0}});
    // Each non-empty update starts the statistics anew: action 20 ends at 1, not 2. Action 10 got
    // no decision this time but stays known, with the tiny positive weight 1e-100 in place of the
    // preset 0.
    cloud.update(Retained{{values({1.0}), 20, 0}});
    auto list = candidates({10, 20}, 0.0);
    const double at[] = {1.0};
    cloud.evaluate(list, 1, at);
    EXPECT_EQ(list[0].value, 1e-100);
    EXPECT_EQ(list[1].value, 1.0);
    // An empty update is no new evidence here and keeps the old statistics, whereas NaiveCloud
    // decays and LogisticRegressionCloud drops its model.
    cloud.update(Retained{});
    auto again = candidates({10, 20}, 0.0);
    cloud.evaluate(again, 1, at);
    EXPECT_EQ(again[0].value, 1e-100);
    EXPECT_EQ(again[1].value, 1.0);
}

TEST(LogisticRegressionCloud, WeightIsAHundredTimesTheProbabilityAtLeastOne)
{
    EXPECT_DOUBLE_EQ(LogisticRegressionCloud::weightOf(0.7), 70.0);
    EXPECT_DOUBLE_EQ(LogisticRegressionCloud::weightOf(0.295), 29.5);
    // 100 x 0.005 is 0.5, which is raised to 1, so an unlikely action keeps some weight.
    EXPECT_DOUBLE_EQ(LogisticRegressionCloud::weightOf(0.005), 1.0);
}

TEST(LogisticRegressionCloud, NoModelAnswersZeroAndWritesNothing)
{
    LogisticRegressionCloud cloud;
    auto list = candidates({10}, 3.0);
    const double at[] = {1.0};
    EXPECT_EQ(cloud.evaluate(list, 1, at), std::make_pair(0.0, 0.0));
    EXPECT_EQ(list[0].value, 3.0);
    // One decision, and so one label, is enough to build a model.
    cloud.update(Retained{{values({1.0}), 10, 0}});
    EXPECT_TRUE(cloud.hasModel());
    cloud.update(Retained{});
    EXPECT_FALSE(cloud.hasModel());
    EXPECT_EQ(cloud.evaluate(list, 1, at), std::make_pair(0.0, 0.0));
}

TEST(LogisticRegressionCloud, SeparatesTwoActionsAndCopiesShareTheModel)
{
    LogisticRegressionCloud cloud;
    Retained decisions{};
    // Action 10 is taken at 0 to 4 and action 20 at 10 to 14, four times each, leaving a wide gap
    // between the two groups.
    for (int i = 0; i < 20; ++i) {
        decisions.add(values({double(i % 5)}), 10, 0, true, 0);
        decisions.add(values({10.0 + i % 5}), 20, 0, true, 0);
    }
    cloud.update(decisions);
    EXPECT_EQ(cloud.getLabels(), (std::vector<std::uint64_t>{10, 20}));
    auto low = candidates({10, 20, 30}, -infinity);
    const double near0[] = {1.0};
    // Action 30 is no label of the model and keeps -infinity, which still counts towards the least
    // value returned.
    const auto [least, greatest] = cloud.evaluate(low, 1, near0);
    // Separable points: each side's action is the likelier one there.
    EXPECT_GT(low[0].value, 50.0);
    EXPECT_LT(low[1].value, 50.0);
    auto high = candidates({10, 20}, -infinity);
    const double near12[] = {12.0};
    cloud.evaluate(high, 1, near12);
    EXPECT_GT(high[1].value, 50.0);
    EXPECT_LT(high[0].value, 50.0);
    EXPECT_EQ(low[2].value, -infinity);
    EXPECT_EQ(least, -infinity);
    EXPECT_EQ(greatest, low[0].value);

    LogisticRegressionCloud copy(cloud);
    auto same = candidates({10, 20, 30}, -infinity);
    copy.evaluate(same, 1, near0);
    EXPECT_EQ(same[0].value, low[0].value);
    // Updating the copy must give it a model of its own. Changing the shared one in place would
    // alter the original, whose answer is compared with the earlier one below.
    copy.update(Retained{{values({1.0}), 30, 0}});
    auto after = candidates({10, 20}, -infinity);
    cloud.evaluate(after, 1, near0);
    EXPECT_EQ(after[0].value, low[0].value);

    // With one label its probability is 1 everywhere, hence weight 100, and action 10, never seen
    // in training, is not written.
    LogisticRegressionCloud single;
    single.update(Retained{{values({1.0}), 30, 0}, {values({2.0}), 30, 0}});
    auto only = candidates({10, 30}, -infinity);
    single.evaluate(only, 1, near0);
    EXPECT_EQ(only[0].value, -infinity);
    EXPECT_EQ(only[1].value, 100.0);
}

}  // namespace
