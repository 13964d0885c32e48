// Sizes the model text sets that the compiler unfolds: quantifier ranges and select ranges are
// refused at once beyond their limits, at their place; a function's large local array is one
// array of the System, given its first value by code of a fixed size.

#include "compiler/compiler.h"
#include "compiler/model_test_support.h"
#include "model/expressions/variable.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "tirna/loading/loaders.h"
#include "vm/program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using compiler_test::CompiledModel;
using compiler_test::compileErrorOf;

const std::string quantifierLimit = "Quantifier range too large: forall, exists and sum unfold at most 65536 "
                                    "instances of their bodies in one expression (nested ones multiply)";
const std::string selectLimit = "Select range too large: the selects of a model make at most 131072 edges in all";

std::string withProcess(const std::string& globals, const std::string& state = "s", const std::string& edge = "",
                        const std::string& system = "system P;")
{
    return globals + "\nprocess P() { clock x; state " + state + "; init s; trans s -> s { " + edge +
           " }; }\n" + system;
}

struct RefusedCase
{
    const char* title;
    std::string model;
    const std::string& message;
};

TEST(UnfoldedSizes, RangesBeyondTheirLimitsAreRefusedBeforeTheyUnfold)
{
    const RefusedCase cases[] = {
        {"forall in a function", withProcess("bool f() { return forall (i : int[0, 999999999]) i >= 0; }"),
         quantifierLimit},
        {"sum in a function", withProcess("int f() { return sum (i : int[1, 65537]) 1; }"), quantifierLimit},
        {"nested", withProcess("bool f() { return forall (i : int[0, 255]) exists (j : int[0, 256]) i == j; }"),
         quantifierLimit},
        {"in an invariant", withProcess("", "s { forall (i : int[0, 2000000]) x <= i + 1 }"), quantifierLimit},
        {"in a guard", withProcess("int n;", "s", "guard forall (i : int[0, 2000000]) x >= i - n;"),
         quantifierLimit},
        // Side by side, the instances of every quantifier of the expression add up.
        {"siblings in a function",
         withProcess("int f() { return (sum (i : int[0, 32767]) i) + (sum (j : int[0, 32768]) j); }"),
         quantifierLimit},
        {"siblings in a guard",
         withProcess("int n;", "s",
                     "guard (forall (i : int[0, 40000]) i >= n) && (forall (j : int[0, 40000]) x >= j - n);"),
         quantifierLimit},
        {"siblings in a nested body",
         withProcess("bool f() { return forall (i : int[0, 1]) ((exists (j : int[0, 32767]) i == j) && "
                     "(exists (k : int[0, 32767]) i != k)); }"),
         quantifierLimit},
        {"select", withProcess("", "s", "select i : int[0, 999999999];"), selectLimit},
        {"selects multiplied", withProcess("", "s", "select i : int[0, 255], j : int[0, 512];"), selectLimit},
        {"selects of every process", withProcess("", "s", "select i : int[0, 65535];", "Q = P(); R = P();\nsystem P, Q, R;"),
         selectLimit},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(compileErrorOf(c.model), c.message);
    }
}

TEST(UnfoldedSizes, RangesWithinTheLimitsUnfold)
{
    CompiledModel model(withProcess("bool f() { return forall (i : int[0, 31]) exists (j : int[0, 31]) i == j; }\n"
                                    "int g() { return sum (i : int[1, 100]) i; }\n"
                                    "bool h() { return (forall (i : int[0, 32767]) i >= 0) && (exists (j : int[0, 32767]) j == 32767); }",
                                    "s", "select i : int[0, 31], j : int[0, 31];"));
    System& system = model.compile();
    EXPECT_EQ(system.getProcess(0)->edges.size(), 32u * 32u);
    EXPECT_EQ(model.compiler->evaluateConstant(model.expression("f()")), 1);
    EXPECT_EQ(model.compiler->evaluateConstant(model.expression("g()")), 5050);
    // Two quantifiers of 32768 instances each: 65536 in all, the limit itself.
    EXPECT_EQ(model.compiler->evaluateConstant(model.expression("h()")), 1);
}

// Quantifiers side by side pass the limit together where none alone does: the whole
// expression is refused, at its own place, before any instance is made.
TEST(UnfoldedSizes, SiblingQuantifiersAreRefusedAtTheExpression)
{
    CompiledModel model(withProcess("int n;"));
    model.compile();
    const TIRNA::expression_t query =
        model.expression("n >= 0 && (forall (i : int[0, 65535]) i >= n) && (exists (j : int[0, 9]) j == n)");
    try {
        model.compiler->makeExpression(query, false);
        ADD_FAILURE() << "compiled";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.what(), quantifierLimit);
        EXPECT_EQ(error.getPosition(), query.getPosition());
    }
    EXPECT_NO_THROW(model.compiler->makeExpression(
        model.expression("(forall (i : int[0, 65525]) i >= n) && (exists (j : int[0, 9]) j == n)"), false));
}

TEST(UnfoldedSizes, QuantifierOfAQueryIsRefusedAtItsPlace)
{
    CompiledModel model(withProcess("int n;"));
    model.compile();
    const TIRNA::expression_t query = model.expression("n >= 0 && forall (i : int[0, 999999999]) i >= n");
    try {
        model.compiler->makeExpression(query, false);
        ADD_FAILURE() << "compiled";
    } catch (const CompileError& error) {
        EXPECT_EQ(error.what(), quantifierLimit);
        EXPECT_NE(error.getPosition(), TIRNA::position_t{});
    }
    // The refusal leaves nothing behind: the next expression unfolds as usual.
    EXPECT_NO_THROW(model.compiler->makeExpression(model.expression("forall (i : int[0, 9]) i >= n"), false));
}

// A local array of many cells is one array holding its values: no variable per cell, code that
// does not grow with it, every cell at its first value on every call.
TEST(UnfoldedSizes, LargeLocalArrayIsOneArrayGivenItsValuesOnEveryCall)
{
    const auto model = [](const std::string& cells) {
        return withProcess("int g() { int[3, 9] a[" + cells + "]; bool b[2][" + cells + "]; a[7] += 1; b[1][5] = !b[1][5];\n"
                           "  return a[7] + a[" + cells + " - 1] + (b[1][5] ? 10 : 0) + (b[0][5] ? 100 : 0); }");
    };
    CompiledModel small(model("2000"));
    CompiledModel large(model("4000000"));
    System& system = large.compile();
    small.compile();
    EXPECT_EQ(small.compiler->getProgram()->size(), large.compiler->getProgram()->size());
    ASSERT_EQ(system.variables.arrays().size(), 2u);
    EXPECT_TRUE(system.variables.arrays()[0]->holdsValues());
    EXPECT_EQ(system.variables.arrays()[0]->size(), 4000000u);
    EXPECT_EQ(system.variables.arrays()[1]->size(), 8000000u);
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(large.compiler->evaluateConstant(large.expression("g()")), 4 + 3 + 10);
    // A cell a run reads or writes gets its variable, named as the compiler names cells.
    EXPECT_EQ(system.getVariable(system.variables.arrays()[0]->firstIndex() + 7)->getName(), "g::a[7]");
}

}  // namespace
