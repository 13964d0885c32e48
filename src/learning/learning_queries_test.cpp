// Learning queries answered by the game checker: the learned strategy becomes the current and
// the named strategy, the statistics text the message; saveStrategy and loadStrategy carry a
// learned strategy through a file unchanged.

#include "learning/learning_registration.h"
#include "learning/simpletree/simple_tree_strategy.h"

#include "base/exceptions.h"
#include "games/checker/checker_test_support.h"
#include "games/checker/control_extensions.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Committed start, one controllable edge to the goal.
const char* const trivial = "process P() { state I, goal; commit I; init I; trans I -> goal { }; } system P;";

// From S the controller picks a route at any time before 10; the opponent ends the fast route
// 5 time units later, the slow one 8 later (cost = the time of arrival).
const char* const routes = "clock x; clock y; double cost = 0.0; "
                           "process P() { state S { x <= 10 }, F { y <= 5 }, L { y <= 8 }, G; init S; "
                           "trans S -> F { assign y = 0; }, S -> L { assign y = 0; }, "
                           "F -u-> G { guard y >= 5; assign cost = x; }, L -u-> G { guard y >= 8; assign cost = x; }; } "
                           "system P;";

// The registration for the tests of this file, taken back after them.
struct Registered : ::testing::Test
{
    Registered() : saved(molv::controlExtensions()) { registerStrategyLearning(); }
    ~Registered() override { molv::controlExtensions() = saved; }

    molv::ControlExtensions saved;
};

struct LearningQueries : Registered
{
};

TEST_F(LearningQueries, TrivialGameMessage)
{
    VerificationOptions options;
    options.learning.totalRuns = 4;
    options.learning.goodRuns = 2;
    options.learning.evalRuns = 3;
    options.learning.maxIterations = 1;
    games_test::CheckedGame game(trivial, options);
    const auto job = game.run("strategy Win = minE [<=10] : <> P.goal");
    EXPECT_EQ(job->status, JOB_SATISFIED) << game.error;
    EXPECT_EQ(game.message, "(5 runs)\nLearning statistics for best strategy: \n\tNumber of resets: 0\n"
                            "\tNumber of iterations in last reset: 1\n\tNumber of iterations in total: 1\n\n");
    EXPECT_NE(game.checker->getStrategies().count("Win"), 0u);
}

// The learner's errors end the query as a query error; the request is answered.
TEST_F(LearningQueries, ExternalLearnerWithoutLibrary)
{
    unsetenv("VASKEL_EXTERNAL_LEARNER_LIBRARY");
    VerificationOptions options;
    options.learning.learningMethod = -1;
    games_test::CheckedGame game(trivial, options);
    game.run("minE [<=10] : <> P.goal");
    EXPECT_EQ(game.error, "No external library for learning provided");
    EXPECT_EQ(game.checker->getStrategy(), nullptr);
}

// A strategy learned with point features, saved and loaded back, chooses as it did in 1,000
// states spread over the clock.
TEST_F(LearningQueries, SavedAndLoadedStrategyChoosesAlike)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vaskel_learned_routes.json";
    for (const int method : {1, 3, 4}) {
        VerificationOptions options;
        options.learning.learningMethod = method;
        options.learning.maxIterations = 5;
        games_test::CheckedGame game(routes, options);
        ASSERT_EQ(game.run("strategy Learned = minE(cost) [<=100] {P.location} -> {x} : <> P.G")->status,
                  JOB_SATISFIED)
            << game.error;
        const std::shared_ptr<StrategyInterface> learned = game.checker->getStrategies().at("Learned");
        ASSERT_EQ(game.run("saveStrategy(\"" + file.string() + "\", Learned)")->status, JOB_SATISFIED)
            << game.error;
        ASSERT_EQ(game.run("loadStrategy {P.location} -> {x} (\"" + file.string() + "\")")->status, JOB_SATISFIED)
            << game.error;
        const std::shared_ptr<StrategyInterface> loaded = game.checker->getStrategy();
        ASSERT_NE(std::dynamic_pointer_cast<SimpleTreeStrategy>(loaded), nullptr);

        System& system = *game.checker->getSystem();
        const auto state = system.makeInitialConcreteState();
        const auto x = static_cast<std::uint32_t>(
            dynamic_cast<ClockVariable&>(*system.findVariable("x")).getClockIndex());
        std::mt19937 draw(7);
        std::uniform_real_distribution<double> clock(0.0, 10.0);
        int differ = 0;
        for (int i = 0; i < 1000; ++i) {
            state->setClockDouble(x, nullptr, clock(draw));
            differ += learned->chooseAction(*state).edge != loaded->chooseAction(*state).edge ? 1 : 0;
        }
        EXPECT_EQ(differ, 0) << "method " << method;
    }
    std::filesystem::remove(file);
}

// Two goals reached by equal moves once x >= 1, which the reinforcement learners value alike
// (1). The learned strategy and the same strategy saved and loaded back choose alike: a tie
// goes by the order of the edges, whatever sample counts the learner kept.
TEST_F(LearningQueries, ASavedStrategyBreaksTiesAsTheLearnedOne)
{
    const char* const tie = "clock x; process P() { state L0 { x <= 2 }, G1, G2; init L0; "
                            "trans L0 -> G1 { guard x >= 1; }, L0 -> G2 { guard x >= 1; }; } system P;";
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vaskel_tied_goals.json";
    for (const int method : {1, 3, 4, 5}) {
        VerificationOptions options;
        options.learning.learningMethod = method;
        options.learning.maxIterations = 3;
        games_test::CheckedGame game(tie, options);
        ASSERT_EQ(game.run("strategy Learned = maxPr [<=5] {P.location} -> {} : <> P.G1 || P.G2")->status,
                  JOB_SATISFIED)
            << game.error;
        const std::shared_ptr<StrategyInterface> learned = game.checker->getStrategies().at("Learned");
        ASSERT_EQ(game.run("saveStrategy(\"" + file.string() + "\", Learned)")->status, JOB_SATISFIED) << game.error;
        ASSERT_EQ(game.run("loadStrategy {P.location} -> {} (\"" + file.string() + "\")")->status, JOB_SATISFIED)
            << game.error;
        const std::shared_ptr<StrategyInterface> loaded = game.checker->getStrategy();

        System& system = *game.checker->getSystem();
        const auto state = system.makeInitialConcreteState();
        const auto x = static_cast<std::uint32_t>(
            dynamic_cast<ClockVariable&>(*system.findVariable("x")).getClockIndex());
        const Edge* first = system.findProcess("P")->edges.front().get();
        for (int i = 0; i <= 100; ++i) {
            state->setClockDouble(x, nullptr, 1.0 + i / 100.0);
            const Edge* chosen = learned->chooseAction(*state).edge;
            EXPECT_EQ(loaded->chooseAction(*state).edge, chosen) << "method " << method;
            // The reinforcement learners value both 1: a tie. (The clouds weigh each goal by
            // how often the good runs took it.)
            if (method >= 4) {
                EXPECT_EQ(chosen, first) << "method " << method;
            }
        }
    }
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// A job that a client follows, and that the client interrupts at its first report.
class InterruptedJob : public verifier_test::TestJob
{
public:
    InterruptedJob(Property&& property, ModelChecker& checker) : TestJob(std::move(property)), checker(checker) {}

    bool reportsProgress() const noexcept override { return true; }
    void tick() override
    {
        TestJob::tick();
        checker.stop("Interrupted");
    }

private:
    ModelChecker& checker;
};

// A strategy file is read a piece at a time, the job ticked before each piece: an interrupt
// stops the reading there, however long the file, and keeps the strategy there was.
TEST_F(LearningQueries, ALoadHearsAnInterruptWhileItReads)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vaskel_long_strategy.json";
    std::ofstream(file) << std::string(1 << 20, ' ') << "{}";
    games_test::CheckedGame game(routes);
    const std::string query = "loadStrategy {P.location} -> {x} (\"" + file.string() + "\")";

    // Read to its end: blanks, then an object that is no strategy.
    const auto followed = game.run(query);
    EXPECT_EQ(followed->status, JOB_ERROR);
    EXPECT_EQ(game.error, "Invalid strategy file: no \"actions\" object");
    EXPECT_EQ(followed->ticks, 0) << "a job nobody follows is not ticked";

    auto interrupted = std::make_shared<InterruptedJob>(Property(game.parse(query)), *game.checker);
    try {
        game.checker->check(interrupted);
        ADD_FAILURE() << "not interrupted";
    } catch (const RuntimeException& stopped) {
        EXPECT_STREQ(stopped.what(), "Interrupted");
    }
    EXPECT_EQ(interrupted->ticks, 1);
    EXPECT_EQ(game.checker->getStrategy(), nullptr);
    std::filesystem::remove(file);
}

}  // namespace
