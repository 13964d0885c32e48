#include "compiler/expressions/symbolic_faults.h"

#include "compiler/model_test_support.h"
#include "model/expressions/expression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using compiler_test::CompiledModel;

struct Case
{
    const char* query;
    bool mayFail;
};

class SymbolicFaults : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite()
    {
        model = new CompiledModel("clock x; clock y[2]; hybrid clock h; int a[3]; int i; int[0,2] k; bool b; "
                                  "double d; const int N = 3; int f(int v) { return v; }\n"
                                  "process P() { state A, B; init A; trans A -> B { assign a[0] = 1; }; } system P;");
        model->compile();
    }
    static void TearDownTestSuite()
    {
        delete model;
        model = nullptr;
    }

    // Compiled as a query's condition is.
    bool mayFail(const std::string& text)
    {
        const auto condition = model->compiler->makeZonePredicate(model->expression(text), nullptr);
        const bool direct = mayFailOnSymbolicStates(*condition, *model->system);
        // An A[] query tests the negation.
        const bool negated = mayFailOnSymbolicStates(*negation(condition), *model->system);
        EXPECT_EQ(direct, negated) << text;
        return direct;
    }

    static CompiledModel* model;
};

CompiledModel* SymbolicFaults::model = nullptr;

TEST_P(SymbolicFaults, AnswersFromTheOperationsOfTheQuery)
{
    EXPECT_EQ(mayFail(GetParam().query), GetParam().mayFail) << GetParam().query;
}

// Each case by hand from the machine's run-time checks: indexes that are not constants stay
// checked (also where the index's range fits, as for k), divisions and remainders check their
// divisor, shifts their count, calls their depth; a symbolic state refuses doubles, clocks read
// as values, clock bounds that are doubles and clocks beyond its zones (the hybrid h).
INSTANTIATE_TEST_SUITE_P(
    Queries, SymbolicFaults,
    ::testing::Values(Case{"a[0] == 1", false}, Case{"i == 5 && b", false}, Case{"P.B || i > 2", false},
                      Case{"x > 2 && i < 3", false}, Case{"y[1] - x <= 3 || y[0] < N", false},
                      Case{"x <= i + 2", false}, Case{"forall (j : int[0,2]) a[j] == 0", false},
                      Case{"sum (j : int[0,2]) a[j] > 1", false}, Case{"(i > 0 ? a[2] : -a[1]) == i * 7", false},
                      Case{"i > 0 imply a[N - 1] == 0", false}, Case{"a == a", false},
                      Case{"a[i] == 1", true}, Case{"a[k] == 1", true}, Case{"x > a[i]", true},
                      Case{"1 / (i - 5) == 7", true}, Case{"i % 3 == 0", true}, Case{"(i << 2) > 0", true},
                      Case{"f(i) == 0", true}, Case{"d > 1.0", true}, Case{"x > d", true}, Case{"y[i] > 2", true},
                      Case{"h > 2", true}, Case{"P.B && a[i] == 0", true}));

}  // namespace
