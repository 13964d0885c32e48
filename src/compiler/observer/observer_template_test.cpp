// The observer template: its cut automaton and the edges for ignored synchronisations, cold
// exits, prechart resets, invariant charts and violations, as buildObserver leaves them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/observer/composer_test_support.h"

namespace {

using namespace observer_test;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Contains;

const Automaton sender{"A", {"a0"}, {{"a0", "a0", "c!"}, {"a0", "a0", "p!"}}};
const Automaton receiver{"B", {"b0"}, {{"b0", "b0", "c?"}, {"b0", "b0", "p?"}}};

// The observer template after buildObserver over the model with the chart.
class ObserverTemplate : public ::testing::Test
{
protected:
    const TIRNA::template_t& build(const Chart& chart, const std::string& declarations = "chan c, p; int x, y; bool b;",
                                   std::vector<Automaton> automata = {sender, receiver},
                                   const std::string& system = "system A, B;")
    {
        document = load(modelXml(declarations, automata, {chart}, system));
        composer = std::make_unique<TestComposer>(*document, chart.name);
        composer->buildObserver();
        const TIRNA::template_t* observer = findTemplate(*document, "obsTATemplate");
        if (observer == nullptr)
            throw std::runtime_error("no observer template");
        return *observer;
    }

    std::unique_ptr<TIRNA::TimedAutomataSystem> document;
    std::unique_ptr<TestComposer> composer;
};

TEST_F(ObserverTemplate, OneMessageWithoutPrechartGoesFromLminToLmaxAndBack)
{
    const auto& observer = build({.lines = {"A", "B"}, .messages = {{"A", "B", 1, "c"}}});
    EXPECT_THAT(locationNames(observer), ElementsAre("lmin", "!lmax", "!Err"));
    EXPECT_EQ(observer.init, observer.locations[0].uid);
    EXPECT_THAT(edgeTexts(observer), ElementsAre("lmin -> lmax | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                                 "lmax -> lmin |  |  | ",
                                                 "lmin -> lmin | !(src == 1 && dst == 2) | c? | src = 0, dst = 0"));
    EXPECT_EQ(document->observerName, "obsTA");
}

TEST_F(ObserverTemplate, PrechartMessageThenMainMessageGiveLpminLminLmax)
{
    const auto& observer =
        build({.lines = {"A", "B"}, .messages = {{"A", "B", 1, "p"}, {"A", "B", 3, "c"}}, .prechart = 2});
    EXPECT_THAT(locationNames(observer), ElementsAre("lpmin", "lmin", "!lmax", "!Err"));
    EXPECT_THAT(edgeTexts(observer), IsSupersetOf({"lmin -> lmax | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                                   "lpmin -> lmin | src == 1 && dst == 2 | p? | src = 0, dst = 0",
                                                   "lmax -> lpmin |  |  | "}));
}

TEST_F(ObserverTemplate, IndependentMessagesGiveOneLocationPerCut)
{
    const Automaton c{"C", {"c0"}, {{"c0", "c0", "p!"}}};
    const Automaton d{"D", {"d0"}, {{"d0", "d0", "p?"}}};
    const auto& observer = build({.lines = {"A", "B", "C", "D"}, .messages = {{"A", "B", 1, "c"}, {"C", "D", 1, "p"}}},
                                 "chan c, p;", {sender, receiver, c, d}, "system A, B, C, D;");
    // Cuts {}, {m1}, {m1, m2}, {m2} in the order of exploration.
    EXPECT_THAT(locationNames(observer), ElementsAre("lmin", "id1", "!lmax", "id3", "!Err"));
    std::vector<std::string> regionEdges;
    for (const std::string& edge : edgeTexts(observer))
        if (edge.find("src = 0") != std::string::npos && edge.find("!(") == std::string::npos)
            regionEdges.push_back(edge);
    EXPECT_THAT(regionEdges, ElementsAre("id1 -> lmax | src == 3 && dst == 4 | p? | src = 0, dst = 0",
                                         "lmin -> id1 | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                         "id3 -> lmax | src == 1 && dst == 2 | c? | src = 0, dst = 0",
                                         "lmin -> id3 | src == 3 && dst == 4 | p? | src = 0, dst = 0"));
}

TEST_F(ObserverTemplate, ConditionEnabledAloneCommitsItsSourceAndTakesNoReport)
{
    const auto& observer =
        build({.lines = {"A", "B"}, .messages = {{"A", "B", 2, "c"}}, .conditions = {{{"A"}, 1, "x > 0", true}}});
    EXPECT_THAT(locationNames(observer), ElementsAre("!lmin", "id1", "!lmax", "!Err"));
    EXPECT_THAT(edgeTexts(observer), Contains("lmin -> id1 | x > 0 |  | "));
    // A false hot condition is a violation; the committed locations get no ignore loops.
    EXPECT_THAT(edgeTexts(observer), Contains("lmin -> Err | x <= 0 |  | "));
    for (const std::string& edge : edgeTexts(observer))
        EXPECT_NE(edge.rfind("lmin -> lmin", 0), 0u) << edge;
}

TEST_F(ObserverTemplate, UnpairedSynchronisationsPassEveryLocationThatIsNotCommitted)
{
    // B also sends on c to A: no chart message pairs B with A, so the loop lets that pass.
    Automaton both = receiver;
    both.edges.push_back({"b0", "b0", "c!"});
    const auto& observer = build({.lines = {"A", "B"}, .messages = {{"A", "B", 1, "c"}, {"B", "A", 2, "c"}}},
                                 "chan c, p; int x, y; bool b;", {sender, both});
    EXPECT_THAT(locationNames(observer), ElementsAre("lmin", "id1", "!lmax", "!Err"));
    const std::string guard = "!(src == 1 && dst == 2) && !(src == 2 && dst == 1)";
    EXPECT_THAT(edgeTexts(observer), IsSupersetOf({"lmin -> lmin | " + guard + " | c? | src = 0, dst = 0",
                                                   "id1 -> id1 | " + guard + " | c? | src = 0, dst = 0"}));
    EXPECT_THAT(edgeTexts(observer), Not(Contains(::testing::StartsWith("lmax -> lmax"))));
    // Out of turn, the second message is a violation in the initial cut.
    EXPECT_THAT(edgeTexts(observer), Contains("lmin -> Err | src == 2 && dst == 1 | c? | "));
}

struct ExitCase
{
    const char* condition;
    std::vector<std::string> exits;

    friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.condition; }
};

class ColdExits : public ObserverTemplate, public ::testing::WithParamInterface<ExitCase>
{};

// A false cold condition ends the chart: one exit back to the start per disjunct of its negation.
TEST_P(ColdExits, OneExitPerDisjunctOfTheNegation)
{
    const auto& observer = build({.lines = {"A", "B"}, .messages = {{"A", "B", 2, "c"}},
                                  .conditions = {{{"A"}, 1, GetParam().condition, false}}});
    std::vector<std::string> exits;
    for (const std::string& edge : edgeTexts(observer))
        if (edge.rfind("lmin -> lmin", 0) == 0)
            exits.push_back(edge);
    EXPECT_EQ(exits, GetParam().exits);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ColdExits,
    ::testing::Values(ExitCase{"x < 5", {"lmin -> lmin | x >= 5 |  | "}},
                      ExitCase{"x < 5 && y == 2", {"lmin -> lmin | x >= 5 |  | ", "lmin -> lmin | y != 2 |  | "}},
                      // Both operands of an or must fail: each pair of their negations' disjuncts.
                      ExitCase{"(x < 5 && y == 2) || x > 9",
                               {"lmin -> lmin | x >= 5 && x <= 9 |  | ", "lmin -> lmin | y != 2 && x <= 9 |  | "}},
                      // A bare boolean ends the chart when it is false.
                      ExitCase{"b", {"lmin -> lmin | !b |  | "}}, ExitCase{"!b", {"lmin -> lmin | b |  | "}}));

TEST_F(ObserverTemplate, PrechartMessagesOutOfTurnRestartAndMainChartOnesAreViolations)
{
    Automaton a = sender;
    a.edges.push_back({"a0", "a0", "q!"});
    Automaton b = receiver;
    b.edges.push_back({"b0", "b0", "q?"});
    const auto& observer = build({.lines = {"A", "B"},
                                  .messages = {{"A", "B", 1, "p"}, {"A", "B", 2, "q"}, {"A", "B", 4, "c"}},
                                  .prechart = 3},
                                 "chan c, p, q;", {a, b});
    EXPECT_THAT(locationNames(observer), ElementsAre("lpmin", "id1", "lmin", "!lmax", "!Err"));
    // In the cut {p1} an occurrence of m leads back to "lpmin" ...
    EXPECT_THAT(edgeTexts(observer), Contains("id1 -> lpmin | src == 1 && dst == 2 | c? | src = 0, dst = 0"));
    // ... and in the cut {p1, p2}, a further p1 is a violation.
    EXPECT_THAT(edgeTexts(observer), Contains("lmin -> Err | src == 1 && dst == 2 | p? | "));
    EXPECT_THAT(edgeTexts(observer), Not(Contains(::testing::StartsWith("lpmin -> Err"))));
}

TEST_F(ObserverTemplate, InvariantChartsLetEveryChartMessagePassAtTheStart)
{
    const auto& observer = build(
        {.lines = {"A", "B"}, .messages = {{"A", "B", 1, "p"}, {"A", "B", 3, "c"}}, .prechart = 2, .mode = "Invariant"});
    std::vector<std::string> loops;
    for (const std::string& edge : edgeTexts(observer))
        if (edge.rfind("lpmin -> lpmin", 0) == 0)
            loops.push_back(edge);
    EXPECT_THAT(loops, IsSupersetOf({"lpmin -> lpmin |  | p? | ", "lpmin -> lpmin |  | c? | "}));
    EXPECT_EQ(loops.size(), 4u);  // the two above and the guarded ignore loops of p and c
}

TEST_F(ObserverTemplate, EnabledRegionsFollowTheLinesThePrechartAndTheConditions)
{
    build({.lines = {"A", "B"},
           .messages = {{"A", "B", 1, "p"}, {"B", "A", 3, "c"}},
           .conditions = {{{"A"}, 4, "x > 0", false}},
           .prechart = 2});
    const auto numbers = [&](const TIRNA::lsc_cut_t& cut) {
        std::vector<int32_t> out;
        for (const TIRNA::lsc_region_t& region : composer->enabledRegions(cut))
            out.push_back(region.nr);
        return out;
    };
    ASSERT_EQ(composer->regions.size(), 3u);  // p, c, the condition
    TIRNA::lsc_cut_t cut;
    EXPECT_THAT(numbers(cut), ElementsAre(0));
    cut.regions.push_back(composer->regions[0]);
    EXPECT_THAT(numbers(cut), ElementsAre(1));  // the condition waits for c on line A
    cut.regions.push_back(composer->regions[1]);
    EXPECT_THAT(numbers(cut), ElementsAre(2));
}

}  // namespace
