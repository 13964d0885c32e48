// Expression typing: value operators, library functions, comparisons, composite expressions
// and quantifiers, parsed from text over a fixed set of global declarations.

#include <gtest/gtest.h>

#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"

namespace TIRNA {
namespace {

using testing_support::declare;
using testing_support::messages;
using testing_support::parseExpression;
using testing_support::reportedText;

// Several names exist for the contrast they give. S and T are scalar sets of equal size but
// distinct, so s1 == t1 and as[t1] must fail. r1 and r2 share a record type that r3 does not. N
// can be read but not written. n is a second writable integer, so that (b ? i : n) = 3 has two
// writable branches. fr takes a writable reference and refuses N and i + 1, which fcr accepts
// through its const reference. fw writes i and fv does nothing, which decides whether a comma
// warns about a lost call.
const char* const declarations =
    "clock x, y; int i; double d; bool b; int a[4]; const int N = 3; int n; chan ch; "
    "typedef scalar[3] S; S s1; int as[S]; typedef scalar[3] T; T t1; const string str = \"a\"; "
    "typedef struct { int f; } Rec; Rec r1, r2; struct { int g; } r3; clock xs[4]; double da[4]; "
    "int fi(int p) { return p; } void fr(int &p) { } void fc(clock &c) { } void fd(double v) { } "
    "void fch(broadcast chan &c) { } void fcr(const int &p) { } void fv() { } void fw() { i = 1; }";

struct Case
{
    const char* text;
    kind_t type;  // what the type is (or wraps); UNKNOWN: not looked at
    // The complete list of messages in the order they are reported. An empty list also demands
    // that typeExpression answers true.
    std::vector<std::string> errors;
    const char* at = nullptr;  // the text the first error is reported at; null: not looked at
    // As the default is empty, a row that says nothing about warnings asserts that there are none.
    std::vector<std::string> warnings = {};
};

// Needs no members of its own: it gives TEST_P a suite name and brings in GetParam, which hands
// over the table row.
class ExpressionTyping : public ::testing::TestWithParam<Case>
{};

// Runs one table row. The text is parsed over the shared declarations, the parser must be silent,
// and the checker then works on the parsed tree. What the document holds afterwards therefore
// comes from the checker and can be compared as whole lists.
TEST_P(ExpressionTyping, TypesAndReports)
{
    const Case& c = GetParam();
    // Errors and warnings pile up in the document, so a row needs a fresh one to be compared with
    // exact lists.
    TimedAutomataSystem document;
    declare(document, declarations);
    expression_t e = parseExpression(document, c.text);
    // Stops the row here if the declarations or the text fail to parse, since a parser error would
    // be mistaken for one of the checker's. The streamed part is evaluated on failure alone, when
    // there is an error for front() to return.
    ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
    ASSERT_FALSE(e.empty()) << c.text;

    TypeChecker checker(document);
    const bool ok = checker.typeExpression(e);
    EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
    EXPECT_EQ(messages(document.getWarnings()), c.warnings) << c.text;
    // Compares the piece of source text that the first error points to, not a bare offset. For x %
    // 2 it is the whole text, for abs(x) just the operand x.
    if (c.at != nullptr && !document.getErrors().empty()) {
        EXPECT_EQ(reportedText(c.text, document.getErrors().front()), c.at) << c.text;
    }
    // For a failing row UNKNOWN leaves the type open. Rows that report and yet name a type, such
    // as a[2.0] with INT, pin down that the type survives the error.
    if (c.type != UNKNOWN) {
        ASSERT_FALSE(e.getType().empty()) << c.text;
        EXPECT_TRUE(e.getType().is(c.type)) << c.text << " typed " << e.getType().toString();
    }
    // The answer is tested for rows without errors alone, because an error does not settle it: d
    // += 1 reports and answers true, d -= 1 reports and answers false.
    if (c.errors.empty()) {
        EXPECT_TRUE(ok) << c.text;
    }
}

// Many rows come in near pairs that differ in one operand or operator, to pin the order of the
// rules in typeOperator. x < 2.5 is INVARIANT and x > 2.5 is GUARD; 1 - x is DOUBLE and 1 - (x -
// y) is DIFF. Composite rows follow a type through two rules: in (x < 5) imply b the negated
// premise becomes CONSTRAINT, and the disjunction with b then stays CONSTRAINT. Quantifier rows
// with a body of the wrong class expect two messages, the quantifier's own and then the
// $Type_error of the frame.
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
    // Arithmetic over every mixture of clocks, differences, doubles, integers and booleans.
    {"x + i", CLOCK, {}},
    {"i + x", CLOCK, {}},
    {"x - i", CLOCK, {}},
    {"i - x", DOUBLE, {}},
    {"x + y", DOUBLE, {}},
    {"x + d", DOUBLE, {}},
    {"d + x", DOUBLE, {}},
    {"x - d", DOUBLE, {}},
    {"x - true", DOUBLE, {}},
    {"(x + 1) - y", DIFF, {}},
    {"(x - y) + 1", DIFF, {}},
    {"1 + (x - y)", DIFF, {}},
    {"1 - (x - y)", DIFF, {}},
    {"(x - y) + true", DOUBLE, {}},
    {"(x - y) + d", DOUBLE, {}},
    {"(x - y) - x", DOUBLE, {}},
    {"x + (x - y)", DOUBLE, {}},
    {"(x - y) - (x - y)", DOUBLE, {}},
    {"x * 2", DOUBLE, {}},
    {"x / y", DOUBLE, {}},
    {"i / b", INT, {}},
    {"d * i", DOUBLE, {}},
    {"x <? 2", DOUBLE, {}},
    {"i >? b", INT, {}},
    {"i % 2", INT, {}},
    {"x % 2", UNKNOWN, {"$Type_error"}, "x % 2"},
    {"i << b", INT, {}},
    {"d & 1", UNKNOWN, {"$Type_error"}, "d & 1"},
    {"i ^ x", UNKNOWN, {"$Type_error"}},
    {"-x", DOUBLE, {}},
    {"-b", INT, {}},
    {"-(x - y)", DOUBLE, {}},
    {"-str", UNKNOWN, {"$Type_error"}, "-str"},
    {"d'", UNKNOWN, {"$Type_error"}},
    {"(x - y)'", UNKNOWN, {"$Type_error"}},
    {"xs[1]'", RATE, {}},
    {"d + str", UNKNOWN, {"$Type_error"}},
    // Conjunction keeps the weakest common class.
    {"b && i", BOOL, {}},
    {"(x < 5) && b", INVARIANT, {}},
    {"b && (x > d)", GUARD, {}},
    {"(x > d) && (y < 3)", GUARD, {}},
    {"(x != 5) && b", CONSTRAINT, {}},
    {"(x != 5) && (x > d)", CONSTRAINT, {}},
    {"(x' == 2) && (x < 5)", INVARIANT_WR, {}},
    {"b && (x' == 2)", INVARIANT_WR, {}},
    {"(x' == 2) && (x > d)", UNKNOWN, {"$Type_error"}, "(x' == 2) && (x > d)"},
    {"(x' == 2) && (x != 5)", UNKNOWN, {"$Type_error"}},
    {"d && b", UNKNOWN, {"$Type_error"}},
    // A disjunction is an invariant or a guard only beside a plain boolean.
    {"b || (x > d)", GUARD, {}},
    {"(x > d) || b", GUARD, {}},
    {"b || (x' == 2)", INVARIANT_WR, {}},
    {"(x < 5) || (x < 3)", CONSTRAINT, {}},
    {"b || (x != 5)", CONSTRAINT, {}},
    {"(x != 1) || (x > d)", CONSTRAINT, {}},
    {"(x < 5) || (x' == 2)", UNKNOWN, {"$Type_error"}},
    {"b || d", UNKNOWN, {"$Type_error"}},
    {"b xor i", BOOL, {}},
    {"b xor (x < 5)", UNKNOWN, {"$Type_error"}},
    {"not b", BOOL, {}},
    {"!i", BOOL, {}},
    {"!(x > d)", CONSTRAINT, {}},
    {"!(x != 5)", CONSTRAINT, {}},
    {"!d", UNKNOWN, {"$Type_error"}, "!d"},
    {"!(x' == 2)", UNKNOWN, {"$Type_error"}},
    // imply is a disjunction with the negated premise.
    {"b imply (x < 5)", INVARIANT, {}},
    {"b imply (x > d)", GUARD, {}},
    {"(x < 5) imply b", CONSTRAINT, {}},
    {"(x < 5) imply (y < 3)", CONSTRAINT, {}},
    {"b imply i", BOOL, {}},
    {"d imply b", UNKNOWN, {"$Type_error"}},
    // Orderings with the clock on either side.
    {"i < x", INVARIANT, {}},
    {"d < x", INVARIANT, {}},
    {"d <= x", INVARIANT, {}},
    {"x <= d", INVARIANT, {}},
    {"d > x", GUARD, {}},
    {"d >= x", GUARD, {}},
    {"x >= i", INVARIANT, {}},
    {"i >= x", INVARIANT, {}},
    {"x > y", INVARIANT, {}},
    {"x >= d", GUARD, {}},
    {"x <= y - 1", INVARIANT, {}},
    {"(x - y) <= d", INVARIANT, {}},
    {"d < (x - y)", INVARIANT, {}},
    {"(x - y) >= d", BOOL, {}},
    {"(x - y) > i", INVARIANT, {}},
    {"i > (x - y)", INVARIANT, {}},
    {"(x - y) < true", BOOL, {}},
    {"(x - y) < (x - y)", BOOL, {}},
    {"x < (x - y)", GUARD, {}},
    {"(x - y) >= x", GUARD, {}},
    {"b < i", BOOL, {}},
    {"d >= 2", BOOL, {}},
    {"str < 1", UNKNOWN, {"$Type_error"}, "str < 1"},
    {"x' > 1", UNKNOWN, {"$Type_error"}},
    // Equality and disequality.
    {"(x - y) == 2", GUARD, {}},
    {"d == x", GUARD, {}},
    {"x == (x - y)", GUARD, {}},
    {"true == x", GUARD, {}},
    {"d == i", BOOL, {}},
    {"i == b", BOOL, {}},
    {"2 == x'", INVARIANT_WR, {}},
    {"x' == true", INVARIANT_WR, {}},
    {"x' == y", INVARIANT_WR, {}},
    {"x' == str", UNKNOWN, {"$Type_error"}},
    {"ch == ch", BOOL, {}},
    {"s1 == s1", BOOL, {}},
    {"a == a", BOOL, {}},
    {"str == 1", UNKNOWN, {"$Type_error"}},
    {"(x - y) != 2", CONSTRAINT, {}},
    {"2 != (x - y)", CONSTRAINT, {}},
    {"i != x", CONSTRAINT, {}},
    {"x != d", BOOL, {}},
    {"x != true", BOOL, {}},
    {"(x - y) != d", BOOL, {}},
    {"d != i", BOOL, {}},
    {"x' != 2", UNKNOWN, {"$Type_error"}},
    {"r1 != r3", UNKNOWN, {"$Type_error"}},
    // Inline if over clock conditions.
    {"(x > d) ? 1 : 2", INT, {}},
    {"(x < 5 && b) ? d : 1.5", DOUBLE, {}},
    {"(x != 5) ? 1 : 2", UNKNOWN, {"$First_argument_of_inline_if_must_be_an_integer"}, "(x != 5) ? 1 : 2"},
    {"(x' == 2) ? 1 : 2", UNKNOWN, {"$First_argument_of_inline_if_must_be_an_integer"}},
    {"b ? (x < 5) : (y < 3)", UNKNOWN, {"$Incompatible_arguments_to_inline_if"}, "b ? (x < 5) : (y < 3)"},
    {"b ? x : y", CLOCK, {}},
    {"b ? x : 1", UNKNOWN, {"$Incompatible_arguments_to_inline_if"}},
    {"b ? str : str", STRING, {}},
    {"b ? r1 : r2", RECORD, {}},
    {"b ? s1 : t1", UNKNOWN, {"$Incompatible_arguments_to_inline_if"}},
    {"(b ? i : n) = 3", INT, {}},
    {"(b ? x : y) = 1", CLOCK, {}},
    {"(b ? i : N) = 3", UNKNOWN, {"$Left_hand_side_value_expected"}, "b ? i : N"},
    {"(b ? i : b) = 3", UNKNOWN, {"$Left_hand_side_value_expected"}},
    // Assignments to clocks, doubles, integers and booleans.
    {"x = d", CLOCK, {}},
    {"x = y", CLOCK, {}},
    {"x = true", CLOCK, {}},
    {"x = (x - y)", UNKNOWN, {"$Incompatible_types"}, "x = (x - y)"},
    {"d = x", DOUBLE, {}},
    {"d = b", DOUBLE, {}},
    {"i = d", UNKNOWN, {"$Incompatible_types"}, "i = d"},
    {"i = x", UNKNOWN, {"$Incompatible_types"}},
    {"i = b", INT, {}},
    {"b = i", BOOL, {}},
    {"xs[1] = 0", CLOCK, {}},
    {"da[i] = x", DOUBLE, {}},
    {"s1 = t1", UNKNOWN, {"$Incompatible_types"}},
    {"s1 = s1", SCALAR, {}},
    {"a = a", ARRAY, {}},
    {"str = str", UNKNOWN, {"$Left_hand_side_value_expected"}, "str"},
    {"x += 1", CLOCK, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables"}, "x += 1"},
    {"i += d", INT, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables"}},
    {"b += 1", BOOL, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables"}},
    {"5 += 1", INT, {"$Left_hand_side_value_expected"}, "5"},
    {"N += 1", INT, {"$Left_hand_side_value_expected"}, "N"},
    {"x -= 1", UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator"}, "x -= 1"},
    {"i *= d", UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator"}},
    {"i -= b", INT, {}},
    {"i <<= 1", INT, {}},
    {"N |= 1", UNKNOWN, {"$Left_hand_side_value_expected"}, "N"},
    {"i--", INT, {}},
    {"--i", INT, {}},
    {"a[1]++", INT, {}},
    {"b++", UNKNOWN, {"$Integer_expected"}, "b++"},
    {"d--", UNKNOWN, {"$Integer_expected"}},
    {"N++", UNKNOWN, {"$Left_hand_side_value_expected"}, "N"},
    {"--(i + 1)", UNKNOWN, {"$Left_hand_side_value_expected"}, "i + 1"},
    // Library function arguments.
    {"abs(b)", INT, {}},
    {"abs(x)", UNKNOWN, {"$Integer_expected"}, "x"},
    {"abs(x')", UNKNOWN, {"$Integer_expected"}},
    {"fpclassify(d)", UNKNOWN, {"$Integer_expected"}, "d"},
    {"fpclassify(i)", INT, {}},
    {"fabs(x)", DOUBLE, {}},
    {"fabs(str)", UNKNOWN, {"$Number_expected"}, "str"},
    {"sqrt(x - y)", DOUBLE, {}},
    {"round(i)", DOUBLE, {}},
    {"random(x)", DOUBLE, {}},
    {"fint(x)", INT, {}},
    {"ilogb(str)", UNKNOWN, {"$Number_expected"}, "str"},
    {"pow(2, x)", DOUBLE, {}},
    {"hypot(i, b)", DOUBLE, {}},
    {"normal(d, 1)", DOUBLE, {}},
    {"pow(str, ch)", UNKNOWN, {"$Number_expected"}, "ch"},
    {"fmod(str, 1)", UNKNOWN, {"$Number_expected"}, "str"},
    {"fma(x, y, d)", DOUBLE, {}},
    {"fma(str, ch, 1)", UNKNOWN, {"$Number_expected"}, "ch"},
    {"ldexp(d, b)", DOUBLE, {}},
    {"ldexp(x, i)", DOUBLE, {}},
    {"ldexp(str, 1)", UNKNOWN, {"$Number_expected"}, "str"},
    {"ldexp(2.0, x)", UNKNOWN, {"$Integer_expected"}, "x"},
    {"isinf(x)", BOOL, {}},
    {"signbit(str)", UNKNOWN, {"$Number_expected"}},
    {"fabs(x) < 3", BOOL, {}},
    // Quantifiers over clock conditions.
    {"forall (k : int[0,3]) xs[k] <= 5", INVARIANT, {}},
    {"forall (k : int[0,3]) xs[k]' == 1", INVARIANT_WR, {}},
    {"forall (k : int[0,3]) xs[k] != 1", CONSTRAINT, {}},
    {"exists (k : int[0,3]) xs[k]' == 1", UNKNOWN, {"$Boolean_expected", "$Type_error"}, "xs[k]' == 1"},
    {"exists (k : int[0,3]) b", BOOL, {}},
    {"sum (k : int[0,3]) da[k]", DOUBLE, {}},
    {"sum (k : int[0,3]) xs[k] - y", DOUBLE, {}},
    {"sum (k : int[0,3]) (x < 5)", UNKNOWN, {"$Number_expected", "$Type_error"}},
    {"forall (k : S) as[k] > 0", BOOL, {}},
    // Arguments of model functions: the call keeps its return type, a misfit is reported at it.
    {"fi(b)", INT, {}},
    {"fi(x)", UNKNOWN, {"$Incompatible_argument"}, "x"},
    {"fi(d)", UNKNOWN, {"$Incompatible_argument"}, "d"},
    {"fr(i)", VOID_TYPE, {}},
    {"fr(a[1])", VOID_TYPE, {}},
    {"fr(N)", UNKNOWN, {"$Incompatible_argument"}, "N"},
    {"fr(i + 1)", UNKNOWN, {"$Incompatible_argument"}, "i + 1"},
    {"fr(b)", UNKNOWN, {"$Incompatible_argument"}, "b"},
    {"fcr(N)", VOID_TYPE, {}},
    {"fcr(i + 1)", VOID_TYPE, {}},
    {"fcr(d)", UNKNOWN, {"$Incompatible_argument"}, "d"},
    {"fc(x)", VOID_TYPE, {}},
    {"fc(xs[1])", VOID_TYPE, {}},
    {"fc(i)", UNKNOWN, {"$Incompatible_argument"}, "i"},
    {"fd(x)", VOID_TYPE, {}},
    {"fd(i)", VOID_TYPE, {}},
    {"fd(x - y)", UNKNOWN, {"$Incompatible_argument"}, "x - y"},
    {"fd(str)", UNKNOWN, {"$Incompatible_argument"}, "str"},
    {"fch(ch)", VOID_TYPE, {}},
};

// Makes one test of each row. Without a name generator the tests are numbered by their place in
// the table, so inserting a row shifts the numbers after it; the text streamed by the assertions
// is what identifies a row.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionTyping, ::testing::ValuesIn(cases));

// An absent expression must pass without a report, since typeExpression returns before it asks for
// a kind or an operand.
TEST(ExpressionTypingFrame, EmptyExpressionIsAccepted)
{
    TimedAutomataSystem document;
    TypeChecker checker(document);
    EXPECT_TRUE(checker.typeExpression(expression_t()));
    EXPECT_FALSE(document.hasErrors());
}

// The tree is a comparison over a sum over a modulo, and the fault sits in the modulo. The two
// levels above must fail without a message of their own, or the list would hold more than one
// $Type_error.
TEST(ExpressionTypingFrame, OneFaultDeepInsideIsReportedOnceAtItsPlace)
{
    TimedAutomataSystem document;
    declare(document, declarations);
    expression_t e = parseExpression(document, "(7 % 2.0) + 1 < i");
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(e));
    ASSERT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Type_error"});
    // e[0] is the sum and e[0][0] the modulo 7 % 2.0, so the report has to point at the innermost
    // faulty node and not at the text as a whole.
    EXPECT_EQ(document.getErrors()[0].position, e[0][0].getPosition());
    EXPECT_EQ(document.getErrors()[0].context, "(typechecking)");
    // BOOL is what a well-typed comparison of integers would get. A failed operand makes the frame
    // return before setType, so that type must not show up.
    EXPECT_TRUE(e.getType().empty() || e.getType().getKind() != BOOL);
}

TEST(ExpressionTypingFrame, CommaNeedsStorableOrVoidOperandsAndWarnsAtALostLeftValue)
{
    // A lone expression text has no comma operator: the comma is made over parsed operands.
    struct Case
    {
        const char* left;
        const char* right;
        kind_t type;  // UNKNOWN: the comma fails
        std::vector<std::string> errors;
        // Index into the comma, 0 for left and 1 for right. It also places the first warning when
        // no error is expected, and is not read when nothing is reported.
        int reportedAt;  // operand the first report is at
        std::vector<std::string> warnings;
    };
    // The left operand is judged by its effect, the right one is not: i on the left draws a
    // warning, while x on the right passes silently. fv() has the admitted void type, but its
    // empty body does nothing, so it warns, whereas fw() is accepted as a void result. The last
    // row has two unfit operands and expects one message at operand 0, because the loop over the
    // operands stops at the first misfit.
    const Case cases[] = {
        {"i = 1", "x", CLOCK, {}, 0, {}},
        {"i = 1", "a[1] = 2", INT, {}, 0, {}},
        {"i", "i = 1", INT, {}, 0, {"$Expression_does_not_have_any_effect"}},
        {"fv()", "1", INT, {}, 0, {"$Expression_does_not_have_any_effect"}},
        {"i = 1", "fw()", VOID_TYPE, {}, 0, {}},
        {"ch", "i", UNKNOWN, {"$Incompatible_type_for_comma_expression"}, 0, {}},
        {"i = 1", "ch", UNKNOWN, {"$Incompatible_type_for_comma_expression"}, 1, {}},
        {"x < 5", "i = 1", UNKNOWN, {"$Incompatible_type_for_comma_expression"}, 0, {}},
        {"ch", "x < 5", UNKNOWN, {"$Incompatible_type_for_comma_expression"}, 0, {}},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem document;
        declare(document, declarations);
        const expression_t left = parseExpression(document, c.left);
        // Both operands are parsed into the same document, so that they refer to the same
        // declarations and their reports end up in one place.
        const expression_t right = parseExpression(document, c.right);
        ASSERT_FALSE(document.hasErrors()) << c.left << ", " << c.right;
        expression_t comma = expression_t::createBinary(COMMA, left, right, left.getPosition());
        TypeChecker checker(document);
        const bool ok = checker.typeExpression(comma);
        EXPECT_EQ(messages(document.getErrors()), c.errors) << c.left << ", " << c.right;
        EXPECT_EQ(messages(document.getWarnings()), c.warnings) << c.left << ", " << c.right;
        // Unlike in the table above, the answer can be compared in each row here, because a comma
        // that reports an error also fails.
        EXPECT_EQ(ok, c.type != UNKNOWN) << c.left << ", " << c.right;
        if (c.type != UNKNOWN) {
            ASSERT_FALSE(comma.getType().empty());
            EXPECT_TRUE(comma.getType().is(c.type)) << c.left << ", " << c.right;
        } else {
            // The comma is built without a type, and a failing rule returns its final answer
            // before the frame stores one.
            EXPECT_TRUE(comma.getType().empty()) << c.left << ", " << c.right;
        }
        // No row expects both errors and warnings, so the warnings are the list to look at
        // whenever no error is expected.
        const auto& reports = c.errors.empty() ? document.getWarnings() : document.getErrors();
        if (!reports.empty()) {
            EXPECT_EQ(reports[0].position, comma[c.reportedAt].getPosition()) << c.left << ", " << c.right;
        }
    }
}

// Costs are neither integers nor numbers to the checker. They pass where a rule asks hasCostType,
// namely on the left of += and under a rate, and the other rows show them being refused.
TEST(ExpressionTypingFrame, CostsTakeOnlyIncrementsAndHaveRates)
{
    // Hides the Case of the enclosing namespace within this test; positions and warnings are not
    // compared here, so it has no fields for them.
    struct Case
    {
        const char* text;
        kind_t type;  // UNKNOWN: the expression fails
        std::vector<std::string> errors;
    };
    // c += b passes because the right side may be any integral operand, booleans included, while c
    // += d reports and still keeps the type COST. c -= 1 goes through the shared rule for the
    // other compound assignments, which asks for integral operands on both sides. c++ gets past
    // the test for a writable target and then fails hasIntType. c' == 2 first types c' as RATE and
    // then meets the rate rule of equality.
    const Case cases[] = {
        {"c += 1", COST, {}},
        {"c += b", COST, {}},
        {"c += d", COST, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables"}},
        {"c = 1", UNKNOWN, {"$Incompatible_types"}},
        {"c -= 1", UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator"}},
        {"c++", UNKNOWN, {"$Integer_expected"}},
        {"c'", RATE, {}},
        {"c' == 2", INVARIANT_WR, {}},
        {"c + 1", UNKNOWN, {"$Type_error"}},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem document;
        declare(document, declarations);
        // The declaration language has no word for costs: the variable is added directly.
        document.addVariable(document.getGlobals(), type_t::createPrimitive(COST), "c", {});
        // The parse has to come after the variable is added, otherwise c would not resolve in the
        // text.
        expression_t e = parseExpression(document, c.text);
        ASSERT_FALSE(document.hasErrors()) << c.text;
        TypeChecker checker(document);
        // A += that reports still gives the assignment its type and answers true.
        EXPECT_EQ(checker.typeExpression(e), c.type != UNKNOWN) << c.text;
        EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
        if (c.type != UNKNOWN) {
            ASSERT_FALSE(e.getType().empty()) << c.text;
            EXPECT_TRUE(e.getType().is(c.type)) << c.text;
        }
    }
}

// Covers the early return of typeExpression for kinds without a rule: it neither sets a type nor
// complains about a missing one, but comes after the operands have been typed.
TEST(ExpressionTypingFrame, KindsWithoutRuleKeepTheirBuildersType)
{
    TimedAutomataSystem document;
    TypeChecker checker(document);
    // A member access the builder left untyped stays untyped and is accepted.
    expression_t member = expression_t::createDot(expression_t::createConstant(1), 0);
    // Makes sure the starting point is really untyped; with a type in place the later check would
    // say nothing about the early return.
    ASSERT_TRUE(member.getType().empty());
    EXPECT_TRUE(checker.typeExpression(member));
    EXPECT_TRUE(member.getType().empty());
    // A constant keeps its own type handle.
    expression_t constant = expression_t::createConstant(4);
    const type_t before = constant.getType();
    EXPECT_TRUE(checker.typeExpression(constant));
    EXPECT_EQ(constant.getType(), before);
    // An operand that fails stops the rule of a kind without rule too.
    expression_t list = expression_t::createNary(
        LIST, {expression_t::createBinary(MOD, expression_t::createConstant(7), expression_t::createDouble(2.0))});
    // LIST has no rule, so the false can come from its operand alone. 7 % 2.0 fails because a
    // double is not integral, and the list must pass the failure on instead of accepting itself.
    EXPECT_FALSE(checker.typeExpression(list));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Type_error"});
    EXPECT_FALSE(document.hasWarnings());
}

TEST(ExpressionTypingFrame, FormulasJoinOnlyByConjunction)
{
    // Builds an operand of a chosen type out of a constant. This works because CONSTANT is a kind
    // without a rule: the checker visits the operand but leaves the type set here alone, so
    // formula types can be tried without parsing a query.
    const auto operand = [](kind_t type) {
        expression_t e = expression_t::createConstant(1);
        e.setType(type_t::createPrimitive(type));
        return e;
    };
    struct Case
    {
        kind_t kind;
        kind_t left;
        kind_t right;
        kind_t result;  // UNKNOWN: "$Type_error"
    };
    // With AND a boolean or a constraint may stand beside a formula, but INVARIANT_WR may not,
    // since hasFormulaType does not take rates. OR has no formula rule, so even two formulas fail.
    // The rows for OR without formulas show the two ways it can go: a rate invariant keeps its
    // class beside a boolean, and a guard beside a constraint drops to CONSTRAINT. XOR wants
    // integral operands and refuses the guard.
    const Case cases[] = {
        {AND, FORMULA, FORMULA, FORMULA},     {AND, FORMULA, BOOL, FORMULA},
        {AND, CONSTRAINT, FORMULA, FORMULA},  {AND, INVARIANT_WR, FORMULA, UNKNOWN},
        {OR, FORMULA, FORMULA, UNKNOWN},      {OR, BOOL, FORMULA, UNKNOWN},
        {OR, INVARIANT_WR, BOOL, INVARIANT_WR}, {OR, GUARD, CONSTRAINT, CONSTRAINT},
        {XOR, GUARD, BOOL, UNKNOWN},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem document;
        TypeChecker checker(document);
        expression_t e = expression_t::createBinary(c.kind, operand(c.left), operand(c.right));
        EXPECT_EQ(checker.typeExpression(e), c.result != UNKNOWN) << c.kind << " " << c.left << " " << c.right;
        if (c.result == UNKNOWN) {
            EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Type_error"});
        } else {
            ASSERT_FALSE(e.getType().empty());
            // Compares the kind itself, which is stricter than the is() used by the other tests.
            EXPECT_EQ(e.getType().getKind(), c.result) << c.kind << " " << c.left << " " << c.right;
        }
    }
    TimedAutomataSystem document;
    TypeChecker checker(document);
    expression_t negated = expression_t::createUnary(NOT, operand(FORMULA));
    // NOT has rules for integral and constraint operands alone, so a formula leaves the result
    // empty and the frame reports it.
    EXPECT_FALSE(checker.typeExpression(negated));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Type_error"});
}

// The number of arguments is right, so the parser has nothing to say and the misfit is left to the
// checker. The integer 1 fits p and 2.0 does not fit q, which gives exactly one message.
TEST(ExpressionTypingFrame, CallArgumentsAreCheckedOneByOne)
{
    TimedAutomataSystem document;
    declare(document, "int f(int p, int q) { return p + q; }");
    ASSERT_FALSE(document.hasErrors());
    expression_t call = parseExpression(document, "f(1, 2.0)");
    ASSERT_FALSE(document.hasErrors());
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(call));
    ASSERT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Incompatible_argument"});
    // call[0] is the callee, so the second argument is call[2].
    EXPECT_EQ(document.getErrors()[0].position, call[2].getPosition());
}

TEST(ExpressionTypingFrame, CallWithTooFewOperandsReadsOnlyTheOperandsThatExist)
{
    TimedAutomataSystem document;
    declare(document, "int f(int p, int q) { return p + q; }");
    symbol_t f = document.getGlobals().frame[document.getGlobals().frame.getIndexOf("f")];
    // A call as a faulty builder would leave it: one argument for two parameters.
    expression_t callee = expression_t::createIdentifier(f, {1, 2});
    // Built by hand to get a short call without the parser's message about the count. Slot 0 of
    // the function type is the return type, handed over as the type of the call.
    expression_t call = expression_t::createNary(FUNCALL, {callee, expression_t::createDouble(1.5, {3, 4})},
                                                 {1, 5}, f.getType()[0]);
    TypeChecker checker(document);
    // Two things make this false, the double passed for an integer and the count mismatch, but the
    // argument alone yields a message.
    EXPECT_FALSE(checker.typeExpression(call));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Incompatible_argument"});
}

// The counterpart with a fitting argument: 1 is accepted for p, so the false comes from the count
// alone. The list is compared before and after the check to show that the checker adds nothing to
// the parser's message.
TEST(ExpressionTypingFrame, WrongArgumentCountIsReportedOnceByTheBuilderNotAgain)
{
    TimedAutomataSystem document;
    declare(document, "int f(int p, int q) { return p + q; }");
    expression_t call = parseExpression(document, "f(1)");
    ASSERT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Wrong_number_of_arguments"});
    TypeChecker checker(document);
    EXPECT_FALSE(checker.typeExpression(call));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Wrong_number_of_arguments"});
}

}  // namespace
}  // namespace TIRNA
