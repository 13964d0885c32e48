// The learning loop: its statistics text, what it hands over, failures, and learning the
// cheaper of two routes by each learner.

#include "learning/learning_test_support.h"
#include "learning/loop/molv_smc.h"

#include "base/exceptions.h"
#include "model/expressions/variable.h"
#include "pipeline/properties.h"
#include "pipeline/stub_strategy.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/checkers/run_loop.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

using learning_test::Model;

// Committed start, one controllable edge to the goal.
const char* const trivial = "process P() { state I, G; commit I; init I; trans I -> G { }; } system P;";

// From the urgent start the controller picks a route; the opponent finishes it at time 5 on
// the fast route and at time 8 on the slow one.
const char* const twoRoutes = "clock x; "
                              "process P() { state S, F { x <= 5 }, L { x <= 8 }, G; urgent S; init S; "
                              "trans S -> F { }, S -> L { }, F -u-> G { guard x >= 5; }, "
                              "L -u-> G { guard x >= 8; }; } system P;";

// The time-locked location T is entered at once.
const char* const timeLock = "clock x; process P() { state S, T { x <= 1 }, G; commit S; init S; "
                             "trans S -> T { }, T -u-> G { guard x >= 2; }; } system P;";

// One learning query over a small model. The constructor builds the job, a test then adjusts
// `options`, and `run` drives a stage whose results land in the members, where they can be checked
// after the stage is gone.
struct Learning
{
    explicit Learning(const char* text, int type = 36, std::int32_t timeBound = 100) : model(text)
    {
        // Type 36 asks for the cheapest way to the goal and 37 for the costliest, as the
        // minimising and maximising tests below show.
        job = verifier_test::makeJob(static_cast<PropertyType>(type));
        job->boundKind = 1;
        job->boundValue = timeBound;
        const Location& goalLocation = *model.location("P", "G");
        // No entry for an objective is added, so the cost that the stage learns from is the global
        // time.
        job->addExpression({}, model::testing::constant(0));
        job->addExpression({}, checker_test::inLocation(0, goalLocation));
    }

    // Runs the stage as the game checker does; the verdict the sink kept.
    bool run(StrategyInterface* imitate = nullptr)
    {
        // The stage lives only as long as this call. It gets the address of `slot`, which is how a
        // learned strategy reaches the test.
        std::unique_ptr<MolvSMC> stage(newMolvSMC(options, simulation, &slot, nullptr));
        checker_test::ResultSink sink;
        stage->connect(&sink);
        namespace key = pipeline::key;
        // Properties are handed over as addresses of members and must all be set before `init`.
        // `message` is filled through the FEEDBACK pointer.
        stage->setProperty(key::SYSTEM, &model.system());
        stage->setProperty(key::SILENT, &silent);
        stage->setProperty(key::JOB, job.get());
        stage->setProperty(key::FEEDBACK, &message);
        stage->setProperty(key::STRATEGY, imitate);
        stage->init();
        // `put` receives a bare pointer, so the state is held in a local that lasts beyond `done`.
        const auto initial = model.initial();
        stage->put(initial.get());
        stage->done();
        // Copied out while the stage still exists, since it is destroyed on return.
        runs = stage->getRunsSimulated();
        // Exactly one verdict must have arrived. A missing or a second one makes the result false,
        // even if the last verdict was positive.
        return sink.count == 1 && sink.last;
    }

    // Declared first and so destroyed last: the job's goal is built from one of its locations, and
    // action keys are addresses of its edges.
    Model model;
    std::shared_ptr<verifier_test::TestJob> job;
    LearningOptions options;
    SimulationParameters simulation;
    // Stays null when learning ends without a strategy, which the failure tests check.
    std::shared_ptr<StrategyInterface> slot;
    std::string message;
    bool silent = true;
    std::uint64_t runs = 0;
};

TEST(LearningStatistics, TextOfTheBestStrategy)
{
    // The text closes with an empty line, so a reason from `noStrategyText` can be appended to it
    // directly.
    EXPECT_EQ(learningStatisticsText(5, 0, 1, 1), "(5 runs)\nLearning statistics for best strategy: \n"
                                                   "\tNumber of resets: 0\n\tNumber of iterations in last reset: 1\n"
                                                   "\tNumber of iterations in total: 1\n\n");
}

TEST(EvaluationResults, MoreGoalRunsThenLowerScoreWinAndNaNNever)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE((EvaluationResult{1, 0.0}.betterThan(EvaluationResult{0, 0.0})));
    // The order is strict: a result is not better than an equal one.
    EXPECT_FALSE((EvaluationResult{0, 0.0}.betterThan(EvaluationResult{0, 0.0})));
    EXPECT_TRUE((EvaluationResult{3, 4.0}.betterThan(EvaluationResult{3, 5.0})));
    EXPECT_FALSE((EvaluationResult{3, 5.0}.betterThan(EvaluationResult{3, 5.0})));
    // The number of goal runs decides before the score does: 4 runs at 9.0 beat 3 runs at 5.0,
    // although 9.0 is the worse cost.
    EXPECT_TRUE((EvaluationResult{4, 9.0}.betterThan(EvaluationResult{3, 5.0})));
    // A NaN score loses even with more goal runs, here 4 against 3.
    EXPECT_FALSE((EvaluationResult{4, nan}.betterThan(EvaluationResult{3, 5.0})));
}

TEST(MolvSMC, TrivialGameIsLearnedInOneIteration)
{
    Learning learning(trivial);
    // Every run of this model reaches the goal, so training ends at the 2 good runs, before the 4
    // allowed. With 3 evaluation runs that makes the 5 runs of the message.
    learning.options.totalRuns = 4;
    learning.options.goodRuns = 2;
    learning.options.evalRuns = 3;
    learning.options.maxIterations = 1;
    EXPECT_TRUE(learning.run());
    EXPECT_EQ(learning.message, "(5 runs)\nLearning statistics for best strategy: \n\tNumber of resets: 0\n"
                                "\tNumber of iterations in last reset: 1\n\tNumber of iterations in total: 1\n\n");
    // The cast gives null both for an empty slot and for a strategy of another kind, so one check
    // covers the two.
    EXPECT_NE(std::dynamic_pointer_cast<AbstractLearningStrategy>(learning.slot), nullptr);
}

TEST(MolvSMC, NoIterationLearnsNothing)
{
    Learning learning(trivial);
    // With no iteration allowed nothing is simulated, yet the statistics are still written, all
    // zero, with the reason after them.
    learning.options.maxIterations = 0;
    EXPECT_FALSE(learning.run());
    EXPECT_EQ(learning.runs, 0u);
    EXPECT_EQ(learning.message, "(0 runs)\nLearning statistics for best strategy: \n\tNumber of resets: 0\n"
                                "\tNumber of iterations in last reset: 0\n\tNumber of iterations in total: 0\n\n"
                                "No strategy learned: no learning iteration ran.\n");
    EXPECT_EQ(learning.slot, nullptr);
}

// Learning that ends without a strategy says why after its statistics.
TEST(MolvSMC, NoStrategySaysWhy)
{
    // The arguments are iterations, training runs, training runs that reached the goal, and
    // evaluation runs. The earliest stage that came to nothing gives the reason: no iteration,
    // then no goal run in training, then no goal run in evaluation.
    EXPECT_EQ(noStrategyText(0, 0, 0, 0), "No strategy learned: no learning iteration ran.\n");
    EXPECT_EQ(noStrategyText(3, 120, 0, 0), "No strategy learned: none of the 120 training runs reached the goal.\n");
    EXPECT_EQ(noStrategyText(3, 120, 90, 60), "No strategy learned: the strategies trained on the 90 training runs "
                                               "that reached the goal reached it in none of their 60 evaluation runs.\n");

    // Neither route ends by time 3.
    Learning learning(twoRoutes, 36, 3);
    learning.options.totalRuns = 4;
    learning.options.maxIterations = 3;
    EXPECT_FALSE(learning.run());
    // Without a good training run there is nothing to evaluate, so the count of all simulated runs
    // is also the count of training runs in the text.
    const std::string why = "No strategy learned: none of the " + std::to_string(learning.runs) +
                            " training runs reached the goal.\n";
    // Guards the subtraction below: with a shorter message it would wrap around and `substr` would
    // throw instead of the check failing.
    ASSERT_GE(learning.message.size(), why.size());
    EXPECT_EQ(learning.message.substr(learning.message.size() - why.size()), why) << learning.message;
    EXPECT_EQ(learning.slot, nullptr);
}

TEST(MolvSMC, AModelFailureEndsLearningWithItsMessage)
{
    // In T time may not pass 1, while the only edge out needs x to be at least 2, so a run can
    // neither wait nor move on.
    Learning learning(timeLock);
    learning.options.totalRuns = 4;
    EXPECT_FALSE(learning.run());
    // The first run that fails stops learning, although 4 were allowed. The failure comes back as
    // a false verdict and a message, not as an exception.
    EXPECT_EQ(learning.runs, 1u);
    EXPECT_NE(learning.message.find("lock"), std::string::npos) << learning.message;
    EXPECT_EQ(learning.slot, nullptr);
}

TEST(MolvSMC, OnlyLearnedStrategiesCanBeImitated)
{
    Learning learning(trivial);
    pipeline::testing::StubStrategy other;
    try {
        // Unlike a failure in the model, an unsupported strategy type leaves `run` as an
        // exception.
        learning.run(&other);
        // Reached only if `run` returned normally, which would mean that the stub had been
        // accepted.
        FAIL() << "no error";
    } catch (const Bug& error) {
        EXPECT_STREQ(error.what(), "Imitation strategy type not supported");
    }
}

TEST(MolvSMC, FeaturesComeFromTheModelWithoutQueryLists)
{
    Learning learning(twoRoutes);
    std::unique_ptr<MolvSMC> stage(newMolvSMC(learning.options, learning.simulation, &learning.slot, nullptr));
    // The system and the job are enough for the names and the objective: neither `init` nor `put`
    // is called here.
    stage->setProperty(pipeline::key::SYSTEM, &learning.model.system());
    stage->setProperty(pipeline::key::JOB, learning.job.get());
    EXPECT_EQ(stage->getStateVarNames(), (NameList{"P.location"}));
    // The global time clock is no feature: no decision should depend on how late it is.
    EXPECT_EQ(stage->getPointVarNames(), (NameList{"x"}));
    // No objective entry: the global time.
    auto* clock = dynamic_cast<ClockVariable*>(stage->getObjective().get());
    // Must be an ASSERT, as the next check dereferences the pointer.
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->getClockIndex(), learning.model.system().timeClockIndex);
}

// The share of runs under the strategy that take the fast route, and their mean cost.
std::pair<double, double> followStrategy(Learning& learning, const std::shared_ptr<StrategyInterface>& strategy)
{
    System& system = learning.model.system();
    TraceGenerator generator(system, learning.simulation);
    // With a null strategy the generator chooses the route by itself, which gives the random
    // baseline.
    generator.strategy = strategy;
    RunObserver observer;
    const Location& goal = *learning.model.location("P", "G");
    // A step bound of 0 leaves the time bound of 100 in force, well past the 8 that the slow route
    // takes, so runs end at the goal and not at the bound.
    observer.setGoal(system, nullptr, checker_test::inLocation(0, goal), 100.0, 0);
    const auto initial = learning.model.initial();
    constexpr int runs = 200;
    int fast = 0;
    double total = 0.0;
    for (int i = 0; i < runs; ++i) {
        simulateRun(generator, *initial, observer, learning.simulation.discretization);
        // The generator still holds the state in which the run ended, so its global clock is the
        // cost of the run: 5 by the fast route, 8 by the slow one.
        const double time = generator.runState->getClockValue(system.timeClockIndex);
        total += time;
        // 6.0 lies between the two possible end times and so tells the routes apart.
        fast += time < 6.0 ? 1 : 0;
    }
    return {static_cast<double>(fast) / runs, total / runs};
}

TEST(MolvSMC, MinimisingLearnsTheCheaperRouteWithEveryLearner)
{
    // Fixes the random choices, so that the statistical bounds below give the same outcome each
    // time.
    RandomGenerator::setSeedCounter(47);
    Learning unguided(twoRoutes);
    const double randomCost = followStrategy(unguided, nullptr).second;
    // An even choice of routes costs (5 + 8) / 2 = 6.5 on average. The tolerance admits fast
    // shares from one third to two thirds.
    EXPECT_NEAR(randomCost, 6.5, 0.5);
    setenv("VASKEL_EXTERNAL_LEARNER_LIBRARY", VASKEL_TEST_LEARNER, 1);  // method -1 (tests/plugins/)
    for (const int method : {-1, 0, 1, 2, 3, 4, 5}) {
        Learning learning(twoRoutes);
        learning.options.learningMethod = method;
        learning.options.totalRuns = 40;
        learning.options.goodRuns = 20;
        learning.options.evalRuns = 20;
        learning.options.maxIterations = 5;
        // Must stop the test here: with an empty slot `followStrategy` would measure random play.
        ASSERT_TRUE(learning.run()) << "method " << method << ": " << learning.message;
        const auto [fastShare, meanCost] = followStrategy(learning, learning.slot);
        EXPECT_GE(fastShare, 0.9) << "method " << method;
        // A fast share of 0.9 already gives 0.9 * 5 + 0.1 * 8 = 5.3, which is inside the
        // tolerance.
        EXPECT_NEAR(meanCost, 5.0, 0.5) << "method " << method;
        EXPECT_LT(meanCost, randomCost) << "method " << method;
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("VASKEL_EXTERNAL_LEARNER_LIBRARY");
}

TEST(MolvSMC, MaximisingLearnsTheCostlierRoute)
{
    RandomGenerator::setSeedCounter(7);
    // The model is the one of the minimising test; only the type differs, which turns the
    // preferred route from 5 to 8.
    Learning learning(twoRoutes, 37);
    learning.options.totalRuns = 40;
    learning.options.goodRuns = 20;
    learning.options.evalRuns = 20;
    learning.options.maxIterations = 5;
    ASSERT_TRUE(learning.run());
    EXPECT_LE(followStrategy(learning, learning.slot).first, 0.1);
}

// Action keys are edge addresses, which differ between models, so the comparison is of what
// was learned and how it acts rather than of the printed order of its entries.
TEST(MolvSMC, ReproducibleUnderASeed)
{
    auto learnOnce = [] {
        // Reset before anything else, so that both calls draw the same random numbers in learning
        // and in the runs that follow.
        RandomGenerator::setSeedCounter(2024);
        Learning learning(twoRoutes);
        learning.options.learningMethod = 3;
        learning.options.totalRuns = 30;
        learning.options.goodRuns = 10;
        learning.options.evalRuns = 10;
        learning.options.maxIterations = 3;
        // The verdict is not checked: the message goes into the compared text, so a difference in
        // outcome would show there.
        learning.run();
        const auto [share, cost] = followStrategy(learning, learning.slot);
        std::ostringstream text;
        text << learning.message << share << ' ' << cost;
        return text.str();
    };
    EXPECT_EQ(learnOnce(), learnOnce());
}

}  // namespace
