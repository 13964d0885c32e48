/*
 * Drives the expression builder in two ways, by parsing query or model text and by calling its
 * methods directly, and compares the trees it leaves with a printed shape. Each fixture pairs a
 * document with a builder that works on it and declares the names used in its texts. Messages
 * gather in the document during a whole test, so the order of the parses is also the order of the
 * expected messages. The last test feeds cut and damaged texts to the parser and looks at the
 * outcome only where the text is whole.
 */
#include "tirna/builders/expression_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tirna/builders/builder_test_support.h"

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;
using tirna_test::shape;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The names declared in SetUp cover the texts of these tests. The declarations must go in without
// a message, because later checks compare the full list of messages.
class QueryExpressionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(tirna_test::declare(builder, "int x; int y; int cost; bool goal; bool ok; bool p; bool q;"
                                               "bool done; clock t; int a; int b;"),
                  0);
        ASSERT_THAT(errorMessages(document), IsEmpty());
    }

    /// Parses one query and answers what it handed to property.
    expression_t query(const std::string& text)
    {
        // The builder lives as long as the test, so the queries of earlier calls must go before a
        // count of one can hold.
        builder.queries.clear();
        parsePropertyString(text.c_str(), &builder, "");
        EXPECT_EQ(builder.queries.size(), 1u) << text;
        // An entry left here would mean that some operation popped fewer operands than the parser
        // had pushed for it.
        EXPECT_TRUE(builder.getExpressions().empty()) << text;
        // A failed EXPECT does not end the function, so the empty case has to be kept away from
        // back().
        return builder.queries.empty() ? expression_t() : builder.queries.back();
    }

    // Stands before the builder, which is constructed from it: members are built in this order and
    // destroyed in reverse.
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(QueryExpressionTest, ProbabilityBoundsAreStoredAsGreaterOrEqualTests)
{
    // The refused side of the test is turned round: <> becomes [], the formula is negated and 0.3
    // becomes 1 - 0.3 = 0.7. The leading 1 is the bound form of a plain <=, not a number from the
    // text.
    const expression_t below = query("Pr[<=10](<> x > 1) <= 0.3");
    EXPECT_EQ(shape(below), "PROBA_BOX(1, 10, NOT(GT(x, 1)), 0.700000)");
    // The shape shows six decimals only, so the value is compared once more as a double, with the
    // small tolerance that the subtraction needs.
    EXPECT_DOUBLE_EQ(below[3].getDoubleValue(), 0.7);
    EXPECT_EQ(below[0].getPosition(), position_t());

    const expression_t above = query("Pr[<=10](<> x > 1) >= 0.3");
    EXPECT_EQ(shape(above), "PROBA_DIAMOND(1, 10, GT(x, 1), 0.300000)");
    EXPECT_DOUBLE_EQ(above[3].getDoubleValue(), 0.3);

    // The form # is stored as 0. Since 1 - 0.5 is 0.5 again, only the changed kind and the NOT
    // show that the test was turned round.
    EXPECT_EQ(shape(query("Pr[#<=10]([] ok) <= 0.5")), "PROBA_DIAMOND(0, 10, NOT(ok), 0.500000)");
    // A named clock takes the place of the form number and adds a third stack entry to pop.
    EXPECT_EQ(shape(query("Pr[t<=10]([] ok) >= 0.5")), "PROBA_BOX(t, 10, ok, 0.500000)");
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(QueryExpressionTest, EstimatesAndComparisons)
{
    const expression_t estimate = query("Pr[#<=5]([] ok)");
    EXPECT_EQ(shape(estimate), "PROBA_QUANT_BOX(0, true, 5, ok)");
    // The filler for the missing left side was made from the constant 1, so its type has to be
    // checked apart from the shape.
    EXPECT_TRUE(estimate[1].getType().is(BOOL));
    EXPECT_EQ(shape(query("Pr[t<=5](a U b)")), "PROBA_QUANT_DIAMOND(t, a, 5, b)");
    EXPECT_EQ(shape(query("Pr[<=5](<> goal)")), "PROBA_QUANT_DIAMOND(1, true, 5, goal)");
    // The clock on the second side puts q, 7 and t at depths 0 to 2 and moves p and 5 to 3 and 4.
    // The path kinds are stored as number constants, printed here as 111 for <> and 110 for [].
    EXPECT_EQ(shape(query("Pr[<=5](<> p) >= Pr[t<=7]([] q)")),
              "PROBA_COMPARE(1, 5, 111, p, t, 7, 110, q)");
    // Now the clock belongs to the first side: nothing shifts, and t is found at depth 4, below
    // its bound.
    EXPECT_EQ(shape(query("Pr[t<=5](<> p) >= Pr[#<=7]([] q)")),
              "PROBA_COMPARE(t, 5, 111, p, 0, 7, 110, q)");
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(QueryExpressionTest, ExpectedValuesNeedMinOrMax)
{
    // The last operand encodes the word, 1 for max and 0 for min.
    EXPECT_EQ(shape(query("E[<=100; 500](max: cost)")), "PROBA_EXPECTED(1, 100, 500, cost, 1)");
    EXPECT_EQ(shape(query("E[t<=100; 500](min: cost)")), "PROBA_EXPECTED(t, 100, 500, cost, 0)");
    EXPECT_THAT(errorMessages(document), IsEmpty());

    // The refused query reaches property with its operands still on the stack: the query
    // builder takes the top one.
    builder.queries.clear();
    // Called without the query helper, whose check for an empty stack would fail on the operands
    // that a refusal leaves behind.
    parsePropertyString("E[<=100; 500](avg: cost)", &builder, "");
    EXPECT_THAT(errorMessages(document), ElementsAre("min or max expected"));
}

TEST_F(QueryExpressionTest, AnUnknownAggregateTouchesNothing)
{
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    // Besides an unknown word, the list holds a wrong case, a longer word that begins with max,
    // and no word at all, so a match by prefix or without regard to case would show.
    for (const char* aggregate : {"avg", "Min", "maxi", ""}) {
        builder.exprNar(100);
        builder.exprNar(500);
        builder.exprId("cost");
        try {
            // Bound form 1 has no clock, so the three entries pushed above are exactly what an
            // accepted call would pop.
            builder.exprProbaExpected(1, aggregate);
            ADD_FAILURE() << aggregate << " accepted";
        } catch (const TypeException& error) {
            EXPECT_STREQ(error.what(), "min or max expected");
        }
        // Stops the test on a wrong size, because the lines below index three entries.
        ASSERT_EQ(stack.size(), 3u) << aggregate;
        EXPECT_EQ(stack[2].getValue(), 100);
        EXPECT_EQ(stack[1].getValue(), 500);
        EXPECT_EQ(shape(stack[0]), "cost");
        // The refusal left the operands in place, so they are removed by hand before the next
        // word.
        builder.pop(3);
    }
}

TEST_F(QueryExpressionTest, NumbersOfTheQueryHaveNoTextButTheThresholdHas)
{
    // A position other than the default is set first; otherwise the two kinds of operand could not
    // be told apart.
    builder.setPosition(4, 20);
    builder.exprNar(10);
    builder.exprId("ok");
    builder.exprProbaQualitative(1, BOX, GE, 0.25);
    const expression_t query = builder.getExpressions().top();
    EXPECT_EQ(query.getPosition(), position_t(4, 20));
    EXPECT_EQ(query[0].getPosition(), position_t());
    EXPECT_EQ(query[3].getPosition(), position_t(4, 20));
    // The node is built without a type argument, and its type stays empty.
    EXPECT_TRUE(query.getType().empty());

    builder.exprNar(2);
    builder.exprNar(3);
    // One observed expression and no filter: 3 is the expression, 2 the bound, and 7 comes in as a
    // parameter. The probability query from above stays below them on the stack.
    builder.exprSimulate(7, 1, 1, false, 0);
    EXPECT_EQ(builder.getExpressions().top()[0].getPosition(), position_t());
    EXPECT_EQ(builder.getExpressions().top()[0].getValue(), 7);
}

TEST_F(QueryExpressionTest, ScenariosNameTheirSymbolWhetherOrNotItResolves)
{
    builder.setPosition(2, 9);
    builder.exprScenario("x");
    const expression_t known = builder.getExpressions().top();
    EXPECT_EQ(shape(known), "SCENARIO(x)");
    EXPECT_EQ(known.getPosition(), position_t(2, 9));
    // The identifier inside has the default position, while the scenario around it has the one set
    // above.
    EXPECT_EQ(known[0].getPosition(), position_t());
    // An unknown name still pushes its node, with an empty symbol, and the message list stays
    // empty.
    builder.exprScenario("unknown");
    EXPECT_TRUE(builder.getExpressions().top()[0].getSymbol().empty());
    EXPECT_EQ(builder.getExpressions().size(), 2u);
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(QueryExpressionTest, SimulationsListTheObservedExpressionsInOrder)
{
    EXPECT_EQ(shape(query("simulate 10 [<=100] {x, y}")), "SIMULATE(10, 1, 100, x, y)");
    // From the top lie done, y, x and 100. The count 3 is written before the filter in the text
    // but is stored after it.
    EXPECT_EQ(shape(query("simulate 10 [<=100] {x, y} : 3 : done")), "SIMULATE_FILTER(10, 1, 100, x, y, done, 3)");
    // Without a count in the text the parser hands over 0.
    EXPECT_EQ(shape(query("simulate 10 [<=100] {x, y} : done")), "SIMULATE_FILTER(10, 1, 100, x, y, done, 0)");
    // With one expression and no filter the bound is at depth 1 and the clock at 2.
    EXPECT_EQ(shape(query("simulate 4 [t<=9] {x}")), "SIMULATE(4, t, 9, x)");
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(QueryExpressionTest, MinimumAndMaximumExpectations)
{
    // The price is written before the bound and so lies deepest: goal, two placeholders and 10
    // fill depths 0 to 3 and cost is at 4.
    const expression_t min = query("minE(cost) [<=10] : <> goal");
    EXPECT_EQ(shape(min), "MIN_EXP(1, 10, goal, cost, 0, true, true)");
    EXPECT_TRUE(min[5].getType().is(BOOL));  // the placeholders keep their type
    const expression_t max = query("maxPr [<=10] : <> goal");
    EXPECT_EQ(shape(max), "MAX_EXP(1, 10, goal, goal, 0, true, true)");
    EXPECT_EQ(max[3], max[2]);  // the goal is the price itself
    // No price is written, so the constant 1 is stored. The clock t makes five entries to pop, and
    // with both lists present each has the type LIST.
    EXPECT_EQ(shape(query("maxE [t<=10] {x} -> {y} : <> goal")), "MAX_EXP(t, 10, goal, 1, 0, LIST(x), LIST(y))");
    EXPECT_THAT(errorMessages(document), IsEmpty());

    // Comes after the check for no messages, since this one adds a message. The shape shows that
    // the query is built in spite of it.
    EXPECT_EQ(shape(query("minE [<=10] : [] goal")), "MIN_EXP(1, 10, goal, 1, 0, true, true)");
    EXPECT_THAT(errorMessages(document), ElementsAre("$Wrong_path_quantifier"));
}

TEST_F(QueryExpressionTest, FeatureListsAreTypedOnlyWhenBothAreGiven)
{
    const expression_t lists = query("loadStrategy {a} -> {b} (\"f\")");
    // The file is written last but stored first. The placeholders of the plain form below stay
    // BOOL, as neither list is typed unless both are there.
    EXPECT_EQ(shape(lists), "LOAD_STRAT(string#0, LIST(a), LIST(b))");
    EXPECT_TRUE(lists[1].getType().is(LIST));
    EXPECT_TRUE(lists[2].getType().is(LIST));
    const expression_t plain = query("loadStrategy (\"f\")");
    EXPECT_EQ(shape(plain), "LOAD_STRAT(string#0, true, true)");
    EXPECT_TRUE(plain[1].getType().is(BOOL));
}

TEST_F(QueryExpressionTest, NaryListsAndSupremum)
{
    EXPECT_EQ(shape(query("sup{ok}: x, y")), "123(ok, LIST(x, y))");
    // Without a predicate in braces the first operand is true.
    EXPECT_EQ(shape(query("inf: x")), "124(true, LIST(x))");
    // A list of no elements pops nothing and pushes an empty node, which matters here because the
    // stack is empty before the call.
    builder.exprNary(LIST, 0);
    EXPECT_EQ(builder.getExpressions().top().getSize(), 0u);
    EXPECT_EQ(builder.getExpressions().top().getKind(), LIST);
}

TEST_F(QueryExpressionTest, MitlFormulas)
{
    // <>[2, 5] is stored as an until whose left side is the atom 1, and [][0, 4] below as a
    // release whose left side is the atom 0.
    EXPECT_EQ(shape(query("Pr (<>[2, 5] (X p))")),
              "MITL_FORMULA(MITL_UNTIL(MITL_ATOM(1), 2, 5, MITL_NEXT(MITL_ATOM(p))))");
    EXPECT_EQ(shape(query("Pr ([][0, 4] p)")), "MITL_FORMULA(MITL_RELEASE(MITL_ATOM(0), 0, 4, MITL_ATOM(p)))");
    EXPECT_EQ(shape(query("Pr (a U[0, 10] b)")),
              "MITL_FORMULA(MITL_UNTIL(MITL_ATOM(a), 0, 10, MITL_ATOM(b)))");
    // The interval reaches the node as written, even with the larger number first.
    EXPECT_EQ(shape(query("Pr (p R[7, 3] q)")), "MITL_FORMULA(MITL_RELEASE(MITL_ATOM(p), 7, 3, MITL_ATOM(q)))");
    // A query without any MITL operator still gets an atom inside the formula.
    EXPECT_EQ(shape(query("Pr x > 1")), "MITL_FORMULA(MITL_ATOM(GT(x, 1)))");
    EXPECT_EQ(shape(query("Pr ((X p) && q)")), "MITL_FORMULA(MITL_CONJ(MITL_NEXT(MITL_ATOM(p)), MITL_ATOM(q)))");
    EXPECT_EQ(shape(query("Pr ((X p) || (X q))")),
              "MITL_FORMULA(MITL_DISJ(MITL_NEXT(MITL_ATOM(p)), MITL_NEXT(MITL_ATOM(q))))");
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(QueryExpressionTest, MitlAtomsAreNeverWrappedTwice)
{
    builder.exprId("p");
    builder.exprMitlAtom();
    const expression_t atom = builder.getExpressions().top();
    EXPECT_EQ(atom.getKind(), MITL_ATOM);
    // The second call finds an MITL formula and changes nothing, so exprMitlNext wraps the very
    // atom stored above.
    builder.exprMitlAtom();
    builder.exprMitlNext();
    EXPECT_EQ(builder.getExpressions().top()[0], atom);
    builder.exprId("q");
    builder.exprMitlConj();
    // q was pushed without exprMitlAtom, and the conjunction keeps it plain. In parsed text it has
    // become an atom by then, as the previous test shows.
    EXPECT_EQ(shape(builder.getExpressions().top()), "MITL_CONJ(MITL_NEXT(MITL_ATOM(p)), q)");
}

TEST_F(QueryExpressionTest, ObserverLocation)
{
    template_t& observer = document.addTemplate("Obs", frame_t::createFrame());
    observer.addLocation("lmin", {}, {});
    observer.addLocation("lmax", {}, {});
    document.addProcess(observer);
    document.observerName = "Obs";
    const expression_t location = builder.makeObserverLocationExpr();
    EXPECT_EQ(shape(location), "OBSERVER_LOCATION(DOT(Obs), DOT(Obs))");
    // Both operands print as DOT(Obs), so only the index tells one location from the other.
    EXPECT_EQ(location[0].getIndex(), 0);
    EXPECT_EQ(location[1].getIndex(), 1);
    EXPECT_TRUE(location[1].getType().is(BOOL));
}

// ---- dynamic processes ---------------------------------------------------------------------

class DynamicExpressionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame_t parameters = frame_t::createFrame();
        parameters.addSymbol("id", type_t::createPrimitive(INT));
        templ = &document.addDynamicTemplate("D", parameters);
        // Later, added below, does not get this flag, and a quantifier over it is answered with a
        // message of its own.
        templ->isDefined = true;
        templ->frame.addSymbol("v", type_t::createPrimitive(INT));
        templ->addLocation("home", {}, {});
        document.addDynamicTemplate("Later", frame_t::createFrame());
        ASSERT_EQ(tirna_test::declare(builder, "int g;"), 0);
    }

    /// Parses model text (spawn and exit are words of the model language).
    expression_t parse(const std::string& text)
    {
        return balanced(tirna_test::parsedExpression(builder, text), text);
    }

    /// Parses the expression as the operand of a reachability query (numOf, foreach and X are
    /// words of queries) and answers the operand.
    expression_t query(const std::string& text)
    {
        builder.queries.clear();
        // The prefix makes the text a reachability query, and the helper returns its operand 0, so
        // the expected shapes do not mention E<>.
        parsePropertyString(("E<> " + text).c_str(), &builder, "");
        EXPECT_EQ(builder.queries.size(), 1u) << text;
        EXPECT_TRUE(builder.getExpressions().empty()) << text;
        return balanced(builder.queries.empty() ? expression_t() : builder.queries.back()[0], text);
    }

    expression_t balanced(expression_t result, const std::string& text)
    {
        // Depth 1 is the global frame alone. A higher number, or a bound template, would mean that
        // a Begin was not matched by its End.
        EXPECT_EQ(builder.frameDepth(), 1u) << text;
        EXPECT_TRUE(builder.boundDynamicFrames().empty()) << text;
        return result;
    }

    TimedAutomataSystem document;
    template_t* templ = nullptr;
    DeclarationsBuilder builder{document};
};

TEST_F(DynamicExpressionTest, SpawnExitAndCount)
{
    const expression_t spawn = parse("spawn D(1, 2)");
    EXPECT_EQ(shape(spawn), "SPAWN(D, 1, 2)");
    // The type is taken from the template's identifier, operand 0. The call without arguments
    // below still has that one operand.
    EXPECT_EQ(spawn.getType(), spawn[0].getType());
    EXPECT_EQ(shape(parse("spawn D()")), "SPAWN(D)");
    EXPECT_EQ(parse("exit()").getKind(), EXIT);
    const expression_t count = query("numOf(D)");
    EXPECT_EQ(shape(count), "NUMOF(D)");
    EXPECT_TRUE(count.getType().is(INT));
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(DynamicExpressionTest, QuantifiersReachTheTemplatesDeclarations)
{
    const expression_t all = parse("forall (p : D) (p.v > g)");
    EXPECT_EQ(shape(all), "FORALL_DYNAMIC(p, D, GT(DYNAMIC_MEMBER(v, p), g))");
    EXPECT_TRUE(all.getType().is(BOOL));
    // The path leads from the body through the comparison to the member's process. It must be the
    // very symbol that the quantifier introduces, not just one of the same name.
    EXPECT_EQ(all[2][0][1].getSymbol(), all[0].getSymbol());

    const expression_t location = parse("exists (p : D) (p.home)");
    EXPECT_EQ(shape(location), "EXISTS_DYNAMIC(p, D, DYNAMIC_MEMBER(home, p))");
    EXPECT_TRUE(location[2].getType().is(BOOL));

    const expression_t sum = parse("sum (p : D) (p.v)");
    EXPECT_EQ(shape(sum), "SUM_DYNAMIC(p, D, DYNAMIC_MEMBER(v, p))");
    // The sum is INT because v is. The foreach below is INT without regard to its body.
    EXPECT_TRUE(sum.getType().is(INT));
    EXPECT_TRUE(query("foreach (p : D) (p.v = 0)").getType().is(INT));
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(DynamicExpressionTest, MitlBodiesMakeMitlQuantifiers)
{
    // X g > 0 is more than an atom, so the quantifier becomes the MITL kind and keeps its body as
    // it is.
    EXPECT_EQ(shape(query("forall (p : D) ((X g > 0))")), "MITL_FORALL(p, D, MITL_NEXT(MITL_ATOM(GT(g, 0))))");
    // The template's identifier must be on the stack before Begin, which records the top entry to
    // recognise its scope at the End.
    builder.exprId("D");
    builder.exprExistsAllDynamicBegin("p", "D");
    builder.exprId("g");
    // The body is a lone atom, so End unwraps it and builds the plain kind.
    builder.exprMitlAtom();
    builder.exprExistsAllDynamicEnd("p");
    EXPECT_EQ(shape(builder.getExpressions().top()), "EXISTS_DYNAMIC(p, D, g)");
}

TEST_F(DynamicExpressionTest, UnknownTemplatesAreReportedAndTheScopesStayBalanced)
{
    // g is declared but is no template, so Begin runs and throws after recording its scope. The
    // End can then close it, which the balance check confirms.
    EXPECT_EQ(shape(parse("forall (p : g) (true)")), "FORALL_DYNAMIC(p, g, true)");
    EXPECT_EQ(parse("forall (p : Later) (true)").getKind(), FORALL_DYNAMIC);
    // A template name that is not declared at all skips the scope's opening altogether.
    EXPECT_EQ(parse("forall (p : Nowhere) (true)").getKind(), FORALL_DYNAMIC);
    // The inner End has no scope of its own and must leave that of q alone; closing it would upset
    // the outer End.
    EXPECT_EQ(parse("forall (q : D) (forall (p : Nowhere) (q.v > 0))").getKind(), FORALL_DYNAMIC);
    EXPECT_THAT(errorMessages(document),
                ElementsAre("Unknown dynamic template g", "Template referenced before used",
                            "$Unknown_identifier: Nowhere", "$Unknown_identifier: Nowhere"));
}

TEST_F(DynamicExpressionTest, UnknownMembersLeaveOneExpression)
{
    // The failed member access leaves a single false as the body, so the quantifier finds the two
    // entries it pops.
    EXPECT_EQ(shape(parse("forall (p : D) (p.nothing)")), "FORALL_DYNAMIC(p, D, false)");
    EXPECT_THAT(errorMessages(document), ElementsAre("$Unknown_identifier: nothing"));
}

// The body of a sum over processes ends before a dot: the member is asked of the sum, which
// names no process, and the refusal shows the sum as it was read.
TEST_F(DynamicExpressionTest, AMemberOfASumIsNoMemberOfItsProcesses)
{
    EXPECT_EQ(shape(query("sum (p : D) p.v")), "SUM_DYNAMIC(p, D, p)");
    EXPECT_EQ(shape(query("sum (p : D) (p.v)")), "SUM_DYNAMIC(p, D, DYNAMIC_MEMBER(v, p))");
    EXPECT_THAT(errorMessages(document), ElementsAre("sum (p : D )( p) $is_not_a_structure"));
}

// ---- process sets --------------------------------------------------------------------------

class ProcessSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(tirna_test::declare(builder, "typedef int[0,2] I; typedef int[0,3] J;"), 0);
        frame_t parameters = frame_t::createFrame();
        parameters.addSymbol("i", builder.typeOf("I"));
        parameters.addSymbol("j", builder.typeOf("J"));
        template_t& templ = document.addTemplate("P", parameters);
        templ.frame.addSymbol("local", type_t::createPrimitive(INT));
        document.addProcess(templ);
    }

    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(ProcessSetTest, ACallIndexesTheSet)
{
    tirna_test::expression(builder, "P(1, 2).local");
    const expression_t member = builder.getExpressions().top();
    EXPECT_EQ(shape(member), "DOT(ARRAY(ARRAY(P, 1), 2))");
    // Each argument strips one array level: P is an array, P with one index still is one, and with
    // two it is a process.
    const expression_t call = member[0];
    EXPECT_TRUE(call.getType().is(PROCESS));
    EXPECT_TRUE(call[0].getType().is(ARRAY));
    EXPECT_TRUE(call[0][0].getType().is(ARRAY));
    EXPECT_TRUE(member.getType().is(INT));
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(ProcessSetTest, TooManyArgumentsStopAtTheProcess)
{
    tirna_test::expression(builder, "P(1, 2, 3, 4)");
    const expression_t call = builder.getExpressions().top();
    EXPECT_EQ(shape(call), "ARRAY(ARRAY(ARRAY(ARRAY(P, 1), 2), 3), 4)");
    // The second argument already reaches a process. The third and fourth still build nodes, but
    // with an empty type, and the message comes once, not for each extra argument.
    EXPECT_TRUE(call[0][0].getType().is(PROCESS));
    EXPECT_TRUE(call[0].getType().empty());
    EXPECT_TRUE(call.getType().empty());
    EXPECT_THAT(errorMessages(document), ElementsAre("$Wrong_number_of_arguments"));
}

TEST_F(ProcessSetTest, TooFewArgumentsLeaveAnArrayOfProcesses)
{
    tirna_test::expression(builder, "P(1)");
    // With j missing, one array level is left over, so the result cannot be a single process.
    EXPECT_TRUE(builder.getExpressions().top().getType().is(ARRAY));
    EXPECT_THAT(errorMessages(document), ElementsAre("$Wrong_number_of_arguments"));
}

}  // namespace

namespace {

using namespace TIRNA;

// Every prefix of a query text, and the text with any one character left out, parses to an
// end without a crash (a syntax error inside a quantifier's body may leave its scope open: the
// builder serves that one parse only).
TEST(QueryRecovery, CutAndDamagedQueriesEndCleanly)
{
    const char* queries[] = {
        "Pr[t<=10](<> x > 1 && forall (i : int[0,2]) arr[i] > 0) <= 0.3",
        "Pr[<=5](<> p) >= Pr[t<=7]([] q)",
        "E[t<=100; 500](max: sum (i : int[0,2]) arr[i])",
        "simulate 10 [<=100] {x, exists (i : int[0,2]) arr[i] == x} : 3 : p",
        "minE(x) [<=10] {x} -> {arr[0]} : <> p",
        "Pr (<>[2, 5] (X p) && (p U[0, 3] q))",
        "E<> forall (d : D) (d.v > 0 && exists (e : D) (e.v < d.v))",
        "E<> sum (d : D) d.v + numOf(D) > 2",
    };
    for (const char* query : queries) {
        const std::string text = query;
        std::vector<std::string> variants;
        // The last round, with cut equal to the length, adds the whole text. It has no character
        // to leave out, hence the guard below; a text of n characters gives 2n + 1 variants.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            variants.push_back(text.substr(0, cut));
            if (cut < text.size())
                variants.push_back(text.substr(0, cut) + text.substr(cut + 1));
        }
        for (const std::string& variant : variants) {
            // A new document and builder for each variant, so that a scope left open by one cannot
            // affect the next.
            TimedAutomataSystem document;
            template_t& dynamic = document.addDynamicTemplate("D", frame_t::createFrame());
            dynamic.isDefined = true;
            dynamic.frame.addSymbol("v", type_t::createPrimitive(INT));
            tirna_test::DeclarationsBuilder builder(document);
            tirna_test::declare(builder, "int x; bool p; bool q; clock t; int arr[3];");
            parsePropertyString(variant.c_str(), &builder, "");
            // Only here is the outcome known. For the other variants, reaching the end of the
            // parse is the whole test.
            if (variant == text) {
                EXPECT_EQ(builder.queries.size(), 1u) << text;
                EXPECT_EQ(builder.frameDepth(), 1u) << text;
                EXPECT_TRUE(builder.boundDynamicFrames().empty()) << text;
            }
        }
    }
}

}  // namespace
