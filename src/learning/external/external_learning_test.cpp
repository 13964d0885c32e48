// The external learner plug-in: loading, the entry points the host needs, action numbers,
// learning through the plug-in, copies, and the printed text. The plug-ins are built from
// tests/plugins/.

#include "learning/external/external_learning.h"
#include "learning/learning_test_support.h"
#include "learning/strategy_factory.h"

#include "base/exceptions.h"
#include "verifier/learning_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>

namespace {

using learning_test::Model;
using learning_test::values;

// The edges to A and B are declared in this order, which gives them the numbers 0 and 1 and leaves
// 2 for WAIT. The variable k serves as the only state feature.
const char* const choice = "clock x; int k = 0; "
                           "process P() { state S { x <= 10 }, A, B; init S; trans S -> A { }, S -> B { }; } "
                           "system P;";

// Sets the plug-in variable for one test and takes it away after.
class PluginVariable
{
public:
    explicit PluginVariable(const char* path)
    {
        // Null removes the variable, so that a value inherited from the environment cannot decide
        // the test.
        if (path == nullptr)
            unsetenv("VASKEL_EXTERNAL_LEARNER_LIBRARY");
        else
            setenv("VASKEL_EXTERNAL_LEARNER_LIBRARY", path, 1);
    }
    ~PluginVariable() { unsetenv("VASKEL_EXTERNAL_LEARNER_LIBRARY"); }
};

std::string constructionError(Model& model)
{
    try {
        ExternalLearning strategy(&model.system(), nullptr, true);
    } catch (const Bug& error) {
        // Caught by reference, so the override of what() in the thrown class answers with the
        // uncut text.
        return error.what();
    }
    return "no error";
}

TEST(ExternalLearningPlugin, LoadingErrors)
{
    Model model(choice);
    {
        PluginVariable unset(nullptr);
        EXPECT_EQ(constructionError(model), "No external library for learning provided");
    }
    {
        PluginVariable missing("/nonexistent/plugin.so");
        EXPECT_EQ(constructionError(model), "Could not load library for external learning '/nonexistent/plugin.so'");
    }
    {
        // A path of some length: the message is not cut.
        const std::string path = VASKEL_PARTIAL_LEARNER;
        PluginVariable partial(path.c_str());
        // The two lines come in the order of the constructor's checks, flush before predict, and
        // each ends in a newline.
        EXPECT_EQ(constructionError(model), "Could not find 'vaskel_external_learner_flush' in '" + path +
                                                "'\nCould not find 'vaskel_external_learner_predict' in '" + path +
                                                "'\n");
    }
}

struct Plugin : ::testing::Test
{
    // Must stay ahead of made: members are initialised in declaration order, and the strategy's
    // constructor reads the environment variable.
    PluginVariable variable{VASKEL_TEST_LEARNER};
    Model model{choice};
    const Edge* toA = model.edge("P", "S", "A");
    const Edge* toB = model.edge("P", "S", "B");
    std::unique_ptr<ConcreteState> state = model.initial();
    LearningOptions options;
    std::shared_ptr<AbstractLearningStrategy> made = makeLearningStrategy(&model.system(), nullptr, -1, true, true);
    // The reference cast throws std::bad_cast if the factory answers with another type for method
    // -1.
    ExternalLearning& strategy = dynamic_cast<ExternalLearning&>(*made);

    // Set before the first sample, because ensureLearner passes the number of state variables,
    // here one, to the plug-in.
    Plugin() { strategy.setStateVars({model.variable("k")}, {"k"}); }

    void teach(const Edge* action, double cost)
    {
        // The empty next values and points arrive in the plug-in as null arrays, as they do for
        // the last step of a run.
        strategy.addSample(values({0}), {}, {}, {}, action, 0.0, cost, 0.0, action, options);
    }
};

TEST_F(Plugin, WaitHasItsOwnNumberAndTheLearnerIsAllocatedLazily)
{
    EXPECT_FALSE(strategy.hasLearner());
    teach(toB, 4.0);
    EXPECT_TRUE(strategy.hasLearner());
    // The numbers follow the order of the edges and not that of teaching: B was taught first, yet
    // A is 0.
    EXPECT_EQ(strategy.actionNumber(toA), 0u);
    EXPECT_EQ(strategy.actionNumber(toB), 1u);
    EXPECT_EQ(strategy.actionNumber(nullptr), 2u);
    // The plug-in values only actions below the count it was given: WAIT is among them.
    teach(toA, 9.0);
    teach(nullptr, 1.0);
    strategy.setSamplingMode(true);
    std::vector<Candidate> candidates{Candidate{0.0, toA, 1.0, 0, 0.0, 0}, Candidate{0.0, nullptr, 1.0, 0, 0.0, 0}};
    // WAIT was taught cost 1 and A cost 9, so the cheaper WAIT wins, and its edge is null.
    EXPECT_EQ(strategy.evaluateActions(candidates, *state, 5.0).edge, nullptr);
    // The plug-in's value for WAIT's cost of 1, written into the caller's candidates by the
    // evaluation.
    EXPECT_EQ(candidates[1].value, 0.5);
    EXPECT_TRUE(strategy.noDecision());
}

TEST_F(Plugin, LearnsThroughThePluginAndDecidesByItsValues)
{
    teach(toA, 8.0);
    teach(toB, 5.0);
    strategy.setSamplingMode(true);
    // B's cost of 5 beats A's 8. Sampling mode decides greedily, so every repetition has to give
    // B; a drawn choice could give A.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(strategy.chooseAction(*state).edge, toB);
    EXPECT_EQ(strategy.lastDecision().edge, toB);

    // A copy has its own learner with the same content; forgetting drops only the original's.
    const std::unique_ptr<AbstractLearningStrategy> copy = strategy.copy();
    strategy.forget();
    EXPECT_FALSE(strategy.hasLearner());
    copy->setSamplingMode(true);
    EXPECT_EQ(copy->chooseAction(*state).edge, toB);
    EXPECT_TRUE(dynamic_cast<ExternalLearning&>(*copy).hasLearner());
}

TEST_F(Plugin, APrintedStrategyCarriesThePluginsText)
{
    std::ostringstream empty;
    // Nothing has been taught, so the plug-in prints for a null handle and still answers text. The
    // temporary index object lives until the end of the statement and is not read.
    strategy.printRegressors(empty, *std::make_unique<learning_json::ActionIndices>());
    EXPECT_EQ(empty.str(), "\t\t\"plugin\":{}\n");
    teach(toA, 3.0);
    std::ostringstream taught;
    strategy.print(taught);
    // The taught cost 3 stands under "0", the number of the edge to A. One of the newlines after
    // it is written by printRegressors.
    EXPECT_NE(taught.str().find("\"regressors\":{\t\t\"plugin\":{\"0\":3}\n\n\t}\n}"), std::string::npos)
        << taught.str();
    // A plug-in that answered null would have left the failbit set.
    EXPECT_TRUE(taught.good());
}

TEST_F(Plugin, ACopyWithoutLearnerHasNone)
{
    // No learner exists yet, so the copy takes over a null handle without calling clone.
    const std::unique_ptr<AbstractLearningStrategy> copy = strategy.copy();
    EXPECT_FALSE(dynamic_cast<ExternalLearning&>(*copy).hasLearner());
    // Method 3 makes a strategy of another class, so the cast in swap gives null and the call
    // throws.
    auto other = makeLearningStrategy(&model.system(), nullptr, 3, true, true);
    EXPECT_THROW(strategy.swap(*other), Bug);
}

}  // namespace
