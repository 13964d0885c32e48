// The learning strategy over each learner: its table, what it learns from samples and
// filters, how it values candidates, and its symbolic test.

#include "learning/filters/heap_filter.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace {

using learning_test::Model;
using learning_test::values;
using QTable = ostrel::QLearning<ostrel::SimpleRegressor>;
using QTree = ostrel::QLearning<ostrel::RefinementTree>;

// Two controllable moves from A (to B at any time, to C once x >= 1) and one opponent move.
const char* const network = "clock x; int i = 0; "
                            "process P() { state A { x <= 5 }, B, C, D; init A; "
                            "trans A -> B { }, A -> C { guard x >= 1; }, A -u-> D { }; } "
                            "system P;";

struct LearnedTable : ::testing::Test
{
    Model model{network};
    std::unique_ptr<ConcreteState> state = model.initial();
    const Edge* toB = model.edge("P", "A", "B");
    const Edge* toC = model.edge("P", "A", "C");
    LearningOptions options;

    template <typename T>
    std::shared_ptr<LearningStrategy<T>> make(bool minimize)
    {
        auto strategy = std::make_shared<LearningStrategy<T>>(&model.system(), nullptr, minimize);
        strategy->setStateVars({model.variable("i")}, {"i"});
        return strategy;
    }

    std::vector<Candidate> candidates() const
    {
        return {Candidate{0.0, toB, 1.0, 0, 0.0, 0}, Candidate{0.0, toC, 1.0, 0, 0.0, 0}};
    }

    // A heap filter holding the given actions, each offered once.
    static HeapFilter filterOf(std::initializer_list<const Edge*> actions)
    {
        HeapFilter filter;
        for (const Edge* action : actions)
            filter.add({}, actionKey(action), 100, true, 0.0);
        return filter;
    }

    template <typename T>
    std::set<const Edge*> choices(LearningStrategy<T>& strategy, int draws = 100)
    {
        std::set<const Edge*> seen;
        for (int i = 0; i < draws; ++i) {
            auto list = candidates();
            seen.insert(strategy.evaluateActions(list, *state, std::numeric_limits<double>::infinity()).edge);
        }
        return seen;
    }
};

TEST_F(LearnedTable, FreshAndForgottenHoldOneLearnerAndTheTerminalKey)
{
    auto strategy = make<NaiveCloud>(true);
    auto check = [&] {
        ASSERT_EQ(strategy->getLearners().size(), 1u);
        ASSERT_EQ(strategy->getLearnerIndex().size(), 1u);
        EXPECT_TRUE(strategy->getLearnerIndex().begin()->first.isTerminal());
        EXPECT_EQ(strategy->getLearnerIndex().begin()->second, 0u);
    };
    check();
    HeapFilter filter = filterOf({toB});
    strategy->updateDistribution(values({0.0}), filter);
    EXPECT_EQ(strategy->getLearnerIndex().at(values({0.0})), 1u);
    EXPECT_EQ(strategy->getLearners().size(), 2u);
    strategy->forget();
    check();
}

TEST_F(LearnedTable, OneCandidateIsReturnedUnchangedWithoutADecision)
{
    auto strategy = make<NaiveCloud>(true);
    std::vector<Candidate> one = {Candidate{0.5, toB, 7.0, 3, 1.0, 2}};
    const Candidate chosen = strategy->evaluateActions(one, *state, 1.0);
    EXPECT_EQ(chosen.edge, toB);
    EXPECT_EQ(chosen.value, 7.0);
    EXPECT_EQ(chosen.delay, 0.5);
    EXPECT_EQ(strategy->lastDecision().edge, nullptr);
    std::vector<Candidate> none;
    EXPECT_EQ(strategy->evaluateActions(none, *state, 1.0).edge, nullptr);
}

TEST_F(LearnedTable, UnknownStatesAreNeverInsertedNorCounted)
{
    auto strategy = make<QTable>(true);
    const std::set<const Edge*> seen = choices(*strategy);
    EXPECT_EQ(seen, (std::set<const Edge*>{toB, toC}));  // values all 1: a random pick
    EXPECT_EQ(strategy->getLearnerIndex().size(), 1u);
    EXPECT_EQ(strategy->getKnownStateDecisions(), 0u);
    EXPECT_NE(strategy->lastDecision().edge, nullptr);
}

TEST_F(LearnedTable, KnownStateDecisionsCountOutsideSamplingAndResetPerBatch)
{
    auto strategy = make<QTable>(true);
    strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toB, 0.0, 1.0, 0.0, toB, options);
    choices(*strategy, 3);
    EXPECT_EQ(strategy->getKnownStateDecisions(), 3u);
    strategy->setSamplingMode(true);
    choices(*strategy, 3);
    EXPECT_EQ(strategy->getKnownStateDecisions(), 3u);
    strategy->updateDistribution();
    EXPECT_EQ(strategy->getKnownStateDecisions(), 0u);

    auto cloud = make<NaiveCloud>(true);
    HeapFilter filter = filterOf({toB});
    cloud->updateDistribution(values({0.0}), filter);
    choices(*cloud, 2);
    cloud->updateDistribution();
    EXPECT_EQ(cloud->getKnownStateDecisions(), 2u);  // clouds keep counting
}

TEST_F(LearnedTable, QLearningTargets)
{
    auto strategy = make<QTable>(true);
    const FeatureValues here = values({0.0});
    const FeatureValues there = values({1.0});
    // The last step of a run: no future value, whatever the discount.
    strategy->addSample(there, FeatureValues{}, {}, {}, toC, 0.0, 4.0, 0.0, toC, options);
    const auto& table = strategy->getLearners();
    EXPECT_DOUBLE_EQ(table[strategy->getLearnerIndex().at(there)].find(actionKey(toC))->q.value, 4.0);
    // An earlier step adds the discounted best value of its successor.
    strategy->addSample(here, there, {}, {}, toB, 0.0, 1.0, 0.0, toB, options);
    const auto& after = strategy->getLearners();
    EXPECT_DOUBLE_EQ(after[strategy->getLearnerIndex().at(here)].find(actionKey(toB))->q.value,
                     1.0 + options.discount * 4.0);

    auto tree = make<QTree>(true);
    tree->setPointVars({model.variable("x")}, {"x"});
    const FeatureValues point = values({0.5});
    tree->addSample(there, FeatureValues{}, point, FeatureValues{}, toC, 0.0, 4.0, 0.0, toC, options);
    tree->addSample(here, there, point, point, toB, 0.0, 1.0, 0.0, toB, options);
    const ostrel::qvar_t q =
        tree->getLearners()[tree->getLearnerIndex().at(here)].lookup(actionKey(toB), point.values.get(), 1);
    EXPECT_DOUBLE_EQ(q.value, 1.0 + options.discount * 4.0);
    EXPECT_DOUBLE_EQ(q.count, 1.0);
}

TEST_F(LearnedTable, ModelLearnersLearnFromSamplesAndCloudsIgnoreThem)
{
    auto model5 = make<ostrel::SimpleMLearning>(false);
    model5->addSample(values({0.0}), FeatureValues{}, {}, {}, toC, 0.0, 2.0, 0.0, toC, options);
    EXPECT_DOUBLE_EQ(model5->getLearners()[1].lookup(actionKey(toC), nullptr, 0).value, 2.0);

    auto cloud = make<NaiveCloud>(true);
    EXPECT_FALSE(cloud->addSample(values({0.0}), FeatureValues{}, {}, {}, toC, 0.0, 2.0, 0.0, toC, options));
    EXPECT_EQ(cloud->getLearnerIndex().size(), 1u);
}

// Greedy choices in a known state follow the objective: the cheaper action when minimising.
TEST_F(LearnedTable, SamplingChoosesTheBestLearnedAction)
{
    for (const bool minimize : {true, false}) {
        auto strategy = make<QTable>(minimize);
        strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toB, 0.0, 1.0, 0.0, toB, options);
        strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toC, 0.0, 5.0, 0.0, toC, options);
        strategy->setSamplingMode(true);
        EXPECT_EQ(choices(*strategy), (std::set<const Edge*>{minimize ? toB : toC})) << minimize;
    }
}

// Where the only values a state knows say an action fails (a run that took it never reached
// the goal of maxPr, or always reached what minPr avoids), an untried candidate is taken
// rather than that action, greedy or exploring; a known action that does not fail, or values
// that say nothing of failure, keep the greedy choice.
TEST_F(LearnedTable, AKnownFailureIsNotTakenWhileAnotherCandidateIsUntried)
{
    struct Case
    {
        bool minimize;
        std::optional<double> failure;
        double valueOfB;
        bool withWait;  // the candidates are B and WAIT, else B and C
        std::set<const Edge*> chosen;
    };
    const Case cases[] = {
        {false, 0.0, 0.0, false, {toC}},
        {false, 0.0, 0.0, true, {nullptr}},
        {true, 1.0, 1.0, true, {nullptr}},
        {false, 0.0, 0.4, false, {toB}},  // B does not always fail
        {true, 1.0, 0.6, true, {toB}},
        {false, std::nullopt, 0.0, false, {toB}},  // an expected value: no failure known
    };
    for (const Case& c : cases) {
        for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1000}}) {
            for (const bool sampling : {true, false}) {
                auto strategy = make<QTable>(c.minimize);
                strategy->setFailureValue(c.failure);
                for (int i = 0; i < 4; ++i)
                    strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toB, 0.0, c.valueOfB, 0.0, toB,
                                        options);
                strategy->setSamplingMode(sampling);
                strategy->setDecisionLimit(limit);
                std::set<const Edge*> seen;
                for (int draw = 0; draw < 100; ++draw) {
                    std::vector<Candidate> list = candidates();
                    if (c.withWait)
                        list[1] = Candidate{0.0, nullptr, 1.0, 0, 0.0, 0};
                    seen.insert(strategy->evaluateActions(list, *state, 1.0).edge);
                }
                // Outside sampling a known action that does not surely fail is no sure choice:
                // exploration may try the other.
                if (!sampling && c.chosen.count(toB) != 0)
                    continue;
                EXPECT_EQ(seen, c.chosen) << "minimize " << c.minimize << ", B " << c.valueOfB << ", limit "
                                          << limit << ", sampling " << sampling;
            }
        }
    }
    // Copies keep the failure value.
    auto strategy = make<QTable>(false);
    strategy->setFailureValue(0.0);
    EXPECT_EQ(strategy->copy()->getFailureValue(), std::optional<double>(0.0));
}

// For an expected cost or reward, goal runs give the values and runs that missed only note
// where each action was decided. A greedy choice passes over an action that, with the same
// state and point features, only ever missed the goal, while another candidate has not; an
// action that reached the goal there too, one that missed elsewhere only, or nothing else to
// take keeps the values' choice. B is valued better (1 against 5 when minimising) from a
// goal run at x = 3; the decisions are made at x = 0.
TEST_F(LearnedTable, AGreedyChoicePassesOverAnActionThatOnlyMissedTheGoalThere)
{
    struct Outcome
    {
        const Edge* action;
        double x;
        bool reached;
    };
    struct Case
    {
        const char* name;
        bool minimize;
        bool avoid;
        std::vector<Outcome> outcomes;
        const Edge* greedy;
    };
    const Edge* const b = toB;
    const Edge* const c = toC;
    const Case cases[] = {
        {"B only missed here", true, true, {{b, 0.0, false}, {c, 0.0, true}}, c},
        {"maximising, B only missed here", false, true, {{b, 0.0, false}}, c},
        {"C untried by any run", true, true, {{b, 0.0, false}}, c},
        {"B also reached the goal here", true, true, {{b, 0.0, false}, {b, 0.0, true}}, b},
        {"B missed elsewhere only", true, true, {{b, 2.0, false}}, b},
        {"both only missed here", true, true, {{b, 0.0, false}, {c, 0.0, false}}, b},
        {"outcomes not kept", true, false, {{b, 0.0, false}}, b},
    };
    const FeatureValues stateKey = values({0.0});
    for (const Case& k : cases) {
        auto strategy = make<QTree>(k.minimize);
        strategy->setPointVars({model.variable("x")}, {"x"});
        strategy->setAvoidsKnownFailures(k.avoid);
        const double better = k.minimize ? 1.0 : 5.0;
        const double worse = k.minimize ? 5.0 : 1.0;
        strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toB, 0.0, better, 0.0, toB,
                            options);
        strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toC, 0.0, worse, 0.0, toC,
                            options);
        for (const Outcome& o : k.outcomes)
            strategy->noteOutcome(stateKey, values({o.x}), o.action, o.reached);
        for (const bool sampling : {true, false}) {
            strategy->setSamplingMode(sampling);
            strategy->setDecisionLimit(sampling ? 0 : 1000);  // greedy below the limit too
            EXPECT_EQ(choices(*strategy), (std::set<const Edge*>{k.greedy})) << k.name << ", sampling " << sampling;
        }
        // Exploring (past the decision limit) may still try it.
        strategy->setSamplingMode(false);
        strategy->setDecisionLimit(0);
        EXPECT_EQ(choices(*strategy, 200), (std::set<const Edge*>{toB, toC})) << k.name;
    }

    // Copies keep the outcomes; forgetting drops them.
    auto strategy = make<QTree>(true);
    strategy->setPointVars({model.variable("x")}, {"x"});
    strategy->setAvoidsKnownFailures(true);
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toB, 0.0, 1.0, 0.0, toB, options);
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toC, 0.0, 5.0, 0.0, toC, options);
    strategy->noteOutcome(stateKey, values({0.0}), toB, false);
    strategy->setSamplingMode(true);
    auto copied = std::shared_ptr<AbstractLearningStrategy>(strategy->copy());
    EXPECT_TRUE(copied->getAvoidsKnownFailures());
    copied->setSamplingMode(true);  // modes are not copied
    auto list = candidates();
    EXPECT_EQ(copied->evaluateActions(list, *state, 1.0).edge, toC);
    strategy->forget();
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toB, 0.0, 1.0, 0.0, toB, options);
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toC, 0.0, 5.0, 0.0, toC, options);
    EXPECT_EQ(choices(*strategy), (std::set<const Edge*>{toB}));
}

// Once the most places are kept, a new place is not noted at all: a miss there marks nothing
// (a place half noted could look failed where a goal run was never written down), while a
// place kept before still counts.
TEST_F(LearnedTable, PlacesBeyondTheBoundAreNotNoted)
{
    auto strategy = make<QTree>(true);
    strategy->setPointVars({model.variable("x")}, {"x"});
    strategy->setAvoidsKnownFailures(true);
    const FeatureValues stateKey = values({0.0});
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toB, 0.0, 1.0, 0.0, toB, options);
    strategy->addSample(stateKey, FeatureValues{}, values({3.0}), FeatureValues{}, toC, 0.0, 5.0, 0.0, toC, options);
    strategy->setSamplingMode(true);
    strategy->noteOutcome(stateKey, values({1.0}), toB, false);  // kept: B only missed at x = 1
    for (std::size_t i = 1; i < AbstractLearningStrategy::maxOutcomePlaces; ++i)
        strategy->noteOutcome(stateKey, values({10.0 + static_cast<double>(i)}), toB, true);
    strategy->noteOutcome(stateKey, values({0.0}), toB, false);  // x = 0: a new place, not noted
    EXPECT_EQ(choices(*strategy), (std::set<const Edge*>{toB}));
    state->setClockDouble(model.clockIndex("x"), nullptr, 1.0);
    EXPECT_EQ(choices(*strategy), (std::set<const Edge*>{toC}));
}

// The confidence weighting of the library learners, worked by hand: minimising, B has value
// 1 from 10 samples and C value 3 from 2 samples, no variance. lo 1, hi 3, N 12; exploring
// (decision limit 0) the exploration weight is 1 / (2 - 1).
TEST_F(LearnedTable, ConfidenceWeightingRewardsFewSamplesWhileExploring)
{
    auto strategy = make<QTable>(true);
    for (int i = 0; i < 10; ++i)
        strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toB, 0.0, 1.0, 0.0, toB, options);
    for (int i = 0; i < 2; ++i)
        strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toC, 0.0, 3.0, 0.0, toC, options);
    auto list = candidates();
    strategy->evaluateActions(list, *state, 1.0);
    // B: w = 1^sqrt(10) = 1, bonus sqrt(2 ln 12 / 10); C: w = 0^sqrt(10) = 0, bonus sqrt(2 ln 12 / 2).
    EXPECT_NEAR(list[0].value, 1.0 + std::sqrt(2.0 * std::log(12.0) / 10.0) / 2.0, 1e-12);
    EXPECT_NEAR(list[1].value, std::sqrt(2.0 * std::log(12.0) / 2.0) / 2.0, 1e-12);
    EXPECT_EQ(list[0].samples, 10u);

    strategy->setSamplingMode(true);
    auto greedy = candidates();
    EXPECT_EQ(strategy->evaluateActions(greedy, *state, 1.0).edge, toB);
    EXPECT_EQ(greedy[0].value, 1.0);  // (hi - v) / (hi - lo)
    EXPECT_EQ(greedy[1].value, 0.0);
}

// A cloud's weights are "greater is better" whatever the objective: under minimisation an
// action the cloud never saw in good runs must not win over the ones it saw.
TEST_F(LearnedTable, CloudsNeverPreferUnknownActions)
{
    HeapFilter filter = filterOf({toB, toB});
    auto naive = make<NaiveCloud>(true);
    naive->updateDistribution(values({0.0}), filter);
    naive->setSamplingMode(true);
    EXPECT_EQ(choices(*naive), (std::set<const Edge*>{toB}));

    HeapFilter withPoints;
    withPoints.add(values({0.0}), actionKey(toB), 100, true, 0.0);
    withPoints.add(values({0.0}), actionKey(toB), 100, true, 0.0);
    auto covariance = make<CovarianceCloud>(true);
    covariance->setPointVars({model.variable("x")}, {"x"});
    covariance->updateDistribution(values({0.0}), withPoints);
    covariance->setSamplingMode(true);
    EXPECT_EQ(choices(*covariance), (std::set<const Edge*>{toB}));

    // Restricting a symbolic state follows the same weights: the zone is cut to where the
    // action is taken, B everywhere and C nowhere.
    SymbolicState* symbolic = model.system().makeInitialSymbolicState();
    symbolic->delay();
    const dbm::fed_t before = symbolic->getFed();
    const Edge* const takeB[] = {toB, nullptr};
    const Edge* const takeC[] = {toC, nullptr};
    EXPECT_TRUE(naive->restrictToAction(*symbolic, takeB));
    EXPECT_EQ(symbolic->getFed().exactRelation(before), dbm::Equal);
    EXPECT_FALSE(naive->restrictToAction(*symbolic, takeC));
    EXPECT_TRUE(symbolic->getFed().isEmpty());
    symbolic->setFed(before);
    // Not learned: every admitted edge is allowed.
    auto fresh = make<NaiveCloud>(true);
    EXPECT_TRUE(fresh->restrictToAction(*symbolic, takeC));
    System::releaseSymbolicState(symbolic);
}

TEST_F(LearnedTable, ExplorationGivesUnknownActionsTheBestKnownWeight)
{
    HeapFilter filter = filterOf({toB});
    auto naive = make<NaiveCloud>(true);
    naive->updateDistribution(values({0.0}), filter);
    naive->setDecisionLimit(1000);  // greedy, but not sampling
    EXPECT_EQ(choices(*naive), (std::set<const Edge*>{toB, toC}));
}

TEST_F(LearnedTable, LibraryLearnersWithoutValuesWeighEveryCandidateOne)
{
    auto strategy = make<QTable>(true);
    strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, nullptr, 0.0, 1.0, 0.0, nullptr, options);
    auto list = candidates();
    strategy->setDecisionLimit(0);
    strategy->evaluateActions(list, *state, 1.0);
    EXPECT_EQ(list[0].value, 1.0);
    EXPECT_EQ(list[1].value, 1.0);
}

TEST_F(LearnedTable, WaitingChoiceSetsNoDecisionUntilClearedByTheTrainer)
{
    auto strategy = make<NaiveCloud>(true);
    std::vector<Candidate> waitOrB = {Candidate{0.0, nullptr, 1.0, 0, 0.0, 0}, Candidate{0.0, toB, 1.0, 0, 0.0, 0}};
    HeapFilter filter;
    filter.add({}, 0, 100, true, 0.0);
    strategy->updateDistribution(values({0.0}), filter);
    strategy->setSamplingMode(true);
    EXPECT_EQ(strategy->evaluateActions(waitOrB, *state, 1.0).edge, nullptr);
    EXPECT_TRUE(strategy->noDecision());
    auto list = candidates();
    EXPECT_NE(strategy->evaluateActions(list, *state, 1.0).edge, nullptr);
    EXPECT_TRUE(strategy->noDecision());
}

TEST_F(LearnedTable, SplitCloudsLearnOnlyThroughElementAt)
{
    auto strategy = make<SplitCloud>(true);
    HeapFilter filter = filterOf({toB});
    strategy->updateDistribution(values({0.0}), filter);
    EXPECT_EQ(strategy->getLearnerIndex().size(), 1u);
    SplitCloud& cloud = strategy->elementAt<SplitCloud>(values({0.0}));
    cloud.update(filter);
    EXPECT_EQ(strategy->getLearnerIndex().size(), 2u);
    EXPECT_THROW(strategy->elementAt<NaiveCloud>(values({0.0})), Bug);
}

TEST_F(LearnedTable, CopiesAreIndependentAndSwapNeedsTheSameLearner)
{
    auto strategy = make<QTable>(true);
    strategy->addSample(values({0.0}), FeatureValues{}, {}, {}, toB, 0.0, 1.0, 0.0, toB, options);
    auto copy = strategy->copy();
    auto& typed = dynamic_cast<LearningStrategy<QTable>&>(*copy);
    typed.addSample(values({0.0}), FeatureValues{}, {}, {}, toC, 0.0, 1.0, 0.0, toC, options);
    typed.addSample(values({9.0}), FeatureValues{}, {}, {}, toC, 0.0, 1.0, 0.0, toC, options);
    EXPECT_EQ(strategy->getLearnerIndex().size(), 2u);
    EXPECT_EQ(strategy->getLearners()[1].getRecords().size(), 1u);
    EXPECT_EQ(typed.getLearnerIndex().size(), 3u);

    auto cloud = make<NaiveCloud>(true);
    try {
        strategy->swap(*cloud);
        FAIL() << "no exception";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Invalid strategy type");
    }
    EXPECT_EQ(strategy->getLearnerIndex().size(), 2u);
    EXPECT_TRUE(strategy->isMinimizing());

    auto other = make<QTable>(false);
    other->setSamplingMode(true);
    strategy->swap(*other);
    EXPECT_EQ(strategy->getLearnerIndex().size(), 1u);
    EXPECT_EQ(other->getLearnerIndex().size(), 2u);
    EXPECT_FALSE(strategy->isMinimizing());
    EXPECT_TRUE(strategy->getSamplingMode());
}

}  // namespace
