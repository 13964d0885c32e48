// Function bodies, quantifiers and sums compiled and run over a state.

#include "base/exceptions.h"
#include "compiler/compiler_test_support.h"
#include "model/expressions/evaluation_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using compiler_test::CompilerFixture;

// Compiles small declarations, runs calls or expressions on them and compares the integer results
// with values worked out by hand. Most tests go through tables whose entries name the failing
// text; others look at a global after a call, an expected exception, or the emitted code itself.
class Statements : public CompilerFixture
{};

TEST_F(Statements, LoopsAndBranchesComputeWhatTheyShould)
{
    compile("int g;"
            "int range() { int s = 0; for (i : int[3,5]) { s = s * 10 + i; } return s; }"
            "int counted() { int s = 0; int i; for (i = 0; i < 4; i++) { s += i; } return s; }"
            "int looped() { int n = 0; while (n < 6) { n += 2; } return n; }"
            "int once() { int n = 10; do { n++; } while (false); return n; }"
            "int pick(int a) { if (a > 2) return 1; else return 2; }"
            "int half(int a) { if (a > 2) { return 1; } return 3; }"
            "bool truth() { bool b = 5; return b; }"
            "void touch() { g = 9; }"
            "int fresh() { int r; r = r + 1; return r; }"
            "int bounded() { int[3,7] r; return r; }");
    // range() builds 3, 34, 345, which shows both the order and the inclusive bounds. fresh() runs
    // twice because a local that kept its old value would give 2 the second time; bounded() starts
    // at its type's lower bound, 3.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"range()", 345}, {"counted()", 6}, {"looped()", 6},  {"once()", 11},
        {"pick(3)", 1},   {"pick(1)", 2},   {"half(5)", 1},   {"half(0)", 3},   {"truth()", 1},
        {"fresh()", 1},   {"fresh()", 1},   {"bounded()", 3},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(run(call), expected) << call;
    run("touch()");
    EXPECT_EQ(value("g"), 9);
}

TEST_F(Statements, AssertTestsItsCondition)
{
    compile("int ok(int a) { assert(a); return 1; }");
    EXPECT_EQ(run("ok(2)"), 1);
    EXPECT_THROW(run("ok(0)"), CannotEvaluateExpression);
}

TEST_F(Statements, QuantifiersAndSums)
{
    compile("int a[3] = {1, 2, 3}; int b[3] = {1, 0, 1}; double d = 0.5;");
    // The range int[3,2] is empty, so forall gives 1, exists 0 and sum 0, while int[1,1] tests the
    // single element a[1].
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"forall (i : int[0,2]) a[i] > 0", 1},
        {"forall (i : int[0,2]) b[i] > 0", 0},
        {"exists (i : int[0,2]) b[i] == 0", 1},
        {"exists (i : int[0,2]) a[i] > 5", 0},
        {"forall (i : int[3,2]) a[i] > 0", 1},
        {"exists (i : int[3,2]) a[i] > 0", 0},
        {"sum (i : int[0,2]) a[i]", 6},
        {"sum (i : int[3,2]) a[i]", 0},
        {"forall (i : int[1,1]) a[i] == 2", 1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(run(text), expected) << text;
}

TEST_F(Statements, EmptyForallCompilesToOne)
{
    compile("int a[3];");
    // The entire code is one push: an empty range is settled at compile time and a[i] is never
    // read.
    EXPECT_EQ(valueCode("forall (i : int[3,2]) a[i] > 0"), "push 1");
    EXPECT_EQ(valueCode("exists (i : int[3,2]) a[i] > 0"), "push 0");
}

}  // namespace
