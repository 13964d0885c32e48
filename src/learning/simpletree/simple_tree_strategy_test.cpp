// Imported strategies: a saved strategy loads back and decides alike; the tree's target rules
// the choice; what is refused.

#include "learning/filters/heap_filter.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"
#include "learning/simpletree/json_document.h"
#include "learning/simpletree/simple_tree_strategy.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace {

using learning_test::Model;
using learning_test::values;
using QTable = ostrel::QLearning<ostrel::SimpleRegressor>;
using QTree = ostrel::QLearning<ostrel::RefinementTree>;

// From S two controllable moves (no waiting: nothing else may move); the int k is a feature.
const char* const choice = "clock x; int k = 0; "
                           "process P() { state S { x <= 10 }, A, B; init S; trans S -> A { }, S -> B { }; } "
                           "system P;";

// From S two controllable moves and an opponent's: the controller may also wait.
const char* const waiting = "clock x; int k = 0; "
                            "process P() { state S { x <= 10 }, A, B, C; init S; "
                            "trans S -> A { }, S -> B { }, S -u-> C { }; } system P;";

struct Imported : ::testing::Test
{
    explicit Imported(const char* text = choice) : model(text) {}

    ExpressionList stateVars() { return {model.variable("k")}; }
    ExpressionList pointVars() { return {model.variable("x")}; }

    // Loaded with the state feature k and, unless `clockFree`, the point feature x (a
    // strategy that reads a clock cannot be asked about symbolic states).
    std::shared_ptr<SimpleTreeStrategy> load(const std::string& text, bool clockFree = false)
    {
        std::istringstream in(text);
        if (clockFree)
            return loadSimpleTreeStrategy(&model.system(), in, stateVars(), {}, {"k"}, {});
        return loadSimpleTreeStrategy(&model.system(), in, stateVars(), pointVars(), {"k"}, {"x"});
    }

    std::string saved(AbstractLearningStrategy& strategy)
    {
        std::ostringstream out;
        strategy.print(out);
        return out.str();
    }

    // A strategy file whose one regressor (k = 0) values the actions as given.
    std::string file(bool minimize, const std::string& leaf, const std::string& actions)
    {
        return "{\"actions\":{" + actions + "},\"regressors\":{\"(0)\":{\"minimize\":" + (minimize ? "1" : "0") +
               ",\"regressor\":" + leaf + "}}}";
    }

    Model model;
    const Edge* toA = model.edge("P", "S", "A");
    const Edge* toB = model.edge("P", "S", "B");
    std::unique_ptr<ConcreteState> state = model.initial();
    std::string actionsAB = "\"0\":\"P.S->P.A { 1, tau, 1 }\",\"1\":\"P.S->P.B { 1, tau, 1 }\",\"2\":\"WAIT\"";
};

// Learned strategies over a point feature and over a value table, saved and loaded, choose
// alike in 1,000 states spread over the point feature.
TEST_F(Imported, SavedStrategiesLoadBackAndChooseAlike)
{
    auto split = std::make_shared<LearningStrategy<SplitCloud>>(&model.system(), nullptr, false);
    split->setStateVars(stateVars(), {"k"});
    split->setPointVars(pointVars(), {"x"});
    split->elementAt<SplitCloud>(values({0})).split(0, {{actionKey(toA), 0}, {actionKey(toB), 1}}, {5, 0}, {0, 5},
                                                    4.2);
    auto table = std::make_shared<LearningStrategy<QTable>>(&model.system(), nullptr, true);
    table->setStateVars(stateVars(), {"k"});
    LearningOptions options;
    table->addSample(values({0}), {}, {}, {}, toA, 0.0, 3.0, 0.0, toA, options);
    table->addSample(values({0}), {}, {}, {}, toB, 0.0, 7.0, 0.0, toB, options);

    std::mt19937 draw(47);
    std::uniform_real_distribution<double> clock(0.0, 10.0);
    for (const std::shared_ptr<AbstractLearningStrategy>& learned :
         std::vector<std::shared_ptr<AbstractLearningStrategy>>{split, table}) {
        learned->setSamplingMode(true);
        const std::string text = saved(*learned);
        std::istringstream in(text);
        auto loaded = loadSimpleTreeStrategy(&model.system(), in, stateVars(), learned->getPointVars(), {"k"},
                                             learned->getPointVarNames());
        EXPECT_EQ(saved(*loaded), text);
        int differ = 0;
        std::set<const Edge*> chosen;
        for (int i = 0; i < 1000; ++i) {
            state->setClockDouble(model.clockIndex("x"), nullptr, clock(draw));
            const Edge* original = learned->chooseAction(*state).edge;
            differ += original != loaded->chooseAction(*state).edge ? 1 : 0;
            chosen.insert(original);
        }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(chosen.size(), learned == split ? 2u : 1u);
    }
}

// The file's numbers are the learned doubles: values that differ in the seventh digit, a key
// and a bound that need all seventeen read back as they were learned.
TEST_F(Imported, SavedNumbersReadBackAsLearned)
{
    const double key = 0.1 + 0.2;
    auto table = std::make_shared<LearningStrategy<QTable>>(&model.system(), nullptr, false);
    table->setStateVars(stateVars(), {"k"});
    LearningOptions options;
    table->addSample(values({key}), {}, {}, {}, toA, 0.0, 1.0000002, 0.0, toA, options);
    table->addSample(values({key}), {}, {}, {}, toB, 0.0, 1.0000001, 0.0, toB, options);
    std::istringstream tableText(saved(*table));
    const SimpleTree tableTree = SimpleTree::parse(tableText, false, false, 0.0);
    const double keyValues[] = {key};
    std::size_t checked = 0;
    for (const auto& record : table->elementAt<QTable>(values({key})).getRecords()) {
        const unsigned number = record.action == actionKey(toA) ? 0 : 1;
        EXPECT_EQ(tableTree.value(keyValues, nullptr, number), record.q.value);
        ++checked;
    }
    EXPECT_EQ(checked, 2u);
    EXPECT_GT(tableTree.value(keyValues, nullptr, 0), tableTree.value(keyValues, nullptr, 1));

    const double bound = 1.0 / 3.0;
    auto split = std::make_shared<LearningStrategy<SplitCloud>>(&model.system(), nullptr, false);
    split->setStateVars(stateVars(), {"k"});
    split->setPointVars(pointVars(), {"x"});
    split->elementAt<SplitCloud>(values({0})).split(0, {{actionKey(toA), 0}, {actionKey(toB), 1}}, {5, 0}, {0, 5},
                                                    bound);
    split->setSamplingMode(true);
    std::istringstream splitText(saved(*split));
    auto loaded = loadSimpleTreeStrategy(&model.system(), splitText, stateVars(), pointVars(), {"k"}, {"x"});
    for (const double x : {std::nextafter(bound, 0.0), bound}) {
        state->setClockDouble(model.clockIndex("x"), nullptr, x);
        const Edge* learned = split->chooseAction(*state).edge;
        EXPECT_EQ(learned, x < bound ? toA : toB);
        EXPECT_EQ(loaded->chooseAction(*state).edge, learned) << "x = " << x;
    }
}

// A minE strategy keeps where an action only missed the goal, and its greedy choice passes
// over that action there. Saved, the places follow the regressors ("failingplaces": per state
// key, per action index, the points), ordered, with 17 digits and the infinities and NaN as
// texts; loaded back, the strategy passes over the same actions at the same places and saves
// back byte for byte. A is valued cheaper (1 against 5, from a goal run at x = 3).
TEST_F(Imported, PlacesWhereAnActionOnlyMissedAreSavedAndPassedOverAlike)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    auto learned = std::make_shared<LearningStrategy<QTree>>(&model.system(), nullptr, true);
    learned->setStateVars(stateVars(), {"k"});
    learned->setPointVars(pointVars(), {"x"});
    learned->setAvoidsKnownFailures(true);
    LearningOptions options;
    learned->addSample(values({0}), {}, values({3.0}), {}, toA, 0.0, 1.0, 0.0, toA, options);
    learned->addSample(values({0}), {}, values({3.0}), {}, toB, 0.0, 5.0, 0.0, toB, options);
    learned->noteOutcome(values({0}), values({0.1}), toA, false);       // A only missed at x = 0.1
    learned->noteOutcome(values({0}), values({0.0}), toA, false);       // and at x = 0
    learned->noteOutcome(values({0}), values({1.0}), toA, false);       // at x = 1 it also reached
    learned->noteOutcome(values({0}), values({1.0}), toA, true);
    learned->noteOutcome(values({0}), values({2.0}), toB, false);       // B only missed at x = 2
    learned->noteOutcome(values({0}), values({infinity}), toB, false);  // never a clock's value
    learned->noteOutcome(values({0}), values({-std::nan("")}), toB, false);
    learned->noteOutcome(values({2}), values({0.0}), toB, false);       // another state
    learned->setSamplingMode(true);
    EXPECT_EQ(learned->knownFailureCount(), 6u);

    const std::string text = saved(*learned);
    const std::string end = "\n\t},\"failingplaces\":{\n"
                            "\t\t\"(0)\":{\n"
                            "\t\t\t\"0\":[[0],[0.10000000000000001]],\n"
                            "\t\t\t\"1\":[[\"-nan\"],[2],[\"inf\"]]\n"
                            "\t\t},\n"
                            "\t\t\"(2)\":{\n"
                            "\t\t\t\"1\":[[0]]\n"
                            "\t\t}\n"
                            "\t}\n"
                            "}";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;

    std::istringstream in(text);
    auto loaded = loadSimpleTreeStrategy(&model.system(), in, stateVars(), pointVars(), {"k"}, {"x"});
    EXPECT_EQ(loaded->knownFailureCount(), 6u);
    EXPECT_EQ(saved(*loaded), text);
    const std::pair<double, const Edge*> expected[] = {
        {0.0, toB}, {0.1, toB}, {1.0, toA}, {2.0, toA}, {3.0, toA}, {0.05, toA},
    };
    for (const auto& [x, edge] : expected) {
        state->setClockDouble(model.clockIndex("x"), nullptr, x);
        EXPECT_EQ(learned->chooseAction(*state).edge, edge) << "x = " << x;
        EXPECT_EQ(loaded->chooseAction(*state).edge, edge) << "x = " << x;
    }

    // A file without the places chooses by the values alone, as before.
    std::istringstream plain(text.substr(0, text.find(",\"failingplaces\"")) + "\n}");
    auto valuesOnly = loadSimpleTreeStrategy(&model.system(), plain, stateVars(), pointVars(), {"k"}, {"x"});
    EXPECT_EQ(valuesOnly->knownFailureCount(), 0u);
    state->setClockDouble(model.clockIndex("x"), nullptr, 0.0);
    EXPECT_EQ(valuesOnly->chooseAction(*state).edge, toA);
}

// Where the one valued candidate only missed, the learned and the loaded strategy pass over
// it alike to the one that has no value.
TEST_F(Imported, PassingOverWeighsValuelessCandidatesAsTheLearnedStrategy)
{
    auto learned = std::make_shared<LearningStrategy<QTable>>(&model.system(), nullptr, true);
    learned->setStateVars(stateVars(), {"k"});
    learned->setAvoidsKnownFailures(true);
    LearningOptions options;
    learned->addSample(values({0}), {}, {}, {}, toA, 0.0, 1.0, 0.0, toA, options);
    learned->noteOutcome(values({0}), {}, toA, false);
    learned->setSamplingMode(true);
    std::istringstream in(saved(*learned));
    auto loaded = loadSimpleTreeStrategy(&model.system(), in, stateVars(), {}, {"k"}, {});
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(learned->chooseAction(*state).edge, toB);
        EXPECT_EQ(loaded->chooseAction(*state).edge, toB);
    }
}

// A learned minPr or maxPr strategy (methods 4 and 5), saved and loaded back, chooses as it
// did: where the one valued action of a known state always failed (value 0 maximising, 1
// minimising) it tries the untried one, and the file carries the value that marks failure
// ("failurevalue") for it; in a state known only as one a step led to (k = 1, no values) it
// takes the first candidate. Every learner of those methods, each objective.
template <typename Learner>
struct ProbabilityFile
{
    static std::shared_ptr<LearningStrategy<Learner>> learn(Model& model, bool minimize, const Edge* tried,
                                                            const ExpressionList& points)
    {
        auto learned = std::make_shared<LearningStrategy<Learner>>(&model.system(), nullptr, minimize);
        learned->setStateVars({model.variable("k")}, {"k"});
        if (!points.empty())
            learned->setPointVars(points, {"x"});
        learned->setFailureValue(minimize ? 1.0 : 0.0);
        const FeatureValues point = points.empty() ? FeatureValues{} : values({0.0});
        LearningOptions options;
        for (int i = 0; i < 3; ++i)
            learned->addSample(values({0}), values({1}), point, point, tried, 0.0, minimize ? 1.0 : 0.0, 0.0, tried,
                               options);
        learned->setSamplingMode(true);
        return learned;
    }
};

TEST_F(Imported, ProbabilityStrategiesTryTheUntriedActionAlikeWhenLoaded)
{
    struct Case
    {
        const char* learner;
        std::function<std::shared_ptr<AbstractLearningStrategy>(bool minimize)> learn;
        bool points;
    };
    const Case cases[] = {
        {"Q table", [&](bool m) { return ProbabilityFile<QTable>::learn(model, m, toA, {}); }, false},
        {"Q tree", [&](bool m) { return ProbabilityFile<QTree>::learn(model, m, toA, pointVars()); }, true},
        {"model table",
         [&](bool m) { return ProbabilityFile<ostrel::SimpleMLearning>::learn(model, m, toA, {}); }, false},
        {"model tree", [&](bool m) { return ProbabilityFile<ostrel::MLearning>::learn(model, m, toA, pointVars()); },
         true},
    };
    for (const Case& c : cases) {
        for (const bool minimize : {false, true}) {
            const std::string where = std::string(c.learner) + (minimize ? ", minPr" : ", maxPr");
            auto learned = c.learn(minimize);
            const std::string text = saved(*learned);
            const std::string failure = std::string(",\"failurevalue\":") + (minimize ? "1" : "0") + "\n}";
            ASSERT_GE(text.size(), failure.size()) << where;
            EXPECT_EQ(text.substr(text.size() - failure.size()), failure) << where << '\n' << text;
            std::istringstream in(text);
            auto loaded = loadSimpleTreeStrategy(&model.system(), in, stateVars(),
                                                 c.points ? pointVars() : ExpressionList{}, {"k"},
                                                 c.points ? NameList{"x"} : NameList{});
            EXPECT_EQ(loaded->getFailureValue(), learned->getFailureValue()) << where;
            EXPECT_EQ(saved(*loaded), text) << where;
            for (const int k : {0, 1}) {
                state->intValues[dynamic_cast<StateVariable&>(*model.variable("k")).getWord()] = k;
                for (int i = 0; i < 20; ++i) {
                    const Edge* live = learned->chooseAction(*state).edge;
                    EXPECT_EQ(live, k == 0 ? toB : toA) << where << ", k = " << k;
                    EXPECT_EQ(loaded->chooseAction(*state).edge, live) << where << ", k = " << k;
                }
            }
            // Without the member, a file chooses by its values alone, as files written before.
            std::istringstream plain(text.substr(0, text.size() - failure.size()) + "\n}");
            auto valuesOnly = loadSimpleTreeStrategy(&model.system(), plain, stateVars(),
                                                     c.points ? pointVars() : ExpressionList{}, {"k"},
                                                     c.points ? NameList{"x"} : NameList{});
            EXPECT_EQ(valuesOnly->getFailureValue(), std::nullopt) << where;
        }
    }
    // The clouds' values are weights, which the failure value does not read: not saved.
    auto cloud = std::make_shared<LearningStrategy<NaiveCloud>>(&model.system(), nullptr, false);
    cloud->setStateVars(stateVars(), {"k"});
    cloud->setFailureValue(0.0);
    EXPECT_EQ(saved(*cloud).find("failurevalue"), std::string::npos);
}


// The file's failing places: texts for the infinities and NaN, refusals of what is no such
// place, and features that do not fit them.
TEST_F(Imported, FailingPlacesOfAFile)
{
    const std::string head = "{\"actions\":{" + actionsAB + "},\"statevars\":[\"k\"],\"pointvars\":[\"x\"],"
                             "\"regressors\":{\"(0)\":{\"minimize\":1,\"regressor\":{\"0\":1,\"1\":5}}}";
    const auto parse = [](const std::string& text) {
        std::istringstream in(text);
        return SimpleTree::parse(in, false, false, 0.0);
    };
    const SimpleTree tree =
        parse(head + ",\"failingplaces\":{\"(0)\":{\"1\":[[\"inf\"],[\"-inf\"],[\"nan\"],[2.5]],\"0\":[]}}}");
    ASSERT_EQ(tree.failingPlaces().size(), 4u);
    EXPECT_EQ(tree.failingPlaces()[0].point, std::vector<double>{std::numeric_limits<double>::infinity()});
    EXPECT_EQ(tree.failingPlaces()[1].point, std::vector<double>{-std::numeric_limits<double>::infinity()});
    EXPECT_TRUE(std::isnan(tree.failingPlaces()[2].point[0]));
    EXPECT_EQ(tree.failingPlaces()[3].point, std::vector<double>{2.5});
    EXPECT_EQ(tree.failingPlaces()[3].state, std::vector<double>{0.0});
    EXPECT_EQ(tree.failingPlaces()[3].action, 1u);
    EXPECT_TRUE(parse(head + "}").failingPlaces().empty());
    // The value that marks failure: a number when given, none without it.
    EXPECT_EQ(parse(head + ",\"failurevalue\":0}").failureValue(), std::optional<double>(0.0));
    EXPECT_EQ(parse(head + ",\"failurevalue\":1}").failureValue(), std::optional<double>(1.0));
    EXPECT_EQ(parse(head + "}").failureValue(), std::nullopt);
    for (const char* value : {"\"0\"", "null", "[0]"}) {
        try {
            parse(head + ",\"failurevalue\":" + value + "}");
            ADD_FAILURE() << "accepted: " << value;
        } catch (const SimpleTreeError& error) {
            EXPECT_STREQ(error.what(), "Invalid strategy file: \"failurevalue\" is not a number");
        }
    }

    const std::pair<std::string, const char*> refused[] = {
        {"[]", "Invalid strategy file: \"failingplaces\" is not an object"},
        {"{\"0\":{}}", "Invalid strategy file: regressor key 0 is not of the form (v,...)"},
        {"{\"(0)\":[]}", "Invalid strategy file: the failing places of (0) are not an object"},
        {"{\"(0)\":{\"3\":[[1]]}}",
         "Invalid strategy file: the failing places of (0) name \"3\", which is not an action number"},
        {"{\"(0)\":{\"1\":[1]}}", "Invalid strategy file: a failing point of (0) is not a list"},
        {"{\"(0)\":{\"1\":{}}}", "Invalid strategy file: the failing places of (0) for action 1 are not a list"},
        {"{\"(0)\":{\"1\":[[\"x\"]]}}", "Invalid strategy file: a failing place holds a value that is not a number"},
        {"{\"(0)\":{\"1\":[[1],[1,2]]}}", "Invalid strategy file: the failing places have different numbers of values"},
        {"{\"(0,1)\":{\"1\":[[1]]}}",
         "Invalid strategy file: a failing place has 2 state values, but the regressor keys have 1"},
        {"{\"(0)\":{\"1\":[[1,2]]}}",
         "Invalid strategy file: a failing place has 2 point values, but \"pointvars\" names 1 feature"},
    };
    for (const auto& [places, refusal] : refused) {
        try {
            parse(head + ",\"failingplaces\":" + places + "}");
            ADD_FAILURE() << "accepted: " << places;
        } catch (const SimpleTreeError& error) {
            EXPECT_STREQ(error.what(), refusal);
        }
    }

    // At most as many places as a learned strategy keeps.
    std::string many = head + ",\"failingplaces\":{\"(0)\":{\"1\":[";
    for (std::size_t i = 0; i <= SimpleTree::maxFailingPlaces; ++i)
        many += (i == 0 ? "[" : ",[") + std::to_string(i) + "]";
    const std::string most = many.substr(0, many.rfind(",[")) + "]}}}";
    EXPECT_EQ(parse(most).failingPlaces().size(), SimpleTree::maxFailingPlaces);
    try {
        parse(many + "]}}}");
        ADD_FAILURE() << "more than the most places accepted";
    } catch (const SimpleTreeError& error) {
        EXPECT_STREQ(error.what(), "Invalid strategy file: more than 65536 failing places");
    }

    // Without feature lists the places tell how many features the query must give.
    const std::string unnamed = "{\"actions\":{" + actionsAB + "},\"regressors\":{},"
                                "\"failingplaces\":{\"(0)\":{\"1\":[[1,2]]}}}";
    std::istringstream in(unnamed);
    try {
        loadSimpleTreeStrategy(&model.system(), in, stateVars(), pointVars(), {"k"}, {"x"});
        ADD_FAILURE() << "two point values loaded with one point feature";
    } catch (const SimpleTreeError& error) {
        EXPECT_STREQ(error.what(), "The strategy file's failing places have 2 point values, but the query gives 1 "
                                   "point feature");
    }
}

// With many features the places a learning run notes are bounded so that those a saved
// strategy names take at most half of the values and bytes a file may hold: every file
// written loads back with all its places. Few features keep the general bound; 40 point
// features with the longest numbers, noted past the bound, save and load back whole.
TEST_F(Imported, SavedPlacesFitTheFileWhateverTheFeatures)
{
    struct Case
    {
        std::size_t states;
        std::size_t points;
    };
    const Case cases[] = {{1, 0}, {1, 1}, {3, 8}, {1, 30}, {1, 40}, {1, 1000}, {2000, 0}, {100000, 100000}};
    for (const Case& c : cases) {
        const std::size_t limit = AbstractLearningStrategy::outcomePlaceLimit(c.states, c.points);
        EXPECT_GE(limit, 1u) << c.states << ", " << c.points;
        EXPECT_LE(limit * (c.points + 3), maximumValues / 2) << c.states << ", " << c.points;
        EXPECT_LE(limit * 25 * (c.states + c.points), maximumBytes / 2) << c.states << ", " << c.points;
        if (c.states + c.points <= 11) {
            EXPECT_EQ(limit, AbstractLearningStrategy::maxOutcomePlaces) << c.states << ", " << c.points;
        }
    }
    EXPECT_EQ(AbstractLearningStrategy::outcomePlaceLimit(1, 30), (std::size_t{1} << 20) / 33);

    constexpr std::size_t pointCount = 40;
    const ExpressionList points(pointCount, model.variable("x"));
    const NameList names(pointCount, "x");
    auto learned = std::make_shared<LearningStrategy<QTree>>(&model.system(), nullptr, true);
    learned->setStateVars(stateVars(), {"k"});
    learned->setPointVars(points, names);
    learned->setAvoidsKnownFailures(true);
    const std::size_t limit = AbstractLearningStrategy::outcomePlaceLimit(1, pointCount);
    const auto longest = [](double first) {
        auto array = FeatureValues::makeArray(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i)
            array[i] = -1.2345678901234567e-300;
        array[0] = first;
        return FeatureValues{array, pointCount};
    };
    LearningOptions options;
    learned->addSample(values({0}), {}, longest(0.0), {}, toA, 0.0, 1.0, 0.0, toA, options);
    for (std::size_t i = 0; i < limit + 100; ++i)
        learned->noteOutcome(values({0}), longest(-1.2345678901234567e-300 - static_cast<double>(i) * 1e-315),
                             i % 2 == 0 ? toA : toB, false);
    EXPECT_EQ(learned->knownFailureCount(), limit);
    const std::string text = saved(*learned);
    std::istringstream in(text);
    auto loaded = loadSimpleTreeStrategy(&model.system(), in, stateVars(), points, {"k"}, names);
    EXPECT_EQ(loaded->knownFailureCount(), limit);
}


TEST_F(Imported, ChoosesTheTargetOfAMinimisingTree)
{
    auto cheap = load(file(true, "{\"0\":3,\"1\":7}", actionsAB));
    auto dear = load(file(false, "{\"0\":3,\"1\":7}", actionsAB));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(cheap->chooseAction(*state).edge, toA);
        EXPECT_EQ(dear->chooseAction(*state).edge, toB);
    }
    EXPECT_EQ(cheap->lastDecision().edge, toA);
    EXPECT_EQ(cheap->getDecisionCount(), 20u);
}

// Equal values go to the first candidate in the network's order, whatever the file's order of
// actions: the tie rule of the learned strategy that was saved, which keeps no sample counts.
TEST_F(Imported, EqualValuesGoToTheFirstCandidate)
{
    const std::string actionsBA = "\"0\":\"P.S->P.B { 1, tau, 1 }\",\"1\":\"P.S->P.A { 1, tau, 1 }\"";
    for (const bool minimize : {true, false}) {
        for (const std::string& actions : {actionsAB, actionsBA}) {
            auto even = load(file(minimize, "{\"0\":3,\"1\":3}", actions));
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(even->chooseAction(*state).edge, toA) << "minimize " << minimize << ", " << actions;
        }
    }
}

// An edge the file does not name has no value: the named one is chosen, and the tree is not
// asked with a made-up action number.
TEST_F(Imported, UnmatchedEdgesAreValuelessAndReported)
{
    testing::internal::CaptureStderr();
    auto strategy = load(file(false, "{\"0\":1,\"1\":9}", "\"0\":\"P.S->P.B { 1, tau, 1 }\",\"1\":\"P.S->P.A { 1, tau, 1 } \""));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not match \"P.S->P.A { 1, tau, 1 }\"\n");
    EXPECT_FALSE(strategy->actionNumber(toA).has_value());
    EXPECT_FALSE(strategy->actionNumber(nullptr).has_value());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(strategy->chooseAction(*state).edge, toB);
}

struct ImportedWaiting : Imported
{
    ImportedWaiting() : Imported(waiting) {}
};

// Waiting is a choice when its value is the target; a file without "WAIT" gives it none.
TEST_F(ImportedWaiting, WaitIsAllowedAtTheTarget)
{
    const Edge* const waitTransition[] = {nullptr};
    const Edge* const toATransition[] = {toA, nullptr};
    auto waits = load(file(true, "{\"0\":5,\"1\":6,\"2\":1}", actionsAB), true);
    // A restriction cuts the zone to where the action is taken (here all or nothing of it).
    SymbolicState* symbolic = model.system().makeInitialSymbolicState();
    const dbm::fed_t zone = symbolic->getFed();
    EXPECT_TRUE(waits->restrictToAction(*symbolic, waitTransition));
    EXPECT_FALSE(waits->restrictToAction(*symbolic, toATransition));
    EXPECT_EQ(waits->chooseAction(*state).edge, nullptr);
    EXPECT_TRUE(waits->noDecision());

    symbolic->setFed(zone);
    auto noWait = load(file(true, "{\"0\":5,\"1\":6}", "\"0\":\"P.S->P.A { 1, tau, 1 }\",\"1\":\"P.S->P.B { 1, tau, 1 }\""), true);
    EXPECT_FALSE(noWait->restrictToAction(*symbolic, waitTransition));
    symbolic->setFed(zone);
    EXPECT_TRUE(noWait->restrictToAction(*symbolic, toATransition));
    EXPECT_EQ(noWait->chooseAction(*state).edge, toA);
    System::releaseSymbolicState(symbolic);
}

TEST_F(Imported, LearningOperationsAreRefused)
{
    auto strategy = load(file(true, "{\"0\":3}", actionsAB));
    const FeatureValues none;
    LearningOptions options;
    HeapFilter filter;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"forget not supported for imported strategy", [&] { strategy->forget(); }},
        {"copy not supported for imported strategy", [&] { strategy->copy(); }},
        {"addSample not supported for imported strategy",
         [&] { strategy->addSample(none, none, none, none, toA, 0, 0, 0, toA, options); }},
        {"addOnlineSample not supported for imported strategy",
         [&] { strategy->addOnlineSample(none, none, none, none, toA, 0, 0, 0, toA, options); }},
        {"updateDistribution not supported for imported strategy", [&] { strategy->updateDistribution(); }},
        {"updateDistribution not supported for imported strategy",
         [&] { strategy->updateDistribution(none, filter); }},
        {"Element access not supported for imported strategy", [&] { strategy->elementAt<NaiveCloud>(none); }},
    };
    for (const auto& [message, operation] : operations) {
        try {
            operation();
            ADD_FAILURE() << "no error: " << message;
        } catch (const Bug& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

TEST_F(Imported, FilesThatDoNotFitTheFeaturesAreRefused)
{
    testing::internal::CaptureStderr();  // the file names none of the edges
    const std::string twoKeys = "{\"actions\":{\"0\":\"WAIT\"},\"regressors\":{\"(0,1)\":{\"regressor\":{}}}}";
    EXPECT_THROW(load(twoKeys), SimpleTreeError);
    const std::string secondPoint = "{\"actions\":{\"0\":\"WAIT\"},\"regressors\":{\"(0)\":{\"regressor\":"
                                    "{\"var\":1,\"bound\":1,\"low\":{},\"high\":{}}}}}";
    EXPECT_THROW(load(secondPoint), SimpleTreeError);
    testing::internal::GetCapturedStderr();
}

// A file that names its features is loaded only with as many state and point features; the
// query's empty state list is no state feature (the constant 1 of the keys is not counted).
// A file whose regressors do not fit its own lists is no strategy file.
TEST_F(Imported, FeatureListsMatchTheFileInNumber)
{
    // Learned with no state feature and no point feature: the keys are the constant 1.
    const std::string none = "{\"actions\":{" + actionsAB + "},\"statevars\":[],\"pointvars\":[],"
                             "\"regressors\":{\"(1)\":{\"minimize\":0,\"regressor\":{\"0\":1,\"1\":0}}}}";
    // Learned with {k} -> {x, g}: the tree reads the second point feature.
    const std::string two = "{\"actions\":{" + actionsAB + "},\"statevars\":[\"k\"],\"pointvars\":[\"x\",\"g\"],"
                            "\"regressors\":{\"(0)\":{\"minimize\":0,\"regressor\":{\"var\":1,\"bound\":2,"
                            "\"low\":{\"0\":1},\"high\":{\"1\":1}}}}}";
    const ExpressionList k = stateVars();
    const ExpressionList x = pointVars();
    const ExpressionList xx = {x[0], x[0]};
    const ExpressionList xxx = {x[0], x[0], x[0]};
    struct Case
    {
        const std::string* file;
        ExpressionList states;
        ExpressionList points;
        const char* refusal;  // null: loaded
    };
    const Case cases[] = {
        {&none, {}, {}, nullptr},
        {&none, k, {}, "The strategy file has 0 state features, but the query gives 1"},
        {&none, {}, x, "The strategy file has 0 point features, but the query gives 1"},
        {&two, k, xx, nullptr},
        {&two, {}, xx, "The strategy file has 1 state feature (k), but the query gives 0"},
        {&two, k, x, "The strategy file has 2 point features (x, g), but the query gives 1"},
        {&two, k, {}, "The strategy file has 2 point features (x, g), but the query gives 0"},
        {&two, k, xxx, "The strategy file has 2 point features (x, g), but the query gives 3"},
    };
    for (const Case& c : cases) {
        std::istringstream in(*c.file);
        const NameList stateNames(c.states.size(), "k");
        const NameList pointNames(c.points.size(), "x");
        try {
            const auto strategy = loadSimpleTreeStrategy(&model.system(), in, c.states, c.points, stateNames, pointNames);
            EXPECT_EQ(c.refusal, nullptr) << "loaded with " << c.states.size() << " -> " << c.points.size();
            if (c.file == &none) {
                EXPECT_EQ(strategy->chooseAction(*state).edge, toA);
            }
        } catch (const SimpleTreeError& error) {
            EXPECT_STREQ(error.what(), c.refusal ? c.refusal : "(loaded)");
        }
    }

    const std::pair<std::string, const char*> inconsistent[] = {
        {"\"statevars\":[\"k\"],\"pointvars\":[],\"regressors\":{\"(0,1)\":{\"regressor\":{}}}",
         "Invalid strategy file: a regressor key has 2 values, but \"statevars\" names 1 feature"},
        {"\"statevars\":[],\"pointvars\":[],\"regressors\":{\"(0,1)\":{\"regressor\":{}}}",
         "Invalid strategy file: a regressor key has 2 values, but \"statevars\" names 0 features"},
        {"\"statevars\":[\"k\"],\"pointvars\":[\"x\"],\"regressors\":{\"(0)\":{\"regressor\":"
         "{\"var\":1,\"bound\":1,\"low\":{},\"high\":{}}}}",
         "Invalid strategy file: an inner node reads point feature 1, but \"pointvars\" names 1 feature"},
    };
    // A long list is named by its first eight.
    std::istringstream nine("{\"actions\":{" + actionsAB + "},\"statevars\":[],\"pointvars\":"
                            "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\"],\"regressors\":{}}");
    try {
        loadSimpleTreeStrategy(&model.system(), nine, {}, x, {}, {"x"});
        ADD_FAILURE() << "nine point features loaded as one";
    } catch (const SimpleTreeError& error) {
        EXPECT_STREQ(error.what(), "The strategy file has 9 point features (a, b, c, d, e, f, g, h, ...), but the query "
                                   "gives 1");
    }

    for (const auto& [members, refusal] : inconsistent) {
        std::istringstream in("{\"actions\":{" + actionsAB + "}," + members + "}");
        try {
            SimpleTree::parse(in, false, false, 0.0);
            ADD_FAILURE() << "accepted: " << members;
        } catch (const SimpleTreeError& error) {
            EXPECT_STREQ(error.what(), refusal);
        }
    }
}

}  // namespace
