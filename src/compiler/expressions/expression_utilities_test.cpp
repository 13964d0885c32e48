// Classification and rewriting of expressions, library opcodes, cached constants and
// channel sets.

#include "compiler/compiler_test_support.h"

#include "base/exceptions.h"

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

// Exercises the compiler's expression helpers against the small model that SetUp compiles before
// each test. Expressions are parsed from text with the fixture's expression(), handed to a helper,
// and the result is compared by truth value, by opcode, by evaluated number or by its printed
// form. The rewriting tests also print the source expression afterwards, because a helper that
// altered shared trees in place would damage every other user of them. The last tests look at
// compiler state instead: the program length after a repeated constant, and the intervals built
// from channel addresses.
class ExpressionUtilities : public CompilerFixture
{
protected:
    void SetUp() override { compile("clock x, y; clock cs[2]; int i; double d; chan a, b, c, q;"); }
};

TEST_F(ExpressionUtilities, ClockReferencesAndFloatingExpressions)
{
    EXPECT_TRUE(isClockReference(expression("x")));
    EXPECT_TRUE(isClockReference(expression("cs[1]")));
    EXPECT_FALSE(isClockReference(expression("x - y")));
    EXPECT_FALSE(isClockReference(expression("i")));
    // A difference of two clocks counts as floating, while a clock on its own does not: a lone
    // clock is classified as a clock reference instead.
    EXPECT_TRUE(isFloatingExpression(expression("x - y")));
    EXPECT_TRUE(isFloatingExpression(expression("d")));
    EXPECT_FALSE(isFloatingExpression(expression("x")));
    EXPECT_FALSE(isFloatingExpression(expression("i + 1")));
}

// The types of clock constraints, and only those, are guard types.
TEST_F(ExpressionUtilities, GuardTypesAreTheTypesOfClockConstraints)
{
    struct Case
    {
        const char* text;
        bool guard;
    };
    const Case cases[] = {
        {"x < 3", true},       {"x - y <= 2", true}, {"x < 3 && i > 0", true}, {"x == 2", true},
        {"i > 0", false},      {"i", false},         {"true", false},          {"x", false},
        {"d", false},          {"x - y", false},     {"d < 1.5", false},       {"i + 1", false},
    };
    for (const Case& c : cases) {
        const TIRNA::type_t type = expression(c.text).getType();
        EXPECT_EQ(isGuardType(type), c.guard) << c.text;
        // Ties the helper to the type kinds themselves, so the table above and the GUARD or
        // INVARIANT kinds cannot drift apart unnoticed.
        EXPECT_EQ(isGuardType(type), type.is(TIRNA::GUARD) || type.is(TIRNA::INVARIANT)) << c.text;
    }
}

TEST_F(ExpressionUtilities, DifferenceTermsOfAComparison)
{
    ClockDifferenceTerms terms;
    const expression_t comparison = expression("x - y + 3 <= 5");
    ClockDifferenceTerms::collect(terms, comparison.get(0), false);
    // The flag negates the right side, which moves it across the comparison: x - y + 3 <= 5
    // becomes x - y + (3 - 5) <= 0. That is why the constant is a MINUS node printed as "3 - 5"
    // and not a folded -2.
    ClockDifferenceTerms::collect(terms, comparison.get(1), true);
    EXPECT_EQ(terms.positive.toString(), "x");
    EXPECT_EQ(terms.negative.toString(), "y");
    ASSERT_FALSE(terms.constant.empty());
    EXPECT_EQ(terms.constant.getKind(), TIRNA::MINUS);
    EXPECT_EQ(terms.constant.toString(), "3 - 5");
}

TEST_F(ExpressionUtilities, SubstitutedConstantLeavesTheOriginal)
{
    const expression_t sum = expression("i + i * 2");
    // The symbol is taken from the first i, yet both occurrences are replaced, giving 7 + 7 * 2 =
    // 21.
    const expression_t replaced = compiler->substituteConstant(sum, sum.get(0).getSymbol(), 7);
    EXPECT_EQ(replaced.toString(), "7 + 7 * 2");
    EXPECT_EQ(sum.toString(), "i + i * 2");
    EXPECT_EQ(compiler->evaluateConstant(replaced), 21);
}

TEST_F(ExpressionUtilities, SubstitutionSharesWhatItDoesNotChange)
{
    const expression_t sum = expression("i + (2 + 3) * 4");
    const expression_t replaced = compiler->substituteConstant(sum, sum.get(0).getSymbol(), 7);
    EXPECT_EQ(replaced.toString(), "7 + (2 + 3) * 4");
    // The right operand contains no i, so it must compare equal as an expression object, not
    // merely print alike.
    EXPECT_TRUE(replaced.get(1) == sum.get(1));
    const expression_t product = sum.get(1);
    EXPECT_TRUE(compiler->substituteConstant(product, sum.get(0).getSymbol(), 7) == product);
    EXPECT_EQ(sum.toString(), "i + (2 + 3) * 4");
}

TEST_F(ExpressionUtilities, ClockPartOfAGuard)
{
    EXPECT_EQ(compiler->clockPartOf(expression("x > 3 && i > 1 && y < 2")).toString(), "x > 3 && y < 2");
    // With no clock conjunct at all the result is an empty expression, which callers have to test
    // for before using it.
    EXPECT_TRUE(compiler->clockPartOf(expression("i > 1")).empty());
    EXPECT_EQ(compiler->clockPartOf(expression("i > 1 && x > 3")).toString(), "x > 3");
}

TEST_F(ExpressionUtilities, LibraryFunctionOpcodes)
{
    EXPECT_EQ(mathFunctionOpcode(TIRNA::ABS_F), Opcode::Abs);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::FABS_F), Opcode::DoubleFAbs);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::EXP_F), Opcode::DoubleExp);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::LOG1P_F), Opcode::DoubleLog1P);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::SQRT_F), Opcode::DoubleSqrt);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::SIN_F), Opcode::DoubleSin);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::ATAN2_F), Opcode::DoubleATan2);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::LOGB_F), Opcode::DoubleLogB);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::COPYSIGN_F), Opcode::DoubleCopySign);
    EXPECT_EQ(mathFunctionOpcode(TIRNA::RANDOM_F), Opcode::DoubleRandom);
    // These kinds have no opcode in the lookup and must raise Bug instead of yielding an unrelated
    // instruction.
    for (std::int32_t kind : {TIRNA::FMOD_F, TIRNA::POW_F, TIRNA::HYPOT_F, TIRNA::NEXTAFTER_F, TIRNA::NORMAL_F})
        EXPECT_THROW(mathFunctionOpcode(kind), Bug) << kind;
}

TEST_F(ExpressionUtilities, ConstantExpressionsAreCachedAndEmittedOnce)
{
    const auto first = compiler->makeConstantExpression(42);
    // Measured after the first request, so any code emitted by the second one would show as a
    // longer program.
    const std::size_t length = program().size();
    const auto second = compiler->makeConstantExpression(42);
    EXPECT_EQ(first, second);
    EXPECT_EQ(program().size(), length);
    EXPECT_EQ(first->evaluate(globalEvaluationContext), 42);
    EXPECT_NE(compiler->makeConstantExpression(43), first);
}

TEST_F(ExpressionUtilities, ChannelSetOfNegatedChannels)
{
    Compiler::indexrange_t channels;
    // Channel constants carry no name: their addresses come from the symbol table.
    for (Symbol* entry = compiler->getRootScope()->firstChild.get(); entry != nullptr;
         entry = entry->nextSibling.get())
        if (entry->name == "a" || entry->name == "b" || entry->name == "q")
            channels.insert(entry->getOffset());
    const SyncIntervalSet set = compiler->channelSetOf(channels, true);
    // a, b and q have the numbers 1, 2 and 4; c is left out, hence the gap at 3. Negation mirrors
    // the intervals, so 1 to 2 becomes -2 to -1 and the interval of q comes first.
    EXPECT_EQ(set, (SyncIntervalSet{{-4, -4}, {-2, -1}}));
    EXPECT_EQ(compiler->channelSetOf(channels, false), (SyncIntervalSet{{1, 2}, {4, 4}}));
}

}  // namespace
