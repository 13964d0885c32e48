// The strategy JSON: the exact text of the pieces, and strings that stay valid JSON.

#include "learning/filters/heap_filter.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"
#include "learning/simpletree/json_document.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using learning_test::Model;
using learning_test::values;

// Every call prints into a stream of its own, so neither a raised precision nor a failed state
// carries over from one check to the next. The stream's state is lost on return, which is why
// tests that look at it build their own stream.
template <typename T>
std::string printed(LearningStrategy<T>& strategy)
{
    std::ostringstream out;
    strategy.print(out);
    return out.str();
}

// The expected JSON takes in the text the edge itself prints, so the test fixes where that text
// stands and not how an edge is worded.
std::string edgeText(const Edge* edge)
{
    std::ostringstream out;
    edge->print(out, 0);
    return out.str();
}

// Compares the whole output, tabs and line breaks included, so any change of layout shows up here.
TEST(StrategyJson, ANaiveStrategyInFull)
{
    Model model("clock x; int i; process P() { state A, B; init A; trans A -> B { guard x >= 2; }; } system P;");
    const Edge* edge = model.edge("P", "A", "B");
    LearningStrategy<NaiveCloud> strategy(&model.system(), nullptr, true);
    strategy.setStateVars({model.variable("i")}, {"i"});
    HeapFilter filter;
    // The one decision is the edge at an empty point. The regressor below therefore holds the
    // single entry "0":1, under the edge's number in the action table, and nothing for WAIT
    // although WAIT is listed there as 1.
    filter.add({}, actionKey(edge), 10, true, 0.0);
    // The state value 0 used as the key here is what appears as "(0)" under the regressors.
    strategy.updateDistribution(values({0.0}), filter);
    EXPECT_EQ(printed(strategy),
              "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{\n"
              "\t\t\"0\":\"" + edgeText(edge) + "\",\n"
              "\t\t\"1\":\"WAIT\"\n"
              "\t},\"statevars\":[\n"
              "\t\t\"i\"\n"
              "\t],\"pointvars\":[\n"
              "\t],\"locationnames\":{\n"
              "\t\t\"P.location\":{\n"
              "\t\t\t\"0\":\"A\",\n"
              "\t\t\t\"1\":\"B\"\n"
              "\t\t}\n"
              "\t},\"regressors\":{\n"
              "\t\t\"(0)\":\n"
              "\t\t\t{\"type\":\"point->act->val\",\"representation\":\"simpletree\",\"minimize\":0,\"regressor\":\n"
              "\t\t\t\t{\n"
              "\t\t\t\t\t\"0\":1\n"
              "\t\t\t\t}\n"
              "\t\t\t}\n"
              "\t}\n"
              "}");
}

// Neither the receiving edge nor the uncontrollable sending edge gets a number, so WAIT takes 0
// instead of following them.
TEST(StrategyJson, OnlyReceivingEdgesLeaveWaitAloneAndNothingLearnedLeavesNoRegressor)
{
    Model model("chan c; process P() { state A, B; init A; trans A -> B { sync c?; }, B -u-> A { sync c!; }; } "
                "system P;");
    LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>> strategy(&model.system(), nullptr, true);
    strategy.setStateVars({}, {});
    const std::string text = printed(strategy);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(text.rfind("{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{\n"
                         "\t\t\"0\":\"WAIT\"\n\t},\"statevars\":[\n\t],\"pointvars\":[",
                         0),
              0u)
        << text;
    // No sample was added, so the regressors object opens and closes without an entry.
    const std::string end = "\n\t},\"regressors\":{\n\t}\n}";
    // Stops the test before the subtraction below, which would wrap around for a text shorter than
    // the expected end and make substr throw.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

// Values with 17 significant digits, which read back as the same doubles; the stream is left
// at 16 digits, as this learner always left it.
TEST(StrategyJson, QLearningKeysOfTheConstantFeatureAndSeventeenDigits)
{
    Model model("process P() { state A, B; init A; trans A -> B { }; } system P;");
    const Edge* edge = model.edge("P", "A", "B");
    LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>> strategy(&model.system(), nullptr, false);
    strategy.setStateVars({}, {});
    LearningOptions options;
    // The edge gets the value 1/3, which needs the 17th digit: 16 digits would give
    // 0.3333333333333333. The null edge in the next sample stands for waiting, printed as action
    // 1.
    strategy.addSample(values({1.0}), FeatureValues{}, {}, {}, edge, 0.0, 1.0 / 3.0, 0.0, edge, options);
    strategy.addSample(values({1.0}), FeatureValues{}, {}, {}, nullptr, 0.0, 0.5, 0.0, nullptr, options);
    std::ostringstream out;
    strategy.print(out);
    const std::string text = out.str();
    // The order is part of the check: the entry of WAIT, 0.5, comes before the entry of the edge.
    EXPECT_NE(text.find("\t\t\"(1)\":\n\t\t\t{\"type\":\"act->point->val\",\"representation\":\"simpletree\","
                        "\"minimize\":0,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\"1\" : 0.5,\n\t\t\t\t\"0\" : "
                        "0.33333333333333331\n\t\t\t\t}\n\t\t\t}"),
              std::string::npos)
        << text;
    EXPECT_EQ(out.precision(), 16);
}

TEST(StrategyJson, CloudsWithoutPrintedFormAndTheirMinimiseDigit)
{
    Model model("process P() { state A, B; init A; trans A -> B { }; } system P;");
    HeapFilter filter;
    // A single decision is enough to give a cloud an entry to print, and both strategies below
    // learn from this same filter.
    filter.add(values({0.0}), 0, 10, true, 0.0);
    LearningStrategy<CovarianceCloud> covariance(&model.system(), nullptr, true);
    covariance.setStateVars({}, {});
    covariance.updateDistribution(values({1.0}), filter);
    // The head still names the cloud's own representation; only the regressor itself is replaced
    // by the error object.
    EXPECT_NE(printed(covariance).find("{\"type\":\"point->act->val\",\"representation\":\"covariance\",\"minimize\":0,"
                                       "\"regressor\":\n\t\t\t\t{\"error\":\"Strategy does not support printing\"}"),
              std::string::npos);
    LearningStrategy<LogisticRegressionCloud> logistic(&model.system(), nullptr, true);
    logistic.setStateVars({}, {});
    logistic.updateDistribution(values({1.0}), filter);
    EXPECT_NE(printed(logistic).find("\"representation\":\"logistic\",\"minimize\":0"), std::string::npos);
    // Neither is a strategy that could be read back: the text is left failed.
    for (AbstractLearningStrategy* strategy : {static_cast<AbstractLearningStrategy*>(&covariance),
                                               static_cast<AbstractLearningStrategy*>(&logistic)}) {
        // The stream is built here because printed returns just the text, while this check is
        // about the stream's failed state.
        std::ostringstream out;
        strategy->print(out);
        EXPECT_TRUE(out.fail());
    }
}

// Names that are not plain identifiers stay inside their JSON strings.
TEST(StrategyJson, NamesAreEscaped)
{
    Model model("process P() { state A, B; init A; trans A -> B { }; } system P;");
    // The names are changed after the model has been parsed, since a quote or a backslash cannot
    // be part of an identifier in the model text.
    model.location("P", "A")->name = "a\"b";
    model.location("P", "B")->name = "c\\d";
    LearningStrategy<NaiveCloud> strategy(&model.system(), nullptr, true);
    // The name is given without an expression to go with it, as only the printed list of names
    // matters here.
    strategy.setStateVars({}, {"s\"1"});
    const std::string text = printed(strategy);
    EXPECT_NE(text.find("\"0\":\"a\\\"b\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"1\":\"c\\\\d\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"s\\\"1\""), std::string::npos) << text;
}

// What is written loads back: a strategy whose text the reader of strategy files would refuse
// (more values than a file holds) writes nothing and says so, naming the limit.
TEST(StrategyJson, AStrategyBeyondWhatAFileHoldsIsNotWritten)
{
    Model model("clock x; int i; process P() { state A, B; init A; trans A -> B { }, A -> B { guard x >= 1; }; } "
                "system P;");
    // Both edges lead from A to B, so they are told apart by their place in the process's list and
    // not by their end points.
    const Edge* first = model.system().findProcess("P")->edges[0].get();
    const Edge* second = model.system().findProcess("P")->edges[1].get();
    LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>> strategy(&model.system(), nullptr, true);
    strategy.setStateVars({model.variable("i")}, {"i"});
    LearningOptions options;
    // Seven values a state (its entry, three of its members, the regressor and two actions).
    const std::size_t states = maximumValues / 7 + 1;
    // The division rounds down, so the one extra state is what takes the total over the limit.
    // With a limit of 700, for example, there would be 101 states and 707 values.
    for (std::size_t k = 0; k < states; ++k) {
        const FeatureValues state = values({static_cast<double>(k)});
        // Both edges need a sample in every state, because the seven values counted per state
        // include two actions.
        strategy.addSample(state, {}, {}, {}, first, 0.0, 1.0, 0.0, first, options);
        strategy.addSample(state, {}, {}, {}, second, 0.0, 2.0, 0.0, second, options);
    }
    // Declared outside the try block so that its content can still be checked after the exception.
    std::ostringstream out;
    try {
        strategy.print(out);
        FAIL() << "a text of " << out.str().size() << " bytes was written";
    } catch (const RuntimeException& refusal) {
        const std::string message = refusal.what();
        // The offset depends on the text that was refused, so the message is checked in two parts,
        // before and after that number.
        EXPECT_NE(message.find("the strategy would not load back: Too large at offset "), std::string::npos) << message;
        EXPECT_NE(message.find(": a document holds at most " + std::to_string(maximumValues) + " values"),
                  std::string::npos)
            << message;
    }
    // The refusal has to come before the first byte is written; half a strategy in the stream
    // would fail here.
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
