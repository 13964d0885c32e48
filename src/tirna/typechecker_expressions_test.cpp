// Expression typing: value operators, library functions, comparisons, composite expressions
// and quantifiers, parsed from text over a fixed set of global declarations.

#include <gtest/gtest.h>

#include "tirna/typechecker.h"
#include "tirna/typechecker_test_support.h"

namespace TIRNA {
namespace {

using testing_support::declare;
using testing_support::messages;
using testing_support::parseExpression;

// Parses one expression at a time over a fixed set of global declarations, runs the checker on it
// and compares the resulting type and the exact list of messages. Most expressions are rows of a
// table fed to one parameterised test, which declares the globals anew in a fresh document for
// each row, so rows cannot affect each other. Separate tests follow for what the table cannot
// express, such as the position of a report or a call built by hand. The declarations contain
// look-alikes on purpose: two scalar sets of equal size and two records with different fields,
// which must not mix.
const char* const declarations =
    "clock x, y; int i; double d; bool b; int a[4]; const int N = 3; int n; chan ch; "
    "typedef scalar[3] S; S s1; int as[S]; typedef scalar[3] T; T t1; const string str = \"a\"; "
    "typedef struct { int f; } Rec; Rec r1, r2; struct { int g; } r3;";

// One row: the text, the type it must get and the messages it must cause. An empty message list
// also demands that the checker returns true.
struct Case
{
    const char* text;
    kind_t type;  // what the type is (or wraps); UNKNOWN: not looked at
    // Compared as a whole, so an additional, missing or reordered message fails the row.
    std::vector<std::string> errors;
};

class ExpressionTyping : public ::testing::TestWithParam<Case>
{};

TEST_P(ExpressionTyping, TypesAndReports)
{
    const Case& c = GetParam();
    TimedAutomataSystem document;
    declare(document, declarations);
    expression_t e = parseExpression(document, c.text);
    // Stops here if the declarations or the text do not parse, so that later messages can come
    // from the checker alone. The fatal check also stops a row before it goes on with an unusable
    // expression.
    ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
    ASSERT_FALSE(e.empty()) << c.text;

    TypeChecker checker(document);
    const bool ok = checker.typeExpression(e);
    EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
    // Rows with UNKNOWN say nothing about the type, which may well be empty after an error.
    if (c.type != UNKNOWN) {
        ASSERT_FALSE(e.getType().empty()) << c.text;
        // Tests with is, so a type that wraps the expected one, for example with a range, passes
        // too.
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
    // The return value is left open for rows with errors, some of which still get a type.
    if (c.errors.empty()) {
        EXPECT_TRUE(ok) << c.text;
    }
}

// Operand order and the direction of a bound matter: x - 1 stays a clock but 1 - x is a double,
// and the upper bound x < 2.5 is an INVARIANT while x > 2.5 is a GUARD. A row can name both a type
// and an error: a[2.0] reports its index and is still INT, the type of the element. Two messages
// in a row, as for forall over the double d, are one for the body and one for the quantifier
// itself.
const Case cases[] = {
    // Arithmetic over clocks.
    {"x + 1", CLOCK, {}},
    {"1 + x", CLOCK, {}},
    {"x - 1", CLOCK, {}},
    {"1 - x", DOUBLE, {}},
    {"x - y", DIFF, {}},
    {"(x - y) - 1", DIFF, {}},
    {"x + true", DOUBLE, {}},
    {"2 * x", DOUBLE, {}},
    {"i + b", INT, {}},
    {"-d", DOUBLE, {}},
    {"7 % 2.0", UNKNOWN, {"$Type_error"}},
    {"x + str", UNKNOWN, {"$Type_error"}},
    {"i'", UNKNOWN, {"$Type_error"}},
    {"x'", RATE, {}},
    // Comparisons and clock constraints.
    {"i < 3", BOOL, {}},
    {"x <= 5", INVARIANT, {}},
    {"5 <= x", INVARIANT, {}},
    {"x - y < 3", INVARIANT, {}},
    {"3 >= x - y", INVARIANT, {}},
    {"x < i", INVARIANT, {}},
    {"x < 2.5", INVARIANT, {}},
    {"x > 2.5", GUARD, {}},
    {"2.5 > x", GUARD, {}},
    {"x < d", INVARIANT, {}},
    {"x > d", GUARD, {}},
    {"x < true", GUARD, {}},
    {"x == 5", GUARD, {}},
    {"x == y", GUARD, {}},
    {"x != 5", CONSTRAINT, {}},
    {"x != y", BOOL, {}},
    {"d < 3", BOOL, {}},
    {"x' == 2", INVARIANT_WR, {}},
    {"x' == d", INVARIANT_WR, {}},
    {"x' < 2", UNKNOWN, {"$Type_error"}},
    {"b == true", BOOL, {}},
    {"i != 3", BOOL, {}},
    {"x < y + 1", INVARIANT, {}},
    {"x == true", GUARD, {}},
    {"str == str", BOOL, {}},
    {"str < str", UNKNOWN, {"$Type_error"}},
    {"ch < ch", UNKNOWN, {"$Type_error"}},
    {"r1 == r2", BOOL, {}},
    {"r1 == r3", UNKNOWN, {"$Type_error"}},
    {"s1 == t1", UNKNOWN, {"$Type_error"}},
    // Logic.
    {"(x < 5) && (y < 3)", INVARIANT, {}},
    {"(x < 5) || b", INVARIANT, {}},
    {"(x < 5) || (y > 3)", CONSTRAINT, {}},
    {"(x > 5) || (y > 3)", CONSTRAINT, {}},
    {"!(x < 5)", CONSTRAINT, {}},
    // Library functions.
    {"abs(1.5)", UNKNOWN, {"$Integer_expected"}},
    {"fabs(1)", DOUBLE, {}},
    {"ldexp(2.0, 1.5)", UNKNOWN, {"$Integer_expected"}},
    {"fma(1.0, 2, b)", DOUBLE, {}},
    {"fint(2.5)", INT, {}},
    {"isnan(d)", BOOL, {}},
    {"fma(1.0, str, 2)", UNKNOWN, {"$Number_expected"}},
    {"ldexp(str, 1.5)", UNKNOWN, {"$Integer_expected"}},
    {"pow(str, i)", UNKNOWN, {"$Number_expected"}},
    {"ceil(d)", DOUBLE, {}},
    {"ilogb(d)", INT, {}},
    // Assignments and increments.
    {"x = 5", CLOCK, {}},
    {"d = 3", DOUBLE, {}},
    {"b = 3.5", UNKNOWN, {"$Incompatible_types"}},
    {"5 = i", UNKNOWN, {"$Left_hand_side_value_expected"}},
    {"N = 4", UNKNOWN, {"$Left_hand_side_value_expected"}},
    {"i += true", INT, {}},
    {"d += 1", DOUBLE, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables"}},
    {"d -= 1", UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator"}},
    {"b *= 2", BOOL, {}},
    {"x++", UNKNOWN, {"$Integer_expected"}},
    {"(i++)++", UNKNOWN, {"$Left_hand_side_value_expected"}},
    {"(++i)++", INT, {}},
    {"(i = 3)++", INT, {}},
    // Subscripts.
    {"a[2]", INT, {}},
    {"a[2.0]", INT, {"$Incompatible_type"}},
    {"as[s1]", INT, {}},
    {"as[t1]", UNKNOWN, {"$Incompatible_type"}},
    {"a[s1]", INT, {"$Incompatible_type"}},
    {"as[1]", INT, {"$Incompatible_type"}},
    {"i[0]", UNKNOWN, {"$Array_expected"}},
    {"5 = x", UNKNOWN, {"$Incompatible_types"}},
    {"r1 = r2", RECORD, {}},
    {"r1 = r3", UNKNOWN, {"$Incompatible_types"}},
    // Inline if and comma.
    {"b ? 1 : 2.0", UNKNOWN, {"$Incompatible_arguments_to_inline_if"}},
    {"b ? 1 : true", INT, {}},
    {"(x < 5) ? 1 : 2", INT, {}},
    {"d ? 1 : 2", UNKNOWN, {"$First_argument_of_inline_if_must_be_an_integer"}},
    // Quantifiers.
    {"forall (k : int[0,3]) a[k] > 0", BOOL, {}},
    {"exists (k : int[0,3]) x <= k", CONSTRAINT, {}},
    {"sum (k : int[0,3]) a[k]", INT, {}},
    {"forall (k : int[0,3]) a[k]++", BOOL, {"$Expression_must_be_side-effect_free"}},
    {"sum (k : int[0,3]) x", DOUBLE, {}},
    {"forall (k : int[0,3]) d", UNKNOWN, {"$Boolean_expected", "$Type_error"}},
    {"sum (k : int[0,3]) str", UNKNOWN, {"$Number_expected", "$Type_error"}},
    {"forall (k : int[0,3]) x <= k", INVARIANT, {}},
    {"forall (k : int[0,3]) x > d", GUARD, {}},
    {"exists (k : int[0,3]) x > d", CONSTRAINT, {}},
};

// Makes one separate test of each row, so a failing row does not hide the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionTyping, ::testing::ValuesIn(cases));

TEST(ExpressionTypingFrame, EmptyExpressionIsAccepted)
{
    TimedAutomataSystem document;
    TypeChecker checker(document);
    // Optional parts of a model are empty expressions, so typing one must succeed without a
    // report.
    EXPECT_TRUE(checker.typeExpression(expression_t()));
    EXPECT_FALSE(document.hasErrors());
}

// The operators around a faulty operand must fail quietly; otherwise one mistake would cause a
// message at each level above it.
TEST(ExpressionTypingFrame, OneFaultDeepInsideIsReportedOnceAtItsPlace)
{
    TimedAutomataSystem document;
    declare(document, declarations);
    // Parses as a comparison whose left side is a sum whose left side is the faulty remainder, so
    // the fault lies two levels down.
    expression_t e = parseExpression(document, "(7 % 2.0) + 1 < i");
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(e));
    // Fatal on purpose: the lines below read the first error and need it to exist.
    ASSERT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Type_error"});
    // e[0] is the sum and e[0][0] is 7 % 2.0; the report must point there and not at the whole
    // comparison.
    EXPECT_EQ(document.getErrors()[0].position, e[0][0].getPosition());
    EXPECT_EQ(document.getErrors()[0].context, "(typechecking)");
    // The comparison must not end up typed as a valid BOOL when its operand failed.
    EXPECT_TRUE(e.getType().empty() || e.getType().getKind() != BOOL);
}

TEST(ExpressionTypingFrame, CallArgumentsAreCheckedOneByOne)
{
    TimedAutomataSystem document;
    declare(document, "int f(int p, int q) { return p + q; }");
    ASSERT_FALSE(document.hasErrors());
    expression_t call = parseExpression(document, "f(1, 2.0)");
    // Parsing accepts the double argument; the mismatch is left for the checker to find.
    ASSERT_FALSE(document.hasErrors());
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(call));
    ASSERT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Incompatible_argument"});
    // Operand 0 is the function and the arguments follow, so call[2] is 2.0. The position shows
    // that the good first argument is not blamed.
    EXPECT_EQ(document.getErrors()[0].position, call[2].getPosition());
}

// Builds the call by hand because the point is an expression with fewer operands than the function
// has parameters, which the checker must handle without reading past the end.
TEST(ExpressionTypingFrame, CallWithTooFewOperandsReadsOnlyTheOperandsThatExist)
{
    TimedAutomataSystem document;
    declare(document, "int f(int p, int q) { return p + q; }");
    // Looks the function up by name in the global frame, since the call needs its symbol.
    symbol_t f = document.getGlobals().frame[document.getGlobals().frame.getIndexOf("f")];
    // A call as a faulty builder would leave it: one argument for two parameters.
    expression_t callee = expression_t::createIdentifier(f, {1, 2});
    // Has two operands, the callee and 1.5, where a complete call of f has three. The call's type
    // is the first component of the function type.
    expression_t call = expression_t::createNary(FUNCALL, {callee, expression_t::createDouble(1.5, {3, 4})},
                                                 {1, 5}, f.getType()[0]);
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(call));
    // The argument that exists is still checked, and 1.5 does not fit the int p; the message about
    // the missing q comes after it.
    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{"$Incompatible_argument", "$Wrong_number_of_arguments"}));
}

}  // namespace
}  // namespace TIRNA
