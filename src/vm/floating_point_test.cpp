// Floating-point and mathematical instructions, run as written through the harness.

#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vmtest::Harness;

// One program text and the printed outcome expected of it. Integers print bare and ahead of the
// doubles, which carry "d:", and each stack prints from the bottom up. A failure prints as "error
// @" with the zero-based position of the instruction that raised it.
struct Case
{
    const char* code;
    const char* result;
};

void expectTable(std::initializer_list<Case> table)
{
    for (const Case& c : table) {
        // A new harness for each row starts the code at position 0 and keeps one row's state from
        // reaching the next. Literal emission keeps the instructions as written, so the
        // instructions themselves are tested and the error positions can be counted from the text.
        Harness h(Harness::Emission::Literal);
        EXPECT_EQ(h.run(c.code), c.result) << c.code;
    }
}

// Pins the edges of division and of the conversions between integers and doubles.
TEST(FloatingPointTest, ArithmeticAndConversions)
{
    // A divisor is refused up to and including a magnitude of 2.220446049250313e-16, so 3e-16
    // still divides, and a NaN divisor passes and yields NaN. Conversion to int truncates toward
    // zero: 2147483647.9 becomes 2147483647, while 3e9 and NaN give the smallest integer.
    // -2147483648.5 gives that same number by plain truncation, as it is still in range.
    expectTable({
        {"doublePush 1.5; doublePush 2.25; doublePlus; halt", "d:3.75"},
        {"doublePush 1.5; doublePush 2.25; doubleMinus; doublePush 3; doubleMul; halt", "d:-2.25"},
        {"doublePush 0; doubleNeg; halt", "d:-0"},
        {"doublePush 1; doublePush 1e-17; doubleDiv; halt", "error @2: Division by zero"},
        {"doublePush 1; doublePush 2.220446049250313e-16; doubleDiv; halt", "error @2: Division by zero"},
        {"doublePush 1; doublePush -2.220446049250313e-16; doubleDiv; halt", "error @2: Division by zero"},
        {"doublePush 1; doublePush 3e-16; doubleDiv; halt", "d:3333333333333333.5"},
        {"doublePush 1; doublePush nan; doubleDiv; halt", "d:nan"},
        {"doublePush -1; doublePush inf; doubleDiv; halt", "d:-0"},
        {"doublePush inf; doublePush inf; doubleDiv; halt", "d:nan"},
        {"push 1; push 0; rational2Double; halt", "error @2: Division by zero"},
        {"push 1; push 3; rational2Double; halt", "d:0.3333333333333333"},
        {"push 9; push 1; push 3; rational2Double; halt", "9 d:0.3333333333333333"},
        {"push -7; int2Double; halt", "d:-7"},
        {"doublePush 2.9; double2Int; doublePush -2.9; double2Int; halt", "2 -2"},
        {"doublePush 3e9; double2Int; doublePush nan; double2Int; doublePush -2147483648.5; double2Int; halt",
         "-2147483648 -2147483648 -2147483648"},
        {"doublePush 2147483647.9; double2Int; halt", "2147483647"},
        {"doublePush 2.5; doubleRet; halt", "r:2.5"},
    });
}

TEST(FloatingPointTest, LogarithmsAndRoots)
{
    // Zero of either sign counts as non-positive for the logarithms, but -0 passes the square root
    // with its sign kept. NaN goes through doubleLn without an error. doubleLog and doubleLog10
    // both use base 10, and doubleLog1P refuses -1 itself, where 1 + x is 0. doubleCbrt refuses
    // negative input even though a real root exists.
    expectTable({
        {"doublePush 100; doubleLog; doublePush 1; doubleLn; halt", "d:2 d:0"},
        {"doublePush 1000; doubleLog10; doublePush 8; doubleLog2; halt", "d:3 d:3"},
        {"doublePush -0; doubleLn; halt", "error @1: Ln of non-positive number"},
        {"doublePush 0; doubleLog; halt", "error @1: Log of non-positive number"},
        {"doublePush -1; doubleLog10; halt", "error @1: Log10 of non-positive number"},
        {"doublePush 0; doubleLog2; halt", "error @1: Log2 of non-positive number"},
        {"doublePush nan; doubleLn; halt", "d:nan"},
        {"doublePush -1; doubleLog1P; halt", "error @1: Log1p of smaller than -1 number"},
        {"doublePush -0.5; doubleLog1P; halt", "d:-0.6931471805599453"},
        {"doublePush -0; doubleSqrt; halt", "d:-0"},
        {"doublePush -1e-300; doubleSqrt; halt", "error @1: Sqrt of negative number"},
        {"doublePush -8; doubleCbrt; halt", "error @1: Cbrt of negative number"},
        {"doublePush 64; doubleCbrt; halt", "d:4"},
        {"doublePush 3; doublePush 4; doubleHypot; halt", "d:5"},
    });
}

TEST(FloatingPointTest, Powers)
{
    // A negative base needs an integral exponent. 1e300 counts as one because every double from
    // 2^52 on is an integer, and so does -inf; NaN does not. A base of -0 or NaN is not below
    // zero, so the check leaves it alone. The exponent -2147483648 has no positive 32-bit
    // counterpart, so doublePowInt must not rely on negating it as an int. doubleLogB of 0.1 is -4
    // because 0.1 = 1.6 * 2^-4.
    expectTable({
        {"doublePush -8; doublePush 0.3333333333333333; doublePow; halt", "error @2: Bad values for pow"},
        {"doublePush -8; doublePush 3; doublePow; halt", "d:-512"},
        {"doublePush -8; doublePush nan; doublePow; halt", "error @2: Bad values for pow"},
        {"doublePush -2; doublePush 1e300; doublePow; halt", "d:inf"},
        {"doublePush -2; doublePush -inf; doublePow; halt", "d:0"},
        {"doublePush nan; doublePush 2; doublePow; halt", "d:nan"},
        {"doublePush 0; doublePush -1; doublePow; halt", "d:inf"},
        {"doublePush -0; doublePush 0.5; doublePow; halt", "d:0"},
        {"doublePush 2; push -2; doublePowInt; halt", "d:0.25"},
        {"doublePush nan; push 0; doublePowInt; halt", "d:1"},
        {"doublePush 0; push -1; doublePowInt; halt", "d:inf"},
        {"doublePush 1; push -2147483648; doublePowInt; halt", "d:1"},
        {"doublePush 2; push -2147483648; doublePowInt; halt", "d:0"},
        {"doublePush 3; push 5; doublePowInt; halt", "d:243"},
        {"push 7; doublePush 1.5; push 3; doubleLDExp; halt", "7 d:12"},
        {"doublePush 1024; doubleILogB; doublePush 0.1; doubleLogB; halt", "10 d:-4"},
    });
}

TEST(FloatingPointTest, TrigonometryAndSpecialFunctions)
{
    // Domain limits are tried on both sides: 1 is accepted by doubleASin, while
    // 1.0000000000000002, the next double above it, is refused. doubleATanH accepts 1 and gives
    // infinity. doubleErf refuses a subnormal yet takes both zeros and keeps their sign.
    // doubleTGamma of 5 is 4! = 24.
    expectTable({
        {"doublePush 1.0000000000000002; doubleASin; halt", "error @1: ASin of number outside [-1,1]"},
        {"doublePush 1; doubleASin; halt", "d:1.5707963267948966"},
        {"doublePush -1.5; doubleACos; halt", "error @1: ACos of number outside [-1,1]"},
        {"doublePush -1; doubleACos; halt", "d:3.141592653589793"},
        {"doublePush 1; doubleACosH; halt", "d:0"},
        {"doublePush 0.5; doubleACosH; halt", "error @1: ACosH of number less than 1"},
        {"doublePush 1; doubleATanH; halt", "d:inf"},
        {"doublePush -1.1; doubleATanH; halt", "error @1: ATanH of number outside [-1,1]"},
        {"doublePush 5e-324; doubleErf; halt", "error @1: Erf of a subnormal number"},
        {"doublePush 0; doubleErf; doublePush -0; doubleErf; halt", "d:0 d:-0"},
        {"doublePush 0; doubleErfc; doublePush 5; doubleTGamma; doublePush 1; doubleLGamma; halt", "d:1 d:24 d:0"},
        {"doublePush 0; doubleSin; doublePush 0; doubleCos; doublePush 0; doubleTan; halt", "d:0 d:1 d:0"},
        {"doublePush 1; doublePush 1; doubleATan2; doublePush 0; doubleATan; halt", "d:0.7853981633974483 d:0"},
        {"doublePush 0; doubleSinH; doublePush 0; doubleCosH; doublePush 0; doubleTanH; doublePush 0; doubleASinH; halt",
         "d:0 d:1 d:0 d:0"},
        {"doublePush 1; doubleExp2; doublePush 0; doubleExpM1; doublePush 0; doubleExp; halt", "d:2 d:0 d:1"},
    });
}

TEST(FloatingPointTest, RoundingMinimaAndComparisons)
{
    // doubleRound takes halves away from zero. doubleFMax and doubleFMin skip a NaN operand,
    // whereas doubleMin and doubleMax keep the first operand unless the second compares strictly
    // better: NaN then 1 gives NaN, 1 then NaN gives 1, and of two zeros the first stays. The
    // comparisons with NaN yield 0. doubleCopySign reads the sign bit, so -0 makes 3 into -3.
    expectTable({
        {"doublePush -0.5; doubleCeil; doublePush -0.5; doubleFloor; halt", "d:-0 d:-1"},
        {"doublePush -2.5; doubleTrunc; doublePush -2.5; doubleRound; doublePush 2.5; doubleRound; halt",
         "d:-2 d:-3 d:3"},
        {"doublePush 5.5; doublePush 2; doubleFMod; doublePush 2; doublePush 3; doublePush 4; doubleFMA; halt",
         "d:1.5 d:10"},
        {"doublePush nan; doublePush 1; doubleFMax; doublePush nan; doublePush 1; doubleFMin; halt", "d:1 d:1"},
        {"doublePush 5; doublePush 3; doubleFDim; doublePush 3; doublePush 5; doubleFDim; halt", "d:2 d:0"},
        {"doublePush nan; doublePush 1; doubleMin; halt", "d:nan"},
        {"doublePush 1; doublePush nan; doubleMin; halt", "d:1"},
        {"doublePush 0; doublePush -0; doubleMin; doublePush -0; doublePush 0; doubleMax; halt", "d:0 d:-0"},
        {"doublePush nan; doublePush 1; doubleMax; doublePush 2; doublePush 1; doubleMax; halt", "d:nan d:2"},
        {"doublePush nan; doublePush nan; doubleEQ; doublePush 0; doublePush -0; doubleEQ; halt", "0 1"},
        {"doublePush 1; doublePush nan; doubleLT; doublePush 1; doublePush 2; doubleLT; halt", "0 1"},
        {"doublePush nan; doublePush 1; doubleLE; doublePush 2; doublePush 2; doubleLE; halt", "0 1"},
        {"doublePush 1; doublePush 2; doubleNextAfter; doublePush 3; doublePush -0; doubleCopySign; halt",
         "d:1.0000000000000002 d:-3"},
    });
}

// The class numbers are 0 for NaN, 1 for infinity, 2 for zero, 3 for subnormal and 4 for normal.
// 2.2250738585072014e-308 is the smallest normal double, and the sign test sees the sign bit of -0
// and of a negative NaN.
TEST(FloatingPointTest, Classification)
{
    // Each result goes on top of the integer stack with the previous top right below it.
    expectTable({
        {"push 9; doublePush nan; doubleClassify; doublePush -inf; doubleClassify; doublePush -0; doubleClassify; "
         "doublePush 5e-324; doubleClassify; doublePush 1; doubleClassify; halt",
         "9 0 1 2 3 4"},
        {"doublePush -inf; doubleIsInf; doublePush 1e308; doubleIsInf; halt", "1 0"},
        {"doublePush nan; doubleIsFinite; doublePush 1e308; doubleIsFinite; halt", "0 1"},
        {"doublePush nan; doubleIsNaN; doublePush 1; doubleIsNaN; halt", "1 0"},
        {"doublePush 5e-324; doubleIsNormal; doublePush 2.2250738585072014e-308; doubleIsNormal; halt", "0 1"},
        {"doublePush -0; doubleSignBit; doublePush -nan; doubleSignBit; doublePush 1; doubleSignBit; halt", "1 1 0"},
        {"doublePush 1; doublePush nan; doubleIsUnordered; doublePush 1; doublePush 2; doubleIsUnordered; halt",
         "1 0"},
    });
}

TEST(FloatingPointTest, DoubleVariables)
{
    // One harness serves all the runs here, so values carry over and each run's code follows the
    // previous one's. That is why the error below is at 29: the first five runs take 27
    // instructions, and doubleStore is the third of the sixth.
    Harness h(Harness::Emission::Literal);
    // The declaration order matters: v, w, z and i get the indices 0 to 3, and the instructions
    // with a count walk consecutive indices from the one given.
    h.doubleVariable("v", 1.5);
    h.doubleVariable("w", -2);
    h.doubleVariable("z", 0);
    h.intVariable("i", 0, 5);
    // A count of 0 still consumes the index but loads nothing.
    EXPECT_EQ(h.run("push v; doubleLoad; push v; doubleLoadN 3; push v; doubleLoadN 0; halt"), "d:1.5 d:1.5 d:-2 d:0");
    // The index stays; the first double pushed goes to the base variable.
    EXPECT_EQ(h.run("push v; doublePush 7; doublePush 8; doublePush 9; doubleStoreN 3; halt"), "0");
    EXPECT_EQ(h.doubleValue("v"), 7);
    EXPECT_EQ(h.doubleValue("z"), 9);
    EXPECT_EQ(h.run("push w; doublePush 0.25; doubleStore; halt"), "1");
    // The target index is pushed first and stays on the stack; the source index is consumed.
    EXPECT_EQ(h.run("push w; push v; doubleAssignN 2; halt"), "1");
    // Element by element: w := v, then z := w, which is already the new value.
    EXPECT_EQ(h.doubleValue("w"), 7);
    EXPECT_EQ(h.doubleValue("z"), 7);
    // With a count of 0 the stores write nothing but still leave their target indices, 1 for w and
    // 0 for v.
    EXPECT_EQ(h.run("push w; doubleStoreN 0; push v; push z; doubleAssignN 0; halt"), "1 0");
    // A double that its variable refuses is an out-of-range assignment (nothing is written).
    EXPECT_EQ(h.run("push i; doublePush 6.7; doubleStore; halt"),
              "error @29: Assignment of value '6.7' to variable 'i' is out of range");
    // The fraction is cut off before the range check, so 4.7 is stored as 4. The 3 left on the
    // stack is the index of "i".
    EXPECT_EQ(h.run("push i; doublePush 4.7; doubleStore; halt"), "3");
    EXPECT_EQ(h.value("i"), 4);
}

TEST(FloatingPointTest, RandomDrawsComeFromTheProgramsGenerator)
{
    Harness h(Harness::Emission::Literal);
    // Degenerate parameters make the outcome certain: a bound of 0 can give only 0, and a
    // deviation of 0 gives the mean, which is pushed first.
    EXPECT_EQ(h.run("doublePush 0; doubleRandom; doublePush 4; doublePush 0; doubleNormal; halt"), "d:0 d:4");
    for (int draw = 0; draw < 100; ++draw) {
        // The draws vary, so each program compares its own draw with the bound and returns only
        // the verdicts: a draw for 3 must lie below 3, and one for -3 must lie above -3. The bound
        // itself is excluded in both cases.
        const std::string positive = h.run("doublePush 3; doubleRandom; doublePush 3; doubleLT; "
                                           "doublePush -3; doubleRandom; doublePush -3; doubleLE; halt");
        EXPECT_EQ(positive, "1 0");
    }
}

}  // namespace
