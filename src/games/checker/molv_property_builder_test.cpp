/*
 * Checks how queries are typed, refused and linked by strategy name, by parsing query text against
 * small timed automata. Each test builds its own CheckedGame, so declared names and records do not
 * carry over between tests, though within one test they build up from query to query. Accepted
 * queries are examined through the record that parse returns, refused ones through the message
 * from parseError. One query kind is built by hand and typed through a subclass that opens the
 * protected typing step.
 */
#include "games/checker/checker_test_support.h"
#include "games/checker/molv_property_builder.h"
#include "tirna/document/typeexception.h"
#include "tirna/language/kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using games_test::CheckedGame;

// Has no invariants and only non-strict guards, so neither model refusal applies and the outcome
// depends on the query alone.
constexpr const char* game = "clock x, y; process P() { state Start, Goal, Lost; init Start; "
                             "trans Start -> Goal { guard x >= 1; }, Start -u-> Lost { guard x >= 3; }; } "
                             "system P;";

// One row of the table: a query and the three record fields that classify writes for it.
struct Classified
{
    const char* query;
    int type;
    int strategyKind;
    TIRNA::kind_t keptKind;  // the kind of the formula the record keeps
};

class Classification : public testing::TestWithParam<Classified>
{};

TEST_P(Classification, GivesTheTypeAndKeepsTheFormula)
{
    CheckedGame checked(game);
    const Classified& c = GetParam();
    const Property& record = checked.parse(c.query);
    EXPECT_EQ(record.type, c.type);
    EXPECT_EQ(record.strategyKind, c.strategyKind);
    EXPECT_EQ(record.formula.getKind(), c.keptKind);
}

// The kept kind shows whether classify unwrapped the query. Plain control, E<> control and
// control_t* without arguments keep the inner path formula, while the others keep the whole
// expression. For "control_t*(5): A[ P.Start U P.Goal ]" the path is operand 1, an until, which
// picks 27 out of 26 and 27, and the record keeps CONTROL_T1. The partial-observation rows expect
// strategyKind 0 because classify does not change it for them.
INSTANTIATE_TEST_SUITE_P(
    ControlQueries, Classification,
    testing::Values(Classified{"control: A<> P.Goal", 14, 1, TIRNA::AF},
                    Classified{"control: A[ x <= 2 U P.Goal ]", 15, 1, TIRNA::A_UNTIL},
                    Classified{"control: A[] !P.Lost", 16, 1, TIRNA::AG},
                    Classified{"control: A[ P.Start W P.Goal ]", 17, 1, TIRNA::A_WEAKUNTIL},
                    // A[] A<> g keeps A<> g; A[] (s && A<> g) becomes the Büchi formula (s, g).
                    Classified{"control: A[] A<> P.Goal", 18, 1, TIRNA::AF},
                    Classified{"control: A[] (P.Start && A<> P.Goal)", 19, 1, TIRNA::A_BUCHI},
                    Classified{"control: A[] (A<> P.Goal && P.Start)", 16, 1, TIRNA::AG},
                    Classified{"E<> control: A<> P.Goal", 20, 1, TIRNA::AF},
                    Classified{"E<> control: A[] P.Start", 22, 1, TIRNA::AG},
                    Classified{"E<> control: A[ P.Start W P.Goal ]", 23, 1, TIRNA::A_WEAKUNTIL},
                    Classified{"control_t*(5, 2): A<> P.Goal", 24, 1, TIRNA::CONTROL_T2},
                    Classified{"control_t*(5): A[ P.Start U P.Goal ]", 27, 1, TIRNA::CONTROL_T1},
                    Classified{"control_t*: A<> P.Goal", 28, 1, TIRNA::AF},
                    Classified{"{ P.Start } control: A<> P.Goal", 30, 0, TIRNA::PO_CONTROL},
                    Classified{"{ P.Start } control: A[] !P.Lost", 32, 0, TIRNA::PO_CONTROL},
                    Classified{"loadStrategy {x} -> {} (\"file.json\")", 38, 2, TIRNA::LOAD_STRAT}));

TEST(Classification, BuchiOperandsAreTheInvariantAndTheGoal)
{
    CheckedGame checked(game);
    const Property& record = checked.parse("control: A[] (P.Start && A<> P.Goal)");
    EXPECT_EQ(record.formula[0].toString(), "P.Start");
    // The goal is expected without its A<>, because the Büchi expression is built from the operand
    // inside it.
    EXPECT_EQ(record.formula[1].toString(), "P.Goal");
}

TEST(Classification, ABuchiGoalBeforeTheInvariantIsNoBuchiObjective)
{
    CheckedGame checked(game);
    // Only (s && A<> g) is the Buchi form; (A<> g && s) stays a safety objective over the conjunction.
    const Property& record = checked.parse("control: A[] (A<> P.Goal && P.Start)");
    // The right-hand operand of the conjunction is P.Start and not an A<> formula, so the query
    // falls through to the four plain objectives, where A[] gives 16.
    EXPECT_EQ(record.type, 16);
    ASSERT_EQ(record.formula.getKind(), TIRNA::AG);
    EXPECT_EQ(record.formula[0].getKind(), TIRNA::AND);
    EXPECT_EQ(record.formula[0][0].getKind(), TIRNA::AF);
    EXPECT_EQ(record.formula[0][1].toString(), "P.Start");
}

TEST(Classification, RefusesTheFormsNoSolverAnswers)
{
    CheckedGame checked(game);
    // Weak until, like A[] in the next check, has no time-optimal type: the lookup gives -1 and
    // the message for time-optimal forms is chosen.
    EXPECT_EQ(checked.parseError("control_t*(5): A[ P.Start W P.Goal ]"),
              "$Invalid_type_of_time_optimal_control_synthesis_property");
    EXPECT_EQ(checked.parseError("control_t*: A[] P.Start"), "$Invalid_type_of_time_optimal_control_synthesis_property");
    // E<> is none of the four path forms, and the kind is plain CONTROL, so the general message is
    // expected.
    EXPECT_EQ(checked.parseError("control: E<> P.Goal"), "$Invalid_control_synthesis_property_type");
}

// Exposes the typing of a hand-made query kind that the grammar does not build.
class OpenBuilder : public molv::MolvPropertyBuilder
{
public:
    using MolvPropertyBuilder::MolvPropertyBuilder;
    void typeAs(const TIRNA::expression_t& query)
    {
        // typeProperty works on the last record in the list, so one has to be appended first.
        // Calling it directly also lets a refusal reach the test as an exception.
        getProperties().emplace_back().formula = query;
        typeProperty(query);
    }
};

TEST(Refusals, StrictInvariantsRefuseEveryControlQueryButTheBoundedOne)
{
    // The invariant y < 3 is the strict one; the guard x >= 1 is not strict, so only the invariant
    // can cause the refusals below.
    CheckedGame checked("clock x, y; process P() { state Start { y < 3 }, Goal; init Start; "
                        "trans Start -> Goal { guard x >= 1; }; } system P;");
    const std::string key = "$MOLV_properties_cannot_be_checked_for_systems_with_strict_invariants";
    EXPECT_EQ(checked.parseError("control: A[] !P.Goal"), key);
    // Loading solves no game, yet its kind lies in the control range and so goes through the same
    // model check.
    EXPECT_EQ(checked.parseError("loadStrategy {x} -> {} (\"file.json\")"), key);
    // The type is written before the refusal.
    EXPECT_EQ(checked.builder->getProperties().back().type, 38);

    // Shares the document with the first builder, so the strict invariant is still present when
    // the bounded query is typed.
    auto builder = std::make_shared<OpenBuilder>(checked.document, checked.checker->getSystem());
    const TIRNA::expression_t goal = TIRNA::expression_t::createConstant(1);
    // classify looks only at the third operand: it is an A<> formula, which gives type 35 where an
    // until would give 34.
    const TIRNA::expression_t bounded = TIRNA::expression_t::createTernary(
        TIRNA::BOUNDED_CONTROL, TIRNA::expression_t::createConstant(1), TIRNA::expression_t::createConstant(10),
        TIRNA::expression_t::createUnary(TIRNA::AF, goal));
    EXPECT_NO_THROW(builder->typeAs(bounded));
    EXPECT_EQ(builder->getProperties().back().type, 35);
    EXPECT_EQ(builder->getProperties().back().strategyKind, 2);
}

TEST(Refusals, StrictLowerBoundsOnControllableGuardsRefusePartialObservationOnly)
{
    // The edge has no -u- mark, so it is controllable, and x > 2 is a strict lower bound on a
    // clock.
    CheckedGame checked("clock x; process P() { state Start, Goal; init Start; "
                        "trans Start -> Goal { guard x > 2; }; } system P;");
    EXPECT_EQ(checked.parseError("{ P.Start } control: A<> P.Goal"),
              "$(PO)MOLV_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards");
    // The same guard does not stop this query, since strict lower bounds are looked up for
    // PO_CONTROL alone.
    EXPECT_EQ(checked.parseError("control: A<> P.Goal"), "");
}

// Learning runs follow no priorities: on a model with them learning is refused, as every
// statistical query is; the games follow them and are answered.
TEST(Refusals, PrioritiesRefuseLearningButNotGames)
{
    // "P < Q" in the system line is what gives the processes priorities. There are no invariants
    // and no strict guards, so the strictness refusals play no part in the result.
    CheckedGame checked("clock x; process P() { state Start, Goal; init Start; "
                        "trans Start -> Goal { guard x >= 1; }; } "
                        "process Q() { state A, B; init A; trans A -u-> B {}; } system P < Q;");
    for (const char* query : {"minE(x) [<=10] : <> P.Goal", "maxE(x) [<=10] { P.location } -> { x } : <> P.Goal"})
        EXPECT_EQ(checked.parseError(query), "Priorities are not supported") << query;
    EXPECT_EQ(checked.parseError("control: A<> P.Goal"), "");
}

TEST(StrategyNames, DeclarationsUnderAndImitationNameEarlierRecords)
{
    CheckedGame checked(game);
    // Nothing has declared S yet, and the query is a plain reachability one: references are
    // resolved for those too.
    EXPECT_EQ(checked.parseError("E<> P.Goal under S"), "$strategy_not_declared: S");

    const Property& first = checked.parse("strategy S = control: A<> P.Goal");
    EXPECT_EQ(first.strategyName, "S");
    const Property& second = checked.parse("strategy S = control: A[] !P.Lost");
    EXPECT_EQ(second.strategyName, "S");
    EXPECT_EQ(checked.document.getWarnings().back().message, "$Duplicate_definition_of S");
    checked.parse("strategy T = control: A<> P.Goal");

    const Property& under = checked.parse("minE(x) [<=10] : <> P.Goal under S imitate T");
    ASSERT_EQ(under.subjections.size(), 1u);
    // The second declaration took the name over, so S leads to that record and not to the first.
    // Comparing addresses after two more queries also requires that records stay in place while
    // the list grows.
    EXPECT_EQ(under.subjections.front(), &second);
    ASSERT_NE(under.imitation, nullptr);
    EXPECT_EQ(under.imitation->strategyName, "T");
    // The next query starts without references.
    const Property& next = checked.parse("control: A<> P.Goal");
    // The pending references were moved into the previous record when it was typed, so none are
    // left for this one.
    EXPECT_TRUE(next.subjections.empty());
    EXPECT_EQ(next.imitation, nullptr);
}

TEST(StrategyNames, ARecordEmptiedFromTheListNamesNothing)
{
    CheckedGame checked(game);
    checked.parse("strategy S = control: A<> P.Goal");
    // Empties the records but not the map of names: S still has an entry, which no longer matches
    // a record in the list.
    checked.builder->clearProperties();
    EXPECT_EQ(checked.parseError("E<> P.Goal under S"), "$strategy_not_declared: S");
}

TEST(StrategyNames, ADeclarationCutShortByASyntaxErrorIsWithdrawn)
{
    CheckedGame checked(game);
    checked.parse("strategy S = control: A<> P.Goal");
    // The closing parenthesis is missing, so the query ends before its declaration is complete. S
    // was already filed when the declaration began, which is why it can be withdrawn.
    EXPECT_NE(checked.parseError("strategy S = control: A<> (P.Goal"), "");
    // The session withdraws the declarations of a query it refuses.
    EXPECT_EQ(checked.builder->withdrawDeclarations(), std::vector<std::string>{"S"});
    // The first, valid declaration of S is gone as well, because withdrawing removes the map's
    // single entry for the name.
    EXPECT_EQ(checked.parseError("E<> P.Goal under S"), "$strategy_not_declared: S");
}

}  // namespace
