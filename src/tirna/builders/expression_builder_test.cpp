/*
 * These tests check the trees, types, positions and error messages an expression builder produces.
 * Some parse a text through tirna_test::parsedExpression and look at the answered tree; others
 * call the builder's callbacks by hand, in the order the grammar would reduce them, and inspect
 * the expression stack after each step. Errors collect in the document for the whole test, so a
 * later assertion on errorMessages also sees what earlier parses reported. Hand-driven tests pop
 * what they push, where a later step counts on the stack's content. A second fixture adds a
 * template instance, to check member access on processes.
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

// googletest constructs a new fixture for each test, so symbols, strings and errors never carry
// over from one test to another. The names declared in SetUp are the globals that the expression
// texts below refer to.
class ExpressionBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a broken declaration shows
        // up here and not as a series of unknown identifiers.
        ASSERT_EQ(tirna_test::declare(builder,
                                      "int x; int y; bool a; bool b; int arr[3]; clock c; chan ch;"
                                      "struct { int f; bool g; } s; const struct { int f; } cs = {1};"
                                      "int f(int v) { return v; }"),
                  0);
        ASSERT_THAT(errorMessages(document), IsEmpty());
    }

    /// Parses one expression and answers it (the top of the stack).
    expression_t parse(const std::string& text) { return tirna_test::parsedExpression(builder, text); }

    // The builder is constructed on this document, so the document must be declared first: members
    // are initialised in declaration order and destroyed in reverse.
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(ExpressionBuilderTest, OperatorsMirrorTheText)
{
    // The rows also fix precedence: `not` binds tighter than `&&`, and `<` tighter than `==`.
    // `imply` gets no node kind of its own, since `a imply b` is rewritten to OR(NOT(a), b).
    const std::pair<const char*, const char*> cases[] = {
        {"x + 1", "PLUS(x, 1)"},
        {"+x", "x"},  // unary plus leaves no trace
        {"-x", "UNARY_MINUS(x)"},
        {"a imply b", "OR(NOT(a), b)"},
        {"not a && b", "AND(NOT(a), b)"},
        {"x < y == y < x", "19(LT(x, y), LT(y, x))"},
        {"arr[1] - 2", "MINUS(ARRAY(arr, 1), 2)"},
        {"a ? x : y", "138(a, x, y)"},
        {"fmax(x, 2)", "31(x, 2)"},
        {"fma(x, y, 1)", "30(x, y, 1)"},
        {"sqrt(x)", "43(x)"},
    };
    // The text is streamed into the failure message because the expected shape alone does not tell
    // which row failed.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(shape(parse(text)), expected) << text;
    // One check after the loop covers every row, because the document keeps the errors of all the
    // parses.
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

// Left-leaning chains grow a level per term without using the parser's stack. Deeper than
// the limit they are cut, with one "$memory_exhausted" for the parse, whether the operator
// pushes a new node (a sum) or wraps the top in place (a postfix operator).
TEST_F(ExpressionBuilderTest, ChainsDeeperThanTheLimitAreCut)
{
    // Taken from the builder itself, so the two rows on each side of the boundary move along when
    // the limit changes.
    constexpr uint32_t limit = ExpressionBuilder::maxExpressionDepth;
    // Writes `first` once and `next` count - 1 times, so that count equals the depth of the tree:
    // a count of 3 gives `x + x + x`, which is PLUS over PLUS over x, or `x++++`, two increments
    // over x.
    auto repeated = [](const std::string& first, const std::string& next, uint32_t count) {
        std::string text = first;
        for (uint32_t i = 1; i < count; ++i)
            text += next;
        return text;
    };
    // For both operators the boundary is tested from both sides: a depth equal to the limit must
    // pass, one more must be cut.
    const struct
    {
        std::string text;
        uint32_t depth;  // of the tree built, when it is not cut
    } cases[] = {
        {repeated("x", " + x", limit), limit},
        {repeated("x", " + x", limit + 1), limit + 1},
        {repeated("x", "++", limit), limit},
        {repeated("x", "++", limit + 1), limit + 1},
        {repeated("x", " - x", 50000), 50000},
    };
    for (const auto& c : cases) {
        // Only the first eight characters go into the trace; the full text may run to many
        // thousands.
        SCOPED_TRACE(c.text.substr(0, 8) + "... " + std::to_string(c.depth));
        // A document and builder per row, since the assertion on a single "$memory_exhausted"
        // would otherwise count the message of an earlier row as well.
        TimedAutomataSystem fresh;
        DeclarationsBuilder parser{fresh};
        ASSERT_EQ(tirna_test::declare(parser, "int x;"), 0);
        const expression_t e = tirna_test::parsedExpression(parser, c.text);
        // The row's own depth selects the expectation, so the table needs no column for the
        // outcome.
        if (c.depth <= limit) {
            EXPECT_THAT(errorMessages(fresh), IsEmpty());
            EXPECT_EQ(e.getDepth(), c.depth);
        } else {
            EXPECT_THAT(errorMessages(fresh), ElementsAre("$memory_exhausted"));
            // A cut parse still answers an expression. Its exact depth is left open; what matters
            // is that code recursing over the tree never meets more than the limit.
            EXPECT_LE(e.getDepth(), limit);
        }
    }
}

TEST_F(ExpressionBuilderTest, LiteralsCarryTheirTypesAndStringsAreStoredOnce)
{
    EXPECT_TRUE(parse("true").getType().is(BOOL));
    const expression_t real = parse("1.5");
    EXPECT_TRUE(real.getType().is(DOUBLE));
    EXPECT_NE(real.getPosition(), position_t());  // the literal's own span, as every literal's

    // The value of a string literal is its index in document.strings: "ab" gets 0, "cd" gets 1,
    // and the second "ab" finds entry 0 again, so the table ends up with two entries, not three.
    EXPECT_EQ(parse("\"ab\"").getValue(), 0);
    EXPECT_EQ(parse("\"cd\"").getValue(), 1);
    const expression_t again = parse("\"ab\"");
    EXPECT_EQ(again.getValue(), 0);
    EXPECT_TRUE(again.getType().is(STRING));
    EXPECT_THAT(document.strings, ElementsAre("ab", "cd"));

    // The callback receives the token with its quotes. Both calls must answer index 2, the next
    // one after 0 and 1, which shows that the sharing also holds without the parser in between.
    builder.exprString("\"\"");
    builder.exprString("\"\"");
    // Neither call popped anything, so both literals are still on the stack to be compared.
    EXPECT_EQ(builder.getExpressions()[0].getValue(), 2);
    EXPECT_EQ(builder.getExpressions()[1].getValue(), 2);
    EXPECT_EQ(document.strings.back(), "");
}

TEST_F(ExpressionBuilderTest, AnUnknownIdentifierLeavesFalseInItsPlace)
{
    // The failed lookup pushes the constant 0 where the identifier would have been. PLUS therefore
    // still finds two operands, and the mistake yields one message instead of a chain of them.
    const expression_t e = parse("zz + 1");
    EXPECT_EQ(e.getKind(), PLUS);
    EXPECT_EQ(e[0].getKind(), CONSTANT);
    EXPECT_EQ(e[0].getValue(), 0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Unknown_identifier: zz"));
}

TEST_F(ExpressionBuilderTest, AssignmentsAndIncrementsTakeTheirTypesAsSpecified)
{
    // An assignment takes the type of its left side.
    const expression_t assignment = parse("x = y");
    EXPECT_EQ(assignment.getType(), assignment[0].getType());
    // Postfix and prefix increments differ here: the postfix form is left without a type, the
    // prefix form has one. Code reading the type of `x++` has to cope with an empty type.
    EXPECT_TRUE(parse("x++").getType().empty());
    EXPECT_FALSE(parse("++x").getType().empty());
    EXPECT_TRUE(parse("arr[0]").getType().is(INT));
    EXPECT_TRUE(parse("x[0]").getType().empty());  // not an array: no type, no report
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(ExpressionBuilderTest, CallsAreCheckedAgainstTheCalleesType)
{
    // The well-formed call comes first, while the error list is still empty, so the following
    // assertion can expect the argument count message alone.
    const expression_t call = parse("f(1)");
    EXPECT_EQ(shape(call), "FUNCALL(f, 1)");
    EXPECT_TRUE(call.getType().is(INT));
    EXPECT_THAT(errorMessages(document), IsEmpty());

    // A wrong number of arguments is reported, but the call is built with all the arguments
    // written, here two for a function of one parameter.
    EXPECT_EQ(shape(parse("f(1, 2)")), "FUNCALL(f, 1, 2)");
    EXPECT_THAT(errorMessages(document), ElementsAre("$Wrong_number_of_arguments"));

    // With a callee that is no function there is no call to build, so the constant 0 takes the
    // place of the whole expression, as with an unknown identifier.
    const expression_t notCallable = parse("x(1)");
    EXPECT_EQ(notCallable.getKind(), CONSTANT);
    EXPECT_EQ(notCallable.getValue(), 0);
    // back() is used because the argument count message from the previous parse is still in the
    // list.
    EXPECT_EQ(errorMessages(document).back(), "$Function_expected");
}

TEST_F(ExpressionBuilderTest, MembersOfRecords)
{
    const expression_t member = parse("s.g");
    EXPECT_EQ(member.getKind(), DOT);
    // Fields are numbered from 0 in declaration order: f is 0 and g is 1.
    EXPECT_EQ(member.getIndex(), 1);
    EXPECT_TRUE(member.getType().is(BOOL));
    EXPECT_TRUE(parse("cs.f").getType().is(CONSTANT));  // the record's const reaches its field

    // When the member lookup fails, the expression before the dot stays on the stack unchanged, so
    // the parser still has an operand to go on with.
    EXPECT_EQ(shape(parse("s.h")), "s");
    EXPECT_EQ(shape(parse("x.f")), "x");
    // The name `location` after a dot is treated apart from ordinary field names: on a plain
    // variable it complains about a missing process, where `x.f` complains about a missing
    // structure.
    EXPECT_EQ(shape(parse("x.location")), "x");
    EXPECT_THAT(errorMessages(document),
                ElementsAre("$has_no_member_named h", "x $is_not_a_structure", "x $is_not_a_process"));
}

TEST_F(ExpressionBuilderTest, QuantifiersBindTheirNameInAScopeOfTheirOwn)
{
    // Child 0 of a quantifier is the identifier it binds and child 1 is the body. In the body `x >
    // y`, child 0 is the x that has to refer to the bound symbol.
    const expression_t all = parse("forall (x : int[0,3]) x > y");
    ASSERT_EQ(all.getKind(), FORALL);
    const symbol_t bound = all[0].getSymbol();
    EXPECT_EQ(all[1][0].getSymbol(), bound);
    symbol_t global;
    ASSERT_TRUE(document.getGlobals().frame.resolve("x", global));
    // The bound x hides the global x without replacing it; they are two distinct symbols with the
    // same name.
    EXPECT_NE(bound, global);
    EXPECT_TRUE(bound.getType().is(CONSTANT));
    // Depth 1 means only the global frame is open. A quantifier that failed to close its frame
    // would leave later names resolving in the wrong scope, as the next line checks.
    EXPECT_EQ(builder.frameDepth(), 1u);
    EXPECT_EQ(parse("x").getSymbol(), global);

    // With the same name bound twice, the innermost binding wins: the i in the body belongs to the
    // inner sum, and the two sums bind different symbols.
    const expression_t nested = parse("sum (i : int[0,3]) sum (i : int[0,2]) i");
    EXPECT_EQ(nested[1][1].getSymbol(), nested[1][0].getSymbol());
    EXPECT_NE(nested[1][0].getSymbol(), nested[0].getSymbol());
    EXPECT_THAT(errorMessages(document), IsEmpty());

    // A range of the wrong type is reported, yet the quantifier is still built and its frame
    // closed, so parsing can continue.
    EXPECT_EQ(parse("exists (v : bool) v").getKind(), EXISTS);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Quantifier_must_range_over_integer_or_scalar_set"));
    EXPECT_EQ(builder.frameDepth(), 1u);
}

TEST_F(ExpressionBuilderTest, TypesOfDeclarations)
{
    ASSERT_EQ(tirna_test::declare(builder, "int i; const int k = 1; meta int m; int[1,5] r; double d;"
                                           "typedef int[0,9] T; T t; scalar[4] S1; scalar[2] S2;"),
              0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    // Answers the type of a global. The lookup is a non-fatal expectation because a lambda that
    // returns a value cannot use ASSERT.
    auto typeOf = [&](const char* name) {
        symbol_t symbol;
        EXPECT_TRUE(document.getGlobals().frame.resolve(name, symbol)) << name;
        return symbol.getType();
    };
    // A plain int is stored as a RANGE whose lower bound is -32768, while `const int` is CONSTANT
    // directly over INT, with no range in between. `meta int` keeps the range under its prefix.
    EXPECT_EQ(typeOf("i").getKind(), RANGE);
    EXPECT_EQ(typeOf("i").getRange().first.getValue(), -32768);
    EXPECT_EQ(typeOf("k").getKind(), CONSTANT);
    EXPECT_EQ(typeOf("k")[0].getKind(), INT);
    EXPECT_EQ(typeOf("m").getKind(), META);
    EXPECT_EQ(typeOf("m")[0].getKind(), RANGE);
    EXPECT_EQ(typeOf("r").getRange().second.getValue(), 5);
    // A variable declared through a typedef keeps the typedef's name as a LABEL around the real
    // type.
    EXPECT_EQ(typeOf("t").getKind(), LABEL);
    EXPECT_EQ(typeOf("t").getLabel(0), "T");
    // Scalar sets are numbered in order of declaration. The label keeps two sets apart even if
    // their ranges have the same size.
    EXPECT_EQ(typeOf("S1").getLabel(0), "#scalarset0");
    EXPECT_EQ(typeOf("S2").getLabel(0), "#scalarset1");
    EXPECT_EQ(typeOf("S2")[0].getKind(), RANGE);
    EXPECT_EQ(typeOf("S2")[0].getRange().second.toString(), "2 - 1");  // not folded
    // Only a typedef name counts as a type. A variable and an unknown name both answer false, and
    // the unknown one reports nothing, as the exact error list below confirms.
    EXPECT_TRUE(builder.isType("T"));
    EXPECT_FALSE(builder.isType("i"));
    EXPECT_FALSE(builder.isType("nothing"));

    // The result is not asserted, since the first declaration is meant to be rejected. The const
    // string in the same text must not add a second message.
    tirna_test::declare(builder, "string str; const string name = \"n\";");
    EXPECT_THAT(errorMessages(document), ElementsAre("$Strings_should_always_be_const"));
    // The rejected declaration must not leave its type behind, or the next declaration would pick
    // up the wrong one.
    EXPECT_EQ(builder.typeDepth(), 0u);
    // Here i is a variable. typeName throws, but it first pushes a placeholder, so the grammar
    // action that follows still finds a type to take.
    EXPECT_THROW(builder.typeName(0, "i"), TypeException);
    EXPECT_EQ(builder.typeDepth(), 1u);  // the void placeholder
}

// The scanner asks isType of every identifier before the grammar reduces it with exprId;
// whatever happens to the scopes between the two, exprId finds what a fresh lookup finds.
TEST_F(ExpressionBuilderTest, IdentifierFoundAfterTheScopesChanged)
{
    // A reference to the builder's live stack, so top() follows every callback made below.
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    symbol_t global;
    builder.exprId("x");
    global = stack.top().getSymbol();
    // Each step removes what it pushed, so that top() in the next step can only be the result of
    // that step.
    builder.pop(1);
    ASSERT_FALSE(global.empty());

    // A scope opened in between binds the name anew.
    EXPECT_FALSE(builder.isType("x"));
    // The isType call above met the global x. The frame opened here comes between that lookup and
    // exprId, so an answer remembered from before would be out of date. typeInt provides the type
    // that exprForAllBegin takes for the bound name.
    builder.typeInt(0);
    builder.exprForAllBegin("x");
    builder.exprId("x");
    const symbol_t bound = stack.top().getSymbol();
    EXPECT_NE(bound, global);
    EXPECT_EQ(bound.getType().getKind(), CONSTANT);
    // ... and closing it gives the outer one back, though isType met the name inside.
    EXPECT_FALSE(builder.isType("x"));
    // Closing the quantifier turns the body on the stack into a single quantifier node, which is
    // why one pop is enough.
    builder.exprForAllEnd("x");
    builder.pop(1);
    builder.exprId("x");
    EXPECT_EQ(stack.top().getSymbol(), global);
    builder.pop(1);

    // Another name, or none, looked up last.
    const std::pair<const char*, const char*> lookups[] = {{"y", "x"}, {"nothing", "x"}, {"x", "x"}, {"a", "y"}};
    // The answer of isType is thrown away; it is called only because it decides which name was
    // looked up last before exprId runs.
    for (const auto& [asked, used] : lookups) {
        builder.isType(asked);
        builder.exprId(used);
        symbol_t expected;
        ASSERT_TRUE(document.getGlobals().frame.resolve(used, expected)) << used;
        EXPECT_EQ(stack.top().getSymbol(), expected) << asked << " then " << used;
        builder.pop(1);
    }
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

// Names of any length: the lookup isType keeps for exprId holds short names only, and two
// long names may agree on every character a short one could have.
TEST_F(ExpressionBuilderTest, LongNamesAreFoundLikeShortOnes)
{
    // Forty characters put every name built on the stem beyond the 31 that are kept, and first and
    // second differ only in their last character. A comparison of shortened names would mix them
    // up.
    const std::string stem(40, 'n');
    const std::string first = stem + "1";
    const std::string second = stem + "2";
    const std::string longType = stem + "T";
    const std::string edge(31, 'e');  // the longest name the lookup keeps
    ASSERT_EQ(tirna_test::declare(builder, "int " + first + "; int " + second + "; int " + edge + "; typedef int[0,3] " +
                                               longType + ";"),
              0);
    EXPECT_TRUE(builder.isType(longType.c_str()));
    EXPECT_FALSE(builder.isType(first.c_str()));
    // This name was never declared and shares its 40 leading characters with the typedef, so it
    // must not be taken for a type.
    EXPECT_FALSE(builder.isType((stem + "3").c_str()));

    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    const std::pair<std::string, std::string> lookups[] = {
        {first, first}, {first, second}, {second, first}, {edge, edge}, {edge, "x"}, {"x", edge}, {longType, edge}};
    // The pairs cover a repeated name, a switch between two long names in both directions, and
    // switches between long, longest kept and short names.
    for (const auto& [asked, used] : lookups) {
        builder.isType(asked.c_str());
        builder.exprId(used.c_str());
        symbol_t expected;
        ASSERT_TRUE(document.getGlobals().frame.resolve(used, expected)) << used;
        EXPECT_EQ(stack.top().getSymbol(), expected) << asked << " then " << used;
        builder.pop(1);
    }
    EXPECT_THAT(errorMessages(document), IsEmpty());
}

TEST_F(ExpressionBuilderTest, ValuesWithoutTextCarryTheDefaultPosition)
{
    // Any position other than the default would do; it only has to be distinguishable from `none`.
    const position_t here(3, 7);
    const position_t none;
    builder.setPosition(here.start, here.end);
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();

    // The value takes the current position but its type does not, so the two have to be checked
    // separately.
    builder.exprTrue();
    EXPECT_EQ(stack.top().getPosition(), here);
    EXPECT_EQ(stack.top().getType().getPosition(), none);
    // A literal has text of its own: a fraction too, so that an error naming it stands there.
    builder.exprDouble(1.5);
    EXPECT_EQ(stack.top().getPosition(), here);
    // The sum consumes this constant and the 1.5 pushed before it. The constant from exprTrue
    // remains below and is not touched again.
    builder.exprNar(4);
    EXPECT_EQ(stack.top().getPosition(), here);
    builder.exprBinary(PLUS);
    EXPECT_EQ(stack.top().getPosition(), here);

    // The bound name's const prefix has no text; the quantifier and its identifier have.
    builder.typeInt(0);
    // The int pushed just before is taken as the range of the bound name. Its own position
    // survives inside the added const prefix, as the check on child 0 of the type shows.
    builder.exprForAllBegin("i");
    builder.exprId("i");
    const symbol_t bound = stack.top().getSymbol();
    EXPECT_EQ(bound.getType().getKind(), CONSTANT);
    EXPECT_EQ(bound.getType().getPosition(), none);
    EXPECT_EQ(bound.getType()[0].getPosition(), here);
    builder.exprForAllEnd("i");
    EXPECT_EQ(stack.top().getPosition(), here);
    EXPECT_EQ(stack.top()[0].getPosition(), here);

    // MITL atoms and interval bounds have no text either.
    builder.exprMitlDiamond(2, 5);
    // Only the new outermost node takes the current position. Its four children, and what the
    // first of them wraps, keep the default one.
    const expression_t until = stack.top();
    EXPECT_EQ(until.getPosition(), here);
    EXPECT_EQ(until[0].getPosition(), none);
    EXPECT_EQ(until[0][0].getPosition(), none);
    EXPECT_EQ(until[1].getPosition(), none);
    EXPECT_EQ(until[2].getPosition(), none);
    EXPECT_EQ(until[3].getPosition(), none);

    // typeString throws, yet it leaves a type on the stack for whoever continues after the error;
    // that type has no position either.
    EXPECT_THROW(builder.typeString(0), TypeException);
    EXPECT_EQ(builder.topType().getPosition(), none);
}

TEST_F(ExpressionBuilderTest, ConditionalsAndTernaries)
{
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    // Operands are pushed in the order of the text: condition, then-value, else-value. The
    // else-value is a double here so that its type differs from that of x, which makes the check
    // on the result's type meaningful.
    builder.exprId("a");
    builder.exprId("x");
    builder.exprDouble(2.0);
    builder.exprInlineIf();
    EXPECT_EQ(shape(stack.top()), "138(a, x, 2.000000)");
    EXPECT_EQ(stack.top().getType(), stack.top()[1].getType());  // typed as the then-value
    builder.exprId("y");
    builder.exprComma();
    EXPECT_EQ(stack.top().getType(), stack.top()[1].getType());  // typed as the second
    builder.pop(1);

    builder.exprId("x");
    builder.exprId("y");
    // Only two operands are on the stack. The flag makes the builder supply the first, giving
    // 115(1, x, y) instead of reaching below x for a third.
    builder.exprTernary(CONTROL_T2, true);  // the first operand missing: the constant 1
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(shape(stack.top()), "115(1, x, y)");
    EXPECT_TRUE(stack.top().getType().empty());
    // The previous result is still on the stack and now serves as the first of three operands, so
    // with the flag off nothing is filled in.
    builder.exprId("a");
    builder.exprId("b");
    builder.exprTernary(CONTROL_T2, false);
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(shape(stack.top()), "115(115(1, x, y), a, b)");
}

TEST_F(ExpressionBuilderTest, ConnectivesOverMitlFormulas)
{
    ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    // Pushes MITL_NEXT(MITL_ATOM(name)), an operand that is already a formula and so forces the
    // connective into its MITL form.
    const auto next = [&](const char* name) {
        builder.exprId(name);
        builder.exprMitlNext();
    };
    next("a");
    builder.exprId("b");
    // One formula among the operands is enough: AND becomes MITL_CONJ and the plain b is wrapped
    // in MITL_ATOM to match.
    builder.exprBinary(AND);
    EXPECT_EQ(shape(stack.top()), "MITL_CONJ(MITL_NEXT(MITL_ATOM(a)), MITL_ATOM(b))");
    EXPECT_EQ(stack.top()[1].getPosition(), position_t());
    // Both operands are formulas this time, so neither gets an additional atom around it.
    next("b");
    builder.exprBinary(OR);
    EXPECT_EQ(shape(stack.top()),
              "MITL_DISJ(MITL_CONJ(MITL_NEXT(MITL_ATOM(a)), MITL_ATOM(b)), MITL_NEXT(MITL_ATOM(b)))");
    builder.pop(1);
    // The plain operand is on the left now, to show that wrapping does not depend on the side.
    builder.exprId("x");
    next("a");
    builder.exprBinary(PLUS);  // any other kind with an MITL operand is a disjunction
    EXPECT_EQ(shape(stack.top()), "MITL_DISJ(MITL_ATOM(x), MITL_NEXT(MITL_ATOM(a)))");
}

TEST_F(ExpressionBuilderTest, QuantifierRangesAreMadeConstOnce)
{
    // The range was written without const, so the quantifier adds the prefix itself: CONSTANT over
    // RANGE.
    const expression_t plain = parse("forall (i : int[0,3]) i > 0");
    const type_t plainType = plain[0].getSymbol().getType();
    EXPECT_EQ(plainType.getKind(), CONSTANT);
    EXPECT_EQ(plainType[0].getKind(), RANGE);

    // Prefix 1 makes the type const before the quantifier sees it. Child 0 must then be INT
    // directly; a second CONSTANT there would mean the prefix was added twice.
    builder.typeInt(1);
    builder.exprForAllBegin("k");
    builder.exprId("k");
    // The end callback alone decides the kind of the node, SUM here although the scope was opened
    // by exprForAllBegin, and the name passed to it need not match the bound one.
    builder.exprSumEnd("ignored");
    const type_t constType = builder.getExpressions().top()[0].getSymbol().getType();
    EXPECT_EQ(builder.getExpressions().top().getKind(), SUM);
    EXPECT_EQ(constType.getKind(), CONSTANT);
    EXPECT_EQ(constType[0].getKind(), INT);
    builder.pop(1);

    // A clock cannot be a range either. As with bool, the message comes once and the node is still
    // built.
    EXPECT_EQ(parse("exists (t : clock) x > 0").getKind(), EXISTS);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Quantifier_must_range_over_integer_or_scalar_set"));
    EXPECT_EQ(builder.frameDepth(), 1u);
}

TEST_F(ExpressionBuilderTest, PrefixMasks)
{
    // Each of the values 1, 2, 4, 8 and 16 has a wrapper, but they do not combine freely: 6 (4 +
    // 2) gives BROADCAST around URGENT, while 3, 5, 9 and 17 give no wrapper at all, just as 0 and
    // 32 do.
    const std::pair<int32_t, std::vector<kind_t>> cases[] = {
        {0, {}}, {1, {CONSTANT}}, {2, {URGENT}}, {3, {}}, {4, {BROADCAST}}, {5, {}},
        {6, {BROADCAST, URGENT}}, {8, {META}}, {9, {}}, {16, {HYBRID}}, {17, {}}, {32, {}},
    };
    for (const auto& [mask, wrappers] : cases) {
        type_t type = builder.applyPrefix(mask, type_t::createPrimitive(CHANNEL));
        for (kind_t wrapper : wrappers) {
            // Wrappers are listed from the outside in. The check is fatal because the next line
            // descends into child 0, which only makes sense if the wrapper is there.
            ASSERT_EQ(type.getKind(), wrapper) << "mask " << mask;
            type = type[0];
        }
        // After all expected wrappers are taken off, the bare channel must remain, which rules out
        // an extra one.
        EXPECT_EQ(type.getKind(), CHANNEL) << "mask " << mask;
    }
}

TEST_F(ExpressionBuilderTest, ScalarSetsInATemplateRestrictTheSymbolsTheirSizeReads)
{
    // The set is sized by N, whose initialiser reads M, so both are collected. Z is read by
    // neither and must stay out of the list.
    ASSERT_EQ(tirna_test::declare(builder, "const int M = 2; const int N = M + 1; const int Z = 5;"), 0);
    template_t& templ = document.addTemplate("P", frame_t::createFrame());
    // The template has to be current while the set is declared, for that is how the builder knows
    // whose restricted symbols to extend. Passing nullptr afterwards returns to the global level.
    builder.enterTemplate(&templ);
    ASSERT_EQ(tirna_test::declare(builder, "scalar[N] s0;"), 0);
    builder.enterTemplate(nullptr);
    EXPECT_THAT(tirna_test::namesOf(templ.restricted), ElementsAre("M", "N"));

    symbol_t s0;
    ASSERT_TRUE(document.getGlobals().frame.resolve("s0", s0));
    // A set declared inside a template carries two labels: the template's name outside and the
    // numbered set inside.
    EXPECT_EQ(s0.getType().getLabel(0), "P::");
    EXPECT_EQ(s0.getType()[0].getLabel(0), "#scalarset0");
}

}  // namespace

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A template P(const int n) with a location, an array sized by its parameter and a scalar set,
// instantiated as Q = P(3) and listed as a process.
class ProcessMemberTest : public ::testing::Test
{
protected:
    // The template is put together through the document's own calls instead of being parsed, so
    // that these tests depend on nothing but member lookup.
    void SetUp() override
    {
        frame_t parameters = frame_t::createFrame();
        const symbol_t n = parameters.addSymbol("n", type_t::createPrimitive(INT).createPrefix(CONSTANT));
        template_t& templ = document.addTemplate("P", parameters);
        templ.addLocation("home", {}, {});
        // The array is indexed by int[0, n - 1], with the parameter left as a symbol in the upper
        // bound. That gives the tests something to substitute: for n = 3 the bound has to read 3 -
        // 1.
        expression_t upper = expression_t::createBinary(MINUS, expression_t::createIdentifier(n),
                                                        expression_t::createConstant(1));
        type_t size = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0), upper);
        templ.frame.addSymbol("arr", type_t::createArray(type_t::createPrimitive(INT), size));
        // The set is declared while the template is current, so that its type is labelled with the
        // template's name, which the process's name must later replace.
        builder.enterTemplate(&templ);
        EXPECT_EQ(tirna_test::declare(builder, "scalar[2] s;"), 0);
        builder.enterTemplate(nullptr);
        // The scalar went into the globals through the test builder; move it into the template.
        symbol_t scalar;
        ASSERT_TRUE(document.getGlobals().frame.resolve("s", scalar));
        templ.frame.addSymbol("sc", scalar.getType());

        // The single argument 3 stands for the single parameter n.
        instance_t& q = document.addInstance("Q", templ, frame_t::createFrame(), {expression_t::createConstant(3)});
        document.addProcess(q);
    }

    expression_t parse(const std::string& text) { return tirna_test::parsedExpression(builder, text); }

    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(ProcessMemberTest, MembersSeeTheArgumentsOfTheirProcess)
{
    // The member's type is seen from the process: n is replaced by the argument 3, and the
    // resulting bound stays an unevaluated difference.
    const expression_t array = parse("Q.arr");
    ASSERT_EQ(array.getKind(), DOT);
    EXPECT_EQ(array.getType().getArraySize().getRange().second.toString(), "3 - 1");

    // A location of a process, used as an expression, has type BOOL.
    const expression_t location = parse("Q.home");
    EXPECT_EQ(location.getKind(), DOT);
    EXPECT_TRUE(location.getType().is(BOOL));

    // The label names the process and no longer the template, so scalars of two instances of one
    // template have different types.
    const expression_t scalar = parse("Q.sc");
    EXPECT_EQ(scalar.getType().getLabel(0), "Q::");

    // `Q.location` is not an entry of the template's frame. INT32_MAX as its index keeps it apart
    // from real member numbers, which start at 0.
    const expression_t current = parse("Q.location");
    EXPECT_EQ(current.getKind(), DOT);
    EXPECT_EQ(current.getIndex(), INT32_MAX);
    EXPECT_TRUE(current.getType().is(LOCATION_EXPR));

    // As with records, a failed lookup leaves the operand itself, here the identifier Q.
    EXPECT_EQ(parse("Q.nothing").getKind(), IDENTIFIER);
    EXPECT_THAT(errorMessages(document), ElementsAre("$has_no_member_named nothing"));
}

TEST_F(ProcessMemberTest, ErrorsCarryTheCurrentPosition)
{
    // The position is set once and stays in force for every later report until it is changed.
    builder.setPosition(5, 9);
    builder.handleError(TypeException("$first"));
    // Two errors at the same position are both kept, in the order they were reported.
    builder.handleError(TypeException("$second"));
    builder.handleWarning(TypeException("$warned"));
    ASSERT_EQ(document.getErrors().size(), 2u);
    EXPECT_EQ(document.getErrors()[0].position, position_t(5, 9));
    EXPECT_EQ(document.getErrors()[1].position, position_t(5, 9));
    EXPECT_EQ(document.getErrors()[1].context, "");
    // Warnings go to a list of their own and do not add to the number of errors.
    ASSERT_EQ(document.getWarnings().size(), 1u);
    EXPECT_EQ(document.getWarnings()[0].message, "$warned");
}

}  // namespace
