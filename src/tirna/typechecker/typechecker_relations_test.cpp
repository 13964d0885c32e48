// Type relations of the checker over types built by hand.

#include <gtest/gtest.h>

#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"

namespace TIRNA {
namespace {

// Checks the type relations in two ways. The first tests build types by hand from primitives,
// ranges, prefixes, labels and records, and compare them directly. Most of the later ones use
// TypedModel, which parses a fixed set of declarations and then parses and types expression texts
// against them, because the predicates read the types that typing leaves on the expressions. Comma
// expressions are put together by hand from typed operands. The expected values also pin down the
// asymmetries of the relations, such as which channel fits which parameter.
type_t primitive(kind_t kind) { return type_t::createPrimitive(kind); }
type_t range(int32_t lower, int32_t upper)
{
    return type_t::createRange(primitive(INT), expression_t::createConstant(lower), expression_t::createConstant(upper));
}
// Each prefix wraps the type built so far, so the last one listed ends up outermost.
type_t channel(std::initializer_list<kind_t> prefixes)
{
    type_t type = primitive(CHANNEL);
    for (kind_t prefix : prefixes)
        type = type.createPrefix(prefix);
    return type;
}

TEST(TypeRelations, Equivalence)
{
    // One side has no bounds, so they are not compared; the next two lines give both sides bounds.
    EXPECT_TRUE(typesEquivalent(range(0, 5), primitive(INT)));
    EXPECT_FALSE(typesEquivalent(range(0, 5), range(0, 6)));
    EXPECT_TRUE(typesEquivalent(range(0, 5), range(0, 5)));
    EXPECT_FALSE(typesEquivalent(primitive(DOUBLE), primitive(INT)));
    EXPECT_TRUE(typesEquivalent(primitive(INT).createPrefix(CONSTANT), primitive(INT)));
    // Both are urgent, so the differing BROADCAST prefix does not matter.
    EXPECT_TRUE(typesEquivalent(channel({URGENT, BROADCAST}), channel({URGENT})));
    EXPECT_FALSE(typesEquivalent(channel({BROADCAST}), channel({})));
    EXPECT_TRUE(typesEquivalent(channel({BROADCAST}), channel({BROADCAST})));
    // Two empty types are not equivalent to each other; emptiness is refused before anything is
    // compared.
    EXPECT_FALSE(typesEquivalent(type_t(), type_t()));

    const type_t ab = type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"});
    EXPECT_TRUE(typesEquivalent(ab, type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"})));
    EXPECT_FALSE(typesEquivalent(ab, type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "c"})));
    // The same two fields in reverse order fail at position 0, where "a" meets "b".
    EXPECT_FALSE(typesEquivalent(ab, type_t::createRecord({primitive(BOOL), primitive(INT)}, {"b", "a"})));

    EXPECT_TRUE(typesEquivalent(type_t::createArray(primitive(INT), range(0, 2)),
                                type_t::createArray(primitive(INT), range(0, 2))));
    // The index ranges differ in their upper bound, 2 against 3, so the equal element types are
    // not enough.
    EXPECT_FALSE(typesEquivalent(type_t::createArray(primitive(INT), range(0, 2)),
                                 type_t::createArray(primitive(INT), range(0, 3))));
}

TEST(TypeRelations, ScalarSetsAreTheSameOnlyFromOneDeclaration)
{
    // The label stands for one declaration. All the sets made here have the bounds 0 and 2, so
    // only label and prefixes can tell them apart.
    const auto scalarSet = [](const std::string& label) {
        return type_t::createRange(primitive(SCALAR), expression_t::createConstant(0), expression_t::createConstant(2))
            .createLabel(label);
    };
    const type_t s = scalarSet("#scalarset1");
    EXPECT_TRUE(sameScalarSet(s, s.createPrefix(CONSTANT)));
    EXPECT_TRUE(sameScalarSet(s, scalarSet("#scalarset1")));
    EXPECT_FALSE(sameScalarSet(s, scalarSet("#scalarset2")));
    // URGENT is not one of the prefixes that are shed, so it is compared with the label on the
    // other side and fails.
    EXPECT_FALSE(sameScalarSet(s, s.createPrefix(URGENT)));
}

TEST(TypeRelations, AssignmentCompatibility)
{
    EXPECT_TRUE(assignmentCompatible(primitive(DOUBLE), primitive(INT), false));
    // The same pair as on the line before, but as an initialiser: the wide rule for doubles is
    // skipped, DOUBLE is not integral, and the types are not equivalent.
    EXPECT_FALSE(assignmentCompatible(primitive(DOUBLE), primitive(INT), true));
    EXPECT_TRUE(assignmentCompatible(primitive(CLOCK), primitive(DOUBLE), true));
    EXPECT_TRUE(assignmentCompatible(primitive(BOOL), range(0, 3), false));
    // COST is not among the targets that take numbers by conversion, and it has no rule in
    // typesEquivalent.
    EXPECT_FALSE(assignmentCompatible(primitive(COST), primitive(INT), false));
}

TEST(TypeRelations, ChannelArguments)
{
    // The argument has to be an identifier of a declared variable. The parameter becomes a
    // reference that is not constant, so a literal or other unwritable argument would be refused
    // before the channel rules are reached.
    const auto fits = [](type_t parameter, type_t argument) {
        TimedAutomataSystem document;
        variable_t* v = document.addVariable(document.getGlobals(), argument, "c", {});
        return argumentFitsParameter(parameter.createPrefix(REF), expression_t::createIdentifier(v->uid));
    };
    EXPECT_TRUE(fits(channel({BROADCAST}), channel({})));
    EXPECT_FALSE(fits(channel({}), channel({BROADCAST})));
    // An urgent channel fits only an urgent parameter; broadcast is no substitute.
    EXPECT_FALSE(fits(channel({BROADCAST}), channel({URGENT})));
    EXPECT_TRUE(fits(channel({URGENT}), channel({BROADCAST})));
}

TEST(TypeRelations, ReferenceParametersNeedWritableArguments)
{
    const expression_t constant = expression_t::createConstant(3);
    // The literal cannot be written to, so the plain reference refuses it. The constant reference
    // and the value parameter below both fall through to assignmentCompatible, where int takes
    // int.
    EXPECT_FALSE(argumentFitsParameter(primitive(INT).createPrefix(REF), constant));
    EXPECT_TRUE(argumentFitsParameter(primitive(INT).createPrefix(CONSTANT).createPrefix(REF), constant));
    EXPECT_TRUE(argumentFitsParameter(primitive(INT), constant));
}

TEST(TypeRelations, ReturnAndStorableTypes)
{
    EXPECT_FALSE(isValidReturnType(type_t::createArray(primitive(INT), range(0, 2))));
    // Return types peel ranges and labels but not CONSTANT, whereas the storable check further
    // down accepts the same type.
    EXPECT_FALSE(isValidReturnType(primitive(INT).createPrefix(CONSTANT)));
    EXPECT_FALSE(isValidReturnType(primitive(CLOCK)));
    EXPECT_TRUE(isValidReturnType(type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"})));
    EXPECT_TRUE(isValidReturnType(range(0, 3)));

    // Clocks are storable though they cannot be returned, and an array takes its answer from its
    // element type.
    EXPECT_TRUE(isStorableValueType(type_t::createArray(primitive(CLOCK), range(0, 2))));
    EXPECT_TRUE(isStorableValueType(primitive(INT).createPrefix(CONSTANT)));
    EXPECT_FALSE(isStorableValueType(primitive(CHANNEL)));
    EXPECT_FALSE(isStorableValueType(primitive(VOID_TYPE)));
}


// ---- predicates over parsed, typed expressions ---------------------------------------------

const char* const declarations =
    "clock x, y; int i, n; const int N = 3; bool b; double d; int a[3]; typedef struct { int f; } Rec; "
    "Rec r; typedef scalar[2] S; S s; typedef scalar[2] T; T t; int[0,N] p; int[0,N] q; int[0,3] k; "
    "int fi(int v) { return v; }";

// The declarations parsed into a document, and a checker made after them.
struct TypedModel
{
    static TimedAutomataSystem& declared(TimedAutomataSystem& document)
    {
        testing_support::declare(document, declarations);
        return document;
    }

    // Parses the text in the declared document and types it in place. The expectations do not stop
    // the test, and they name the text, so a broken case is told apart from a wrong relation.
    expression_t typed(const std::string& text)
    {
        expression_t e = testing_support::parseExpression(document, text);
        EXPECT_FALSE(document.hasErrors()) << text;
        EXPECT_TRUE(checker.typeExpression(e)) << text;
        return e;
    }

    // The name must be one of the globals in the declarations, since its index in the global frame
    // is used directly.
    type_t typeOf(const std::string& name)
    {
        const frame_t& frame = document.getGlobals().frame;
        return frame[frame.getIndexOf(name)].getType();
    }

    // Must stay declared before the checker: members are initialised in this order, and the
    // checker's initialiser fills the document with the declarations before the checker is built
    // on it.
    TimedAutomataSystem document;
    TypeChecker checker{declared(document)};
};

TEST(TypeRelations, WritableTargets)
{
    TypedModel model;
    // Each text must also type correctly, so the false cases are valid expressions that are merely
    // no targets. For instance, b ? i : b mixes int and bool, which an inline if allows but a
    // target does not.
    const std::pair<const char*, bool> cases[] = {
        {"i", true},           {"N", false},          {"a[1]", true},         {"r.f", true},
        {"++i", true},         {"--i", true},         {"i++", false},         {"i--", false},
        {"i = 1", true},       {"i += 1", true},      {"i <<= 1", true},      {"b ? i : n", true},
        {"b ? i : N", false},  {"b ? i : b", false},  {"5", false},           {"i + 1", false},
        {"fi(1)", false},      {"-i", false},
    };
    for (const auto& [text, writable] : cases)
        EXPECT_EQ(isWritableTarget(model.typed(text)), writable) << text;
    // A comma is as writable as its right operand.
    EXPECT_TRUE(isWritableTarget(expression_t::createBinary(COMMA, model.typed("i = 1"), model.typed("n"))));
    // Only the right operand decides: n on the left is writable, but N is a constant.
    EXPECT_FALSE(isWritableTarget(expression_t::createBinary(COMMA, model.typed("n"), model.typed("N"))));
}

TEST(TypeRelations, StrictClockBounds)
{
    TypedModel model;
    struct Case
    {
        const char* text;
        bool lower;
        bool upper;
    };
    // The clock must stand alone against an integral value. So x < d, x < y and (x - y) < 3 give
    // neither bound, while x < 3 && x > 1 gives both, one from each operand.
    const Case cases[] = {
        {"x < 5", false, true},          {"5 < x", true, false},        {"x > 5", true, false},
        {"5 > x", false, true},          {"x <= 5", false, false},      {"x >= 5", false, false},
        {"5 >= x", false, false},        {"b && (x > i)", true, false}, {"x < true", false, true},
        {"x < d", false, false},         {"x < y", false, false},       {"(x - y) < 3", false, false},
        {"x < 3 && x > 1", true, true},  {"!(i < x)", true, false},     {"i < 3", false, false},
    };
    for (const Case& c : cases) {
        const expression_t e = model.typed(c.text);
        EXPECT_EQ(containsStrictLowerBound(e), c.lower) << c.text;
        EXPECT_EQ(containsStrictUpperBound(e), c.upper) << c.text;
    }
}

TEST(TypeRelations, MitlQuantifiersAreFoundAtAnyDepth)
{
    const expression_t atom = expression_t::createConstant(1);
    EXPECT_FALSE(containsMitlQuantifier(expression_t::createBinary(AND, atom, atom)));
    // An empty expression contains nothing, so the search ends with false instead of reading a
    // kind.
    EXPECT_FALSE(containsMitlQuantifier(expression_t()));
    for (const kind_t quantifier : {MITL_EXISTS, MITL_FORALL}) {
        // The quantifier sits two levels down, under NOT in the right operand of AND, so it is
        // found only if the search descends through all operands.
        const expression_t deep = expression_t::createBinary(
            AND, atom, expression_t::createUnary(NOT, expression_t::createUnary(quantifier, atom)));
        EXPECT_TRUE(containsMitlQuantifier(deep));
        EXPECT_TRUE(containsMitlQuantifier(expression_t::createUnary(quantifier, atom)));
    }
}

TEST(TypeRelations, ExpressionsWithoutEffectWarnWhereTheValueIsLost)
{
    // Comma expressions are made by hand: a lone expression text has no comma operator.
    const struct
    {
        const char* left;
        const char* right;  // null: the left expression alone
        const char* warnedAt;  // null: no warning
    } cases[] = {
        {"i + 1", nullptr, "i + 1"}, {"i = 1", "n", "n"},         {"i = 1", "n = 2", nullptr},
        {"i = 1", nullptr, nullptr}, {"i++", nullptr, nullptr}, {"n", "i = 1", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh model for each case keeps the warnings of one expression out of the next.
        TypedModel model;
        expression_t e = model.typed(c.left);
        const expression_t right = c.right == nullptr ? expression_t() : model.typed(c.right);
        // The joined expression takes its type from the right operand, whose value is the one
        // lost. So i = 1, n warns at n, while n, i = 1 gives no warning.
        if (c.right != nullptr)
            e = expression_t::createBinary(COMMA, e, right, e.getPosition(), right.getType());
        model.checker.warnIfWithoutEffect(e);
        const auto& warnings = model.document.getWarnings();
        if (c.warnedAt == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.left;
            continue;
        }
        // Stops the test on a mismatch, because warnings[0] is read next and must exist.
        ASSERT_EQ(testing_support::messages(warnings), std::vector<std::string>{"$Expression_does_not_have_any_effect"})
            << c.left;
        EXPECT_EQ(testing_support::reportedText(c.warnedAt, warnings[0]), c.warnedAt) << c.left;
    }
}

TEST(TypeRelations, DeclaredTypesComparedByTheirBoundsAndScalarSets)
{
    TypedModel model;
    // Both are int[0,N] and match. k is int[0,3], which differs although N is 3, because bounds
    // are compared as expressions.
    EXPECT_TRUE(typesEquivalent(model.typeOf("p"), model.typeOf("q")));
    EXPECT_FALSE(typesEquivalent(model.typeOf("p"), model.typeOf("k")));
    EXPECT_TRUE(typesEquivalent(model.typeOf("s"), model.typeOf("s")));
    // S and T are both scalar[2] but come from separate typedefs, so they are different sets.
    EXPECT_FALSE(typesEquivalent(model.typeOf("s"), model.typeOf("t")));
    EXPECT_TRUE(argumentFitsParameter(model.typeOf("s").createPrefix(REF), model.typed("s")));
    EXPECT_FALSE(argumentFitsParameter(model.typeOf("s").createPrefix(REF), model.typed("t")));
    // Passing by value does not help either: assignment has no conversion between scalar sets.
    EXPECT_FALSE(argumentFitsParameter(model.typeOf("s"), model.typed("t")));
}

TEST(TypeRelations, BranchAndComparisonCompatibility)
{
    EXPECT_TRUE(inlineIfBranchesMatch(primitive(BOOL), range(0, 3)));
    EXPECT_FALSE(inlineIfBranchesMatch(primitive(INT), primitive(DOUBLE)));
    EXPECT_TRUE(inlineIfBranchesMatch(primitive(CLOCK), primitive(CLOCK)));
    // Identical types still fail here, since GUARD is not integral and typesEquivalent has no rule
    // for it.
    EXPECT_FALSE(inlineIfBranchesMatch(primitive(GUARD), primitive(GUARD)));
    EXPECT_TRUE(comparableTypes(primitive(PROCESSVAR), primitive(PROCESSVAR)));
    EXPECT_TRUE(comparableTypes(primitive(BOOL), primitive(INT)));
    EXPECT_FALSE(comparableTypes(primitive(STRING), primitive(INT)));
    // The CONSTANT prefix does not hide the string underneath.
    EXPECT_TRUE(comparableTypes(primitive(STRING), primitive(STRING).createPrefix(CONSTANT)));
}

}  // namespace
}  // namespace TIRNA
