// The trainers: what a decision records, how good runs are handed on, the exploration ramp
// of the decision limit, and the factory.

#include "learning/clouds/split_cloud.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"
#include "learning/training/trainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using learning_test::Model;
using QTable = ostrel::QLearning<ostrel::SimpleRegressor>;
using QTree = ostrel::QLearning<ostrel::RefinementTree>;

constexpr std::uint64_t noRandom = std::numeric_limits<std::uint64_t>::max();

// From A: two controllable moves and an opponent move; y only feeds the features.
const char* const network = "clock x; clock y; int i = 3; "
                            "process P() { state A { x <= 5 }, B, C, D; init A; "
                            "trans A -> B { }, A -> C { guard x >= 1; }, A -u-> D { }; } "
                            "system P;";

struct Trainers : ::testing::Test
{
    Model model{network};
    std::unique_ptr<ConcreteState> state = model.initial();
    const Edge* toB = model.edge("P", "A", "B");
    const Edge* toC = model.edge("P", "A", "C");
    const Edge* toD = model.edge("P", "A", "D");
    LearningOptions options;

    template <typename T>
    std::shared_ptr<LearningStrategy<T>> strategy(bool minimize = true)
    {
        auto made = std::make_shared<LearningStrategy<T>>(&model.system(), nullptr, minimize);
        made->setStateVars({model.variable("i")}, {"i"});
        made->setPointVars({model.variable("y")}, {"y"});
        return made;
    }

    // A learner of method 1 (split cloud), 4 (Q-table) or any other (naive cloud).
    std::shared_ptr<AbstractLearningStrategy> learnerOf(int method)
    {
        if (method == 1)
            return strategy<SplitCloud>();
        if (method == 4)
            return strategy<QTable>();
        return strategy<NaiveCloud>();
    }

    // The trainer of `options`, trained on `learner`, acting with `acting` (the learner when
    // null), the objective the clock x.
    std::shared_ptr<Trainer> trainer(std::shared_ptr<AbstractLearningStrategy> learner, bool minimize = true,
                                     std::shared_ptr<AbstractLearningStrategy> acting = nullptr)
    {
        auto made = makeTrainer(options, minimize);
        made->setLearner(learner);
        made->setActing(acting ? acting : learner);
        made->setObjective(model.variable("x"));
        return made;
    }

    void setClocks(double clock)
    {
        state->setClockDouble(model.clockIndex("x"), nullptr, clock);
        state->setClockDouble(model.clockIndex("y"), nullptr, clock + 0.5);
    }
    // The acting strategy decides `edge` (null: to wait) at x = `clock`, as its watcher hears,
    // where waiting was a candidate or not.
    void decideOnly(AbstractLearningStrategy& acting, const Edge* edge, double clock, bool mayWait = true)
    {
        setClocks(clock);
        ASSERT_NE(acting.decisionWatcher(), nullptr);
        acting.decisionWatcher()->decisionMade(*state, Candidate{0.0, edge, 1.0, 0, 0.0, 0}, mayWait);
    }
    // The acting strategy decided `edge`, then the transition `taken` fires at x = `clock`.
    void decide(Trainer& trainer, AbstractLearningStrategy& acting, const Edge* edge, const Edge* taken, double clock,
                bool mayWait = true)
    {
        decideOnly(acting, edge, clock, mayWait);
        const Edge* transition[] = {taken, nullptr};
        trainer.addTransition(transition, *state);
    }
};

TEST(DecisionLimit, RampsFromRandomToDeterministic)
{
    LearningOptions options;  // limits 0.5 and 0.5
    struct Case
    {
        double mean;
        std::uint64_t budget;
        std::uint64_t index;
        double randomLimit;
        double deterministicLimit;
        std::uint64_t limit;
    };
    for (const Case c : {Case{7, 2200, 1099, 0.5, 0.5, 0}, Case{7, 2200, 1100, 0.5, 0.5, 0},
                         Case{7, 2200, 1101, 0.5, 0.5, noRandom}, Case{10, 100, 50, 0.25, 0.75, 5},
                         Case{10, 100, 24, 0.25, 0.75, 0}, Case{10, 100, 76, 0.25, 0.75, noRandom},
                         Case{10, 100, 75, 0.25, 0.75, 10}}) {
        options.randomSearchLimit = c.randomLimit;
        options.deterministicSearchLimit = c.deterministicLimit;
        EXPECT_EQ(decisionLimitFor(c.mean, c.budget, c.index, options), c.limit) << "index " << c.index;
    }
}

TEST_F(Trainers, ClockFeaturesAndCostsRecordTheClockValueNotItsIndex)
{
    auto learner = strategy<QTable>();
    auto made = trainer(learner);
    auto& smc = dynamic_cast<SMCTrainer&>(*made);
    decide(smc, *learner, toB, toB, 2.25);
    ASSERT_EQ(smc.getSteps().size(), 1u);
    const TrainingStep& step = smc.getSteps()[0];
    ASSERT_EQ(step.pointValues.count, 1u);
    EXPECT_EQ(step.pointValues[0], 2.75);
    EXPECT_EQ(step.stateValues[0], 3.0);
    EXPECT_EQ(step.costSoFar, 2.25);
    EXPECT_EQ(step.chosen, toB);
    // The decision is consumed: the next transition without a decision records nothing.
    const Edge* again[] = {toB, nullptr};
    smc.addTransition(again, *state);
    EXPECT_EQ(smc.getSteps().size(), 1u);
}

TEST_F(Trainers, SmcTrainerRecordsOnlyControllableTransitionsAndKeepsAnUngroupedTakenEdge)
{
    auto learner = strategy<QTable>();
    auto made = trainer(learner);
    auto& smc = dynamic_cast<SMCTrainer&>(*made);
    decide(smc, *learner, toB, toD, 1.0);  // the opponent moved first: the decision lapses
    EXPECT_TRUE(smc.getSteps().empty());
    const Edge* later[] = {toB, nullptr};
    smc.addTransition(later, *state);
    EXPECT_TRUE(smc.getSteps().empty());
    decide(smc, *learner, toB, toC, 1.0);  // both outside any branch point
    ASSERT_EQ(smc.getSteps().size(), 1u);
    EXPECT_EQ(smc.getSteps()[0].chosen, toB);
    EXPECT_EQ(smc.getSteps()[0].taken, toC);
}

// The steps a trainer of either family holds for the run under way.
std::vector<TrainingStep> stepsOf(Trainer& trainer)
{
    if (auto* smc = dynamic_cast<SMCTrainer*>(&trainer))
        return smc->getSteps();
    if (auto* heap = dynamic_cast<FilterTrainer<HeapFilter>*>(&trainer))
        return {heap->getSteps().begin(), heap->getSteps().end()};
    auto& split = dynamic_cast<FilterTrainer<SplitFilter<HeapFilter>>&>(trainer);
    return {split.getSteps().begin(), split.getSteps().end()};
}

// A wait is credited to the state where it was decided (i = 3 at x = 1, before the opponent
// changed i), not to where the next move fires; the move that ends the wait, the only
// candidate left, is a step of its own in the state where it fires (i = 7 at x = 4).
TEST_F(Trainers, AWaitIsCreditedWhereItWasDecidedAndTheMoveEndingItWhereItFires)
{
    ASSERT_EQ(state->intValues.at(0), 3);  // i
    for (const int method : {4, 3, 0, 1}) {
        options.learningMethod = method;
        const std::shared_ptr<AbstractLearningStrategy> learner = learnerOf(method);
        auto made = trainer(learner);
        state->intValues.at(0) = 3;
        made->beginRun(*state, 0, 1);
        decideOnly(*learner, nullptr, 1.0);
        EXPECT_TRUE(stepsOf(*made).empty()) << "a decision waits to be acted on";
        made->addDelay(*state, 2.0);
        setClocks(3.0);
        state->intValues.at(0) = 7;  // the opponent moves and changes i
        const Edge* opponent[] = {toD, nullptr};
        made->addTransition(opponent, *state);
        setClocks(4.0);
        const Edge* move[] = {toB, nullptr};
        made->addTransition(move, *state);
        const Edge* again[] = {toB, nullptr};
        made->addTransition(again, *state);  // no wait to end, no decision: nothing

        const std::vector<TrainingStep> steps = stepsOf(*made);
        ASSERT_EQ(steps.size(), 2u) << "method " << method;
        EXPECT_EQ(steps[0].chosen, nullptr);
        EXPECT_EQ(steps[0].stateValues[0], 3.0) << "method " << method;
        EXPECT_EQ(steps[0].costSoFar, 1.0) << "method " << method;
        EXPECT_EQ(steps[1].chosen, toB);
        EXPECT_EQ(steps[1].stateValues[0], 7.0) << "method " << method;
        EXPECT_EQ(steps[1].costSoFar, 4.0) << "method " << method;
        if (method != 3) {
            EXPECT_EQ(steps[0].pointValues[0], 1.5) << "method " << method;
            EXPECT_EQ(steps[1].pointValues[0], 4.5) << "method " << method;
        }
        made->runFailed();
    }
}

// A wait is acted on by the first move after it, the opponent's included, even without a
// delay; a decided move is acted on only by its transition, and lapses when the opponent
// moves first or a later decision replaces it.
TEST_F(Trainers, DecisionsAreCommittedWhenActedOn)
{
    auto learner = strategy<QTable>();
    auto made = trainer(learner);
    auto& smc = dynamic_cast<SMCTrainer&>(*made);
    made->beginRun(*state, 0, 1);
    decideOnly(*learner, nullptr, 0.5);
    const Edge* opponent[] = {toD, nullptr};
    made->addTransition(opponent, *state);
    ASSERT_EQ(smc.getSteps().size(), 1u);
    EXPECT_EQ(smc.getSteps()[0].costSoFar, 0.5);

    decideOnly(*learner, toC, 1.0);  // replaced before it is acted on
    decideOnly(*learner, toB, 2.0);
    made->addDelay(*state, 0.25);  // time does not act on a move
    const Edge* move[] = {toB, nullptr};
    made->addTransition(move, *state);
    ASSERT_EQ(smc.getSteps().size(), 2u);
    EXPECT_EQ(smc.getSteps()[1].chosen, toB);
    EXPECT_EQ(smc.getSteps()[1].costSoFar, 2.0);

    // A new run forgets what the last one left pending.
    decideOnly(*learner, toC, 1.0);
    made->beginRun(*state, 0, 1);
    const Edge* toCMove[] = {toC, nullptr};
    made->addTransition(toCMove, *state);
    EXPECT_TRUE(smc.getSteps().empty());
}

// A wait decided again (another process moved) with the features of the wait under way
// continues it: one step, valued from where it began. Other features make a new step.
TEST_F(Trainers, AWaitDecidedAgainWithTheSameFeaturesContinues)
{
    options.learningMethod = 3;  // no point features: the clock y is no part of the key
    auto learner = strategy<NaiveCloud>();
    auto made = trainer(learner);
    auto& plain = dynamic_cast<FilterTrainer<HeapFilter>&>(*made);
    state->intValues.at(0) = 3;
    made->beginRun(*state, 0, 1);
    const Edge* opponent[] = {toD, nullptr};
    for (const double clock : {1.0, 2.0, 3.0}) {
        decideOnly(*learner, nullptr, clock);
        made->addDelay(*state, 1.0);
        made->addTransition(opponent, *state);
    }
    ASSERT_EQ(plain.getSteps().size(), 1u);
    EXPECT_EQ(plain.getSteps()[0].costSoFar, 1.0);
    state->intValues.at(0) = 4;
    decideOnly(*learner, nullptr, 4.0);
    made->addDelay(*state, 1.0);
    ASSERT_EQ(plain.getSteps().size(), 2u);
    EXPECT_EQ(plain.getSteps()[1].stateValues[0], 4.0);
    made->runFailed();
}

// A move with the features of the wait under way, where waiting could not go on (an
// invariant's bound: waiting no candidate, or the move the only candidate left), ends a wait
// that held to there: the clouds, which weigh an action by how often good runs chose it, are
// told of the wait again where the move is made, so that the move does not outweigh the wait
// it ended. A move chosen where waiting could go on, and every move for the learners of
// values, is a step alone.
TEST_F(Trainers, AMoveThatEndsAWaitWhereItCouldNotGoOnLeavesTheWaitItsWeight)
{
    struct Case
    {
        int method;
        bool decided;  // a choice among candidates (else the move was the only one)
        bool mayWait;  // waiting was one of them
        std::vector<const Edge*> chosen;
    };
    const Case cases[] = {
        {3, true, false, {nullptr, nullptr, toB}}, {3, false, false, {nullptr, nullptr, toB}},
        {3, true, true, {nullptr, toB}},           {1, true, false, {nullptr, nullptr, toB}},
        {4, true, false, {nullptr, toB}},          {4, false, false, {nullptr, toB}},
    };
    for (const Case& c : cases) {
        options.learningMethod = c.method;
        const std::shared_ptr<AbstractLearningStrategy> learner = learnerOf(c.method);
        auto made = trainer(learner);
        state->intValues.at(0) = 3;
        made->beginRun(*state, 0, 1);
        decideOnly(*learner, nullptr, 1.0);
        made->addDelay(*state, 3.0);
        // The point feature y moves with the clocks: the methods that read it see the wait's
        // point at the move only with y as it was.
        if (c.method != 3)
            setClocks(1.0);
        else
            setClocks(4.0);
        if (c.decided)
            decideOnly(*learner, toB, c.method != 3 ? 1.0 : 4.0, c.mayWait);
        const Edge* move[] = {toB, nullptr};
        made->addTransition(move, *state);
        const std::vector<TrainingStep> steps = stepsOf(*made);
        std::vector<const Edge*> chosen;
        for (const TrainingStep& step : steps)
            chosen.push_back(step.chosen);
        EXPECT_EQ(chosen, c.chosen) << "method " << c.method << ", decided " << c.decided << ", may wait "
                                    << c.mayWait;
        if (chosen.size() == 3) {
            EXPECT_EQ(steps[1].costSoFar, steps[2].costSoFar) << "the wait held to the move";
        }
        made->runFailed();
    }
}

// The trainer watches only the strategy that drives the runs, and nobody watches a copy.
TEST_F(Trainers, TheTrainerWatchesTheActingStrategyOnly)
{
    auto learner = strategy<QTable>();
    auto other = strategy<QTable>();
    auto made = trainer(learner);
    EXPECT_EQ(learner->decisionWatcher(), made.get());
    made->setActing(other);
    EXPECT_EQ(learner->decisionWatcher(), nullptr);
    EXPECT_EQ(other->decisionWatcher(), made.get());
    EXPECT_EQ(other->copy()->decisionWatcher(), nullptr);
    made->setActing(nullptr);
    EXPECT_EQ(other->decisionWatcher(), nullptr);
    made->setActing(learner);
    made.reset();
    EXPECT_EQ(learner->decisionWatcher(), nullptr);
}

TEST_F(Trainers, GoalRunsTeachTheLearnerAndSetTheDecisionLimit)
{
    options.randomSearchLimit = 0.5;
    options.deterministicSearchLimit = 0.5;
    auto learner = strategy<QTable>();
    auto made = trainer(learner);
    decide(*made, *learner, toB, toB, 1.0);
    made->goalReached(*state, 2200, 1101, 4.0);
    EXPECT_EQ(learner->getDecisionLimit(), noRandom);
    EXPECT_EQ(learner->getLearners().size(), 2u);  // the key i = 3 was learned
    decide(*made, *learner, toB, toB, 1.0);
    made->goalReached(*state, 2200, 1100, 4.0);
    EXPECT_EQ(learner->getDecisionLimit(), 0u);

    // A run without recorded decisions changes nothing.
    learner->setDecisionLimit(17);
    made->goalReached(*state, 2200, 1101, 4.0);
    EXPECT_EQ(learner->getDecisionLimit(), 17u);

    // A run driven by another strategy never lets the learner draw at random.
    auto imitated = strategy<QTable>();
    auto imitating = trainer(learner, true, imitated);
    decide(*imitating, *imitated, toB, toB, 1.0);
    imitating->goalReached(*state, 2200, 0, 4.0);
    EXPECT_EQ(learner->getDecisionLimit(), noRandom);
}

// The SMC trainer tells the learner how each run ended for every decision in it. A goal run
// takes B at y = 0.5 (cost 1) and C at y = 1.5 (cost 4); the runs that took B at y = 1.5
// missed. B's value spreads over y, but greedy choices at y = 1.5 pass over it; where B
// reached the goal they keep it.
TEST_F(Trainers, RunsThatMissTellWhereAnActionOnlyFailed)
{
    auto learner = strategy<QTree>();
    learner->setAvoidsKnownFailures(true);
    auto made = trainer(learner);
    made->beginRun(*state, 0, 1);
    decide(*made, *learner, toB, toB, 0.0);
    made->goalReached(*state, 2200, 0, 1.0);
    made->beginRun(*state, 0, 1);
    decide(*made, *learner, toC, toC, 1.0);
    made->goalReached(*state, 2200, 0, 5.0);
    for (int run = 0; run < 2; ++run) {
        made->beginRun(*state, 0, 1);
        decide(*made, *learner, toB, toB, 1.0);
        made->runFailed();
    }
    made->setActing(nullptr);  // the greedy choices below are no decisions of a run
    learner->setSamplingMode(true);
    const auto greedyAt = [&](double clock) {
        setClocks(clock);
        std::vector<Candidate> list{Candidate{0.0, toB, 1.0, 0, 0.0, 0}, Candidate{0.0, toC, 1.0, 0, 0.0, 0}};
        return learner->evaluateActions(list, *state, 1.0).edge;
    };
    EXPECT_EQ(greedyAt(1.0), toC);
    EXPECT_EQ(greedyAt(0.0), toB);
    EXPECT_EQ(greedyAt(2.0), toB);  // no run decided there
}

// The filter trainers offer each step of a good run with what the objective grew after it,
// or with the final value under the global heap filter ("filter" 2), splitting or not.
TEST_F(Trainers, FilterTrainersHandOnCostsByFilter)
{
    struct Case
    {
        int method;
        std::uint64_t filter;
        double cost;
    };
    for (const Case c : {Case{3, 0, 7.0 - 2.0}, Case{3, 2, 7.0}, Case{1, 0, 7.0 - 2.0}, Case{1, 2, 7.0}}) {
        options.learningMethod = c.method;
        options.filterMethod = c.filter;
        std::shared_ptr<AbstractLearningStrategy> learner;
        if (c.method == 1)
            learner = strategy<SplitCloud>();
        else
            learner = strategy<NaiveCloud>();
        auto made = trainer(learner);
        decide(*made, *learner, toB, toB, 2.0);
        made->goalReached(*state, 100, 0, 7.0);
        std::vector<RunDecision> offered;
        if (c.method == 1) {
            auto& split = dynamic_cast<FilterTrainer<SplitFilter<HeapFilter>>&>(*made);
            ASSERT_EQ(split.getFilters().size(), 1u);
            offered = split.getFilters().begin()->second.runs();
            EXPECT_EQ(offered.at(0).point.count, 1u);
        } else {
            auto& plain = dynamic_cast<FilterTrainer<HeapFilter>&>(*made);
            ASSERT_EQ(plain.getFilters().size(), 1u);
            offered = plain.getFilters().begin()->second.runs();
            EXPECT_TRUE(offered.at(0).point.isTerminal());  // the naive cloud records no points
        }
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].cost, c.cost) << "method " << c.method << " filter " << c.filter;
        EXPECT_EQ(offered[0].action, actionKey(toB));
    }
}

TEST_F(Trainers, FilterTrainerIgnoresATransitionWithAnUncontrollableEdge)
{
    options.learningMethod = 3;
    auto learner = strategy<NaiveCloud>();
    auto made = trainer(learner);
    auto& plain = dynamic_cast<FilterTrainer<HeapFilter>&>(*made);
    decideOnly(*learner, toB, 1.0);
    const Edge* mixed[] = {toB, toD, nullptr};
    plain.addTransition(mixed, *state);
    EXPECT_TRUE(plain.getSteps().empty());
    decideOnly(*learner, toB, 1.0);
    const Edge* plainMove[] = {toB, nullptr};
    plain.addTransition(plainMove, *state);
    EXPECT_EQ(plain.getSteps().size(), 1u);
    plain.runFailed();
    EXPECT_TRUE(plain.getSteps().empty());
}

TEST_F(Trainers, PlainFilterTrainingTeachesTheCloudAndEmptiesTheFilters)
{
    options.learningMethod = 3;
    auto learner = strategy<NaiveCloud>();
    auto made = trainer(learner);
    for (int run = 0; run < 4; ++run) {
        decide(*made, *learner, toC, toC, 1.0);
        made->goalReached(*state, 100, 0, 3.0);
    }
    made->train();
    EXPECT_TRUE(dynamic_cast<FilterTrainer<HeapFilter>&>(*made).getFilters().empty());
    const NaiveCloud& cloud = learner->elementAt<NaiveCloud>(learning_test::values({3.0}));
    ASSERT_EQ(cloud.getWeights().size(), 1u);
    EXPECT_EQ(cloud.getWeights()[0].first, actionKey(toC));
}

TEST_F(Trainers, ANewLearnerDropsTheSplitFilterTrees)
{
    options.learningMethod = 1;
    auto learner = strategy<SplitCloud>();
    auto made = trainer(learner);
    auto& split = dynamic_cast<FilterTrainer<SplitFilter<HeapFilter>>&>(*made);
    decide(*made, *learner, toB, toB, 1.0);
    made->goalReached(*state, 100, 0, 3.0);
    ASSERT_EQ(split.getFilters().size(), 1u);
    made->setLearner(std::shared_ptr<AbstractLearningStrategy>(learner->copy()));
    EXPECT_TRUE(split.getFilters().empty());
}

TEST(TrainerFactory, ChoosesByMethodAndFilter)
{
    LearningOptions options;
    struct Case
    {
        int method;
        std::uint64_t filter;
        const std::type_info& type;
    };
    for (const Case& c : {Case{0, 0, typeid(FilterTrainer<HeapFilter>)}, Case{2, 1, typeid(FilterTrainer<SweepFilter>)},
                          Case{3, 2, typeid(FilterTrainer<HeapFilter>)},
                          Case{1, 0, typeid(FilterTrainer<SplitFilter<HeapFilter>>)},
                          Case{1, 1, typeid(FilterTrainer<SplitFilter<SweepFilter>>)}, Case{4, 1, typeid(SMCTrainer)},
                          Case{-1, 0, typeid(SMCTrainer)}, Case{5, 0, typeid(SMCTrainer)}}) {
        options.learningMethod = c.method;
        options.filterMethod = c.filter;
        const auto made = makeTrainer(options, true);
        EXPECT_EQ(typeid(*made), c.type) << "method " << c.method;
    }
}

}  // namespace
