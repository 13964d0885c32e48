/*
 * Checks that a reading taken once from an expression gives the evaluated value in every tested
 * state, and that unsupported expressions get no reading. Each test builds a small model,
 * assembles short programs or takes variables from it, and takes the reading before changing the
 * state, so one reading is compared across several pairs of n and m. The first test compares with
 * a plain evaluation, the second with the result register of a dynamic context.
 */
#include "smc/checkers/observers/integer_reading.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "model/system/system.h"
#include "vm/program.h"
#include "vm/program_expression.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using vmtest::Harness;

// A clock first, so that the integer variables' indexes differ from their words.
struct Model
{
    Model() : harness(Harness::Emission::Literal)
    {
        harness.clock("x");
        harness.intVariable("n", -10, 10, 3);
        harness.intVariable("m", -10, 10, -4);
        harness.state();
    }

    // Each call assembles into the harness's one program and the expression starts at the entry
    // returned, so several expressions share that program. Both index sets are left empty.
    std::shared_ptr<Expression> code(const char* text)
    {
        const auto entry = static_cast<std::int32_t>(harness.assemble(text));
        return std::make_shared<ProgramExpression>(harness.program(), entry, IndexIntervalSet{}, IndexIntervalSet{});
    }
    std::shared_ptr<Variable> variable(const char* name) { return harness.system().variables[harness.indexOf(name)]; }

    // Writes through the variables themselves into the harness's state, which the next evaluation
    // and reading both see. The pairs used below stay within the declared range of -10 to 10.
    void set(int n, int m)
    {
        EvaluationContext context(&harness.state());
        variable("n")->setValue(context, n, nullptr);
        variable("m")->setValue(context, m, nullptr);
    }

    Harness harness;
};

// Constants, integer variables and code that sums or compares them are read from the state
// as their evaluation answers, over states that cross every comparison.
TEST(IntegerReading, ReadsWhatTheEvaluationAnswers)
{
    Model model;
    const std::shared_ptr<Expression> covered[] = {
        std::make_shared<Constant>(7),
        std::make_shared<Constant>(0),
        model.variable("m"),
        model.code("lid n; lid m; plus; push 2; plus; halt"),
        model.code("lid n; lid m; le; halt"),
        model.code("lid m; push 1; minus; lid n; eq; not; halt"),
        model.code("lid n; lid m; plus; int2Double; doubleRet; halt"),
        // Three terms; as many as a sum keeps, one word read twice; a sum that wraps around.
        model.code("lid m; lid n; plus; lid m; plus; halt"),
        model.code("lid n; lid m; plus; lid n; plus; push 5; plus; lid m; plus; halt"),
        model.code("push 2147483647; lid n; plus; lid m; plus; halt"),
    };
    for (const auto& expression : covered) {
        const std::optional<IntegerReading> reading = IntegerReading::of(*expression);
        ASSERT_TRUE(reading.has_value());
        // The pair 5, 6 is the only one where m - 1 equals n, so the negated equality gives 0
        // there and 1 elsewhere. The same pair takes 2147483647 + 5 + 6 past the largest 32-bit
        // integer, to -2147483638.
        for (const auto& [n, m] : {std::pair{3, -4}, {0, 0}, {-2, -3}, {5, 6}, {10, 10}, {-10, 9}}) {
            model.set(n, m);
            EvaluationContext context(&model.harness.state());
            const std::int32_t answer = expression->evaluate(context);
            // Code ending in doubleRet hands its value over in the result register, so that
            // register is preferred to the returned integer when it is set.
            const std::int32_t value = context.hasResult() ? static_cast<std::int32_t>(context.getResult()) : answer;
            EXPECT_EQ(reading->valueIn(model.harness.state()), value) << "n=" << n << " m=" << m;
        }
    }
}

// A zone predicate observed as a value reads what its evaluation in a dynamic context leaves
// in the result register; code that hands over a double, and anything not observed through a
// predicate, is left to the evaluation.
TEST(IntegerReading, ReadsAnObservedPredicateAsItsEvaluationLeavesIt)
{
    Model model;
    const std::shared_ptr<Expression> covered[] = {
        std::make_shared<Constant>(7),
        model.variable("m"),
        model.code("lid n; lid m; plus; push 2; plus; halt"),
        model.code("lid n; lid m; le; halt"),
        model.code("lid m; push 1; minus; lid n; eq; not; halt"),
    };
    for (const auto& inner : covered) {
        ValueClockExpr observed(inner);
        const std::optional<IntegerReading> reading = IntegerReading::ofObservedValue(observed);
        ASSERT_TRUE(reading.has_value());
        // The bare operand is refused even though `of` covers it, because only a predicate's value
        // is observed.
        EXPECT_FALSE(IntegerReading::ofObservedValue(*inner).has_value());
        for (const auto& [n, m] : {std::pair{3, -4}, {0, 0}, {-2, -3}, {5, 6}, {10, 10}, {-10, 9}}) {
            model.set(n, m);
            // The dynamic context works on a concrete state, so the integers just set in the
            // harness's state are copied into a fresh one. The operands read no clock, so the
            // rates do not affect the values compared.
            ConcreteState state(model.harness.system());
            state.intValues = model.harness.state().intValues;
            const std::vector<double> rates(state.getValueCount() + 1, 1.0);
            DynamicEvalContext context(&state, rates.data());
            observed.evaluate(context);
            // The register holds a double, which represents every 32-bit integer exactly, so
            // comparing for equality is sound.
            EXPECT_EQ(static_cast<double>(reading->valueIn(state)), context.getResult()) << "n=" << n << " m=" << m;
        }
    }
    // The same sum without the conversion would have a reading; handing it over as a double is
    // what rules it out.
    ValueClockExpr handedOver(model.code("lid n; lid m; plus; int2Double; doubleRet; halt"));
    EXPECT_FALSE(IntegerReading::ofObservedValue(handedOver).has_value());
    ValueClockExpr product(model.code("lid n; lid m; mult; halt"));
    EXPECT_FALSE(IntegerReading::ofObservedValue(product).has_value());
}

TEST(IntegerReading, LeavesEverythingElseToTheEvaluation)
{
    Model model;
    // In order: a constant that is not an integer, a clock, code that writes m before reading n, a
    // product, and a comparison whose outcome is added to, which is neither a plain sum nor a
    // plain comparison.
    const std::shared_ptr<Expression> others[] = {
        std::make_shared<DoubleConstant>(1.5),
        model.variable("x"),
        model.code("storeIPop m 4; lid n; halt"),
        model.code("lid n; lid m; mult; halt"),
        model.code("lid n; push 2; le; push 1; plus; halt"),
    };
    for (const auto& expression : others)
        EXPECT_FALSE(IntegerReading::of(*expression).has_value());
}

}  // namespace
