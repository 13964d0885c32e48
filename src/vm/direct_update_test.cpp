#include "vm/direct_update.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/expressions/variable.h"
#include "model/system/system.h"
#include "vm/program.h"
#include "vm/program_expression.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using vmtest::Harness;

// n in [0, 10] starting at 9 and m in [-5, 5] starting at 0, so that repeated updates leave
// their ranges; clocks x and y.
void declare(Harness& h)
{
    h.intVariable("n", 0, 10, 9);
    h.intVariable("m", -5, 5, 0);
    h.clock("x");
    h.clock("y");
    h.state();
    h.clocks().values.assign(8, 2.5);
}

// What one evaluation answered (or the error it raised), the double it handed over and the
// state it left.
std::string outcome(Harness& h, std::int32_t answer, const std::string& error, const EvaluationContext& context)
{
    std::string text = error.empty() ? "answer " + std::to_string(answer) : "error " + error;
    if (context.hasResult())
        text += " result " + std::to_string(context.getResult());
    text += " n=" + std::to_string(h.value("n")) + " m=" + std::to_string(h.value("m"));
    for (double clock : h.clocks().values)
        text += " " + std::to_string(clock);
    return text;
}

std::string describe(const CannotEvaluateExpression& error)
{
    return std::to_string(error.getPosition().start) + ": " + error.what();
}

struct Case
{
    const char* code;
    bool direct;  // applied without the machine
};

// Updates, conditions and values as the compiler and the optimiser leave them.
const Case cases[] = {
    // x = 0, n++ as compiled, written out; and as the optimiser leaves it.
    {"storeIPop x 0; push n; copy; load; swap; copy; load; push 1; plus; store; pop; halt", true},
    // ++n, leaving the address.
    {"push n; copy; load; push 1; plus; store; halt", true},
    // n -= 2 and m += 3 through `increment`; the address of m is left.
    {"push n; push 2; uminus; increment; pop; push m; push 3; increment; halt", true},
    // m = m - 4, then constants into n and y.
    {"push m; copy; load; push 4; minus; store; pop; storeIPop n 3; storeI y 0; pop; halt", true},
    // A negative value into a clock is the machine's error.
    {"storeIPop y 1; storeIPop x -1; halt", true},
    // The value n had before the write is left.
    {"lid n; storeIPop n 4; halt", true},
    // A constant out of range, after another write.
    {"storeIPop m 1; storeIPop n 11; halt", true},
    // Sums and comparisons of integer variables and constants, also around writes.
    {"lid n; lid m; plus; push -3; plus; halt", true},
    {"lid n; push 2; le; halt", true},
    {"push 8; lid n; lt; halt", true},
    {"lid m; push 1; minus; lid n; eq; halt", true},
    {"storeIPop m 4; lid n; lid m; plus; storeIPop n 0; halt", true},
    {"lid n; storeIPop n 2; lid n; plus; halt", true},
    // Negations: of a number, and of each comparison (n >= 2 is compiled as !(n < 2)).
    {"lid m; not; halt", true},
    {"lid n; push 2; lt; not; halt", true},
    {"push 9; lid n; le; not; halt", true},
    {"lid n; push 9; eq; not; halt", true},
    {"lid n; push 9; eq; not; not; int2Double; doubleRet; halt", true},
    {"push n; halt", true},
    // A value handed over as a double.
    {"lid n; lid m; plus; push 1; plus; int2Double; doubleRet; halt", true},
    {"storeIPop m 2; lid n; push 3; le; int2Double; doubleRet; halt", true},
    // Anything else: a write of another variable's value, a variable written twice, a value
    // read before another write, a product, a comparison used as a number, a negation.
    {"push n; lid m; store; halt", false},
    {"storeIPop n 1; storeIPop n 2; halt", false},
    {"push n; copy; load; storeIPop m 0; push 1; plus; store; halt", false},
    {"push n; push 2; push 3; mult; store; halt", false},
    {"lid n; lid m; mult; halt", false},
    {"lid n; push 2; le; push 1; plus; halt", false},
    {"lid n; lid m; minus; halt", false},
    {"lid n; lid m; int2Double; doubleRet; halt", false},
    {"lid n; int2Double; doublePush 1; doublePlus; doubleRet; halt", false},
};

// The code applied directly and run by the machine, evaluated four times over the same start
// (so that increments leave their ranges): the same answers, errors and states.
TEST(DirectUpdate, AppliesWhatTheMachineWouldAndLeavesErrorsToIt)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (const Harness::Emission emission : {Harness::Emission::Literal, Harness::Emission::Optimised}) {
            Harness direct(emission);
            Harness machine(emission);
            declare(direct);
            declare(machine);
            const std::size_t entry = direct.assemble(c.code);
            ASSERT_EQ(machine.assemble(c.code), entry);
            // The optimiser may fold code into a form that is recognised.
            if (emission == Harness::Emission::Literal) {
                EXPECT_EQ(DirectUpdate::recognise(direct.program(), static_cast<std::int32_t>(entry)).has_value(),
                          c.direct);
            }

            IndexIntervalSet writes;
            writes.insert(0, 0);
            ProgramExpression expression(direct.program(), static_cast<std::int32_t>(entry), {}, std::move(writes));
            for (int evaluation = 0; evaluation < 4; ++evaluation) {
                std::int32_t answer = 0;
                std::string error;
                EvaluationContext context(&direct.state(), &direct.clocks());
                try {
                    answer = expression.evaluate(context);
                } catch (const CannotEvaluateExpression& e) {
                    error = describe(e);
                }
                std::int32_t expectedAnswer = 0;
                std::string expectedError;
                EvaluationContext expectedContext(&machine.state(), &machine.clocks());
                try {
                    const std::uint32_t top =
                        machine.program().execute(expectedContext, static_cast<std::int32_t>(entry));
                    expectedAnswer = top == 0 ? 0 : machine.program().getIntStack()[top];
                } catch (const CannotEvaluateExpression& e) {
                    expectedError = describe(e);
                }
                EXPECT_EQ(outcome(direct, answer, error, context),
                          outcome(machine, expectedAnswer, expectedError, expectedContext))
                    << "evaluation " << evaluation;
            }
        }
    }
}

// A context that lists the writes made through it, in order, and passes them on.
class ListingContext final : public EvaluationContext
{
public:
    using EvaluationContext::EvaluationContext;
    void setInt(std::size_t index, std::int32_t value) override
    {
        calls += " int" + std::to_string(index) + "=" + std::to_string(value);
        EvaluationContext::setInt(index, value);
    }
    void setClock(std::uint32_t clock, std::int32_t value) override
    {
        calls += " clock" + std::to_string(clock) + "=" + std::to_string(value);
        EvaluationContext::setClock(clock, value);
    }
    std::string calls;
};

// The writes alone, and the expression evaluated where they refuse: the same calls in the same
// order, the same errors and states as the expression evaluated every time; the result
// register untouched when they apply.
TEST(DirectUpdate, WritesAloneAsTheExpressionWrites)
{
    for (const Case& c : cases) {
        if (!c.direct)
            continue;
        SCOPED_TRACE(c.code);
        Harness alone(Harness::Emission::Literal);
        Harness whole(Harness::Emission::Literal);
        declare(alone);
        declare(whole);
        const auto entry = static_cast<std::int32_t>(alone.assemble(c.code));
        ASSERT_EQ(static_cast<std::int32_t>(whole.assemble(c.code)), entry);
        ProgramExpression expression(alone.program(), entry, IndexIntervalSet{}, IndexIntervalSet{});
        ProgramExpression expected(whole.program(), entry, IndexIntervalSet{}, IndexIntervalSet{});
        const DirectUpdate* direct = expression.directForm();
        ASSERT_NE(direct, nullptr);
        for (int evaluation = 0; evaluation < 4; ++evaluation) {
            std::string error;
            ListingContext context(&alone.state(), &alone.clocks());
            try {
                if (direct->applyWrites(context))
                    EXPECT_FALSE(context.hasResult());
                else
                    expression.evaluate(context);
            } catch (const CannotEvaluateExpression& e) {
                error = describe(e);
            }
            std::string expectedError;
            ListingContext expectedContext(&whole.state(), &whole.clocks());
            try {
                expected.evaluate(expectedContext);
            } catch (const CannotEvaluateExpression& e) {
                expectedError = describe(e);
            }
            EXPECT_EQ(context.calls, expectedContext.calls) << "evaluation " << evaluation;
            EXPECT_EQ(outcome(alone, 0, error, context), outcome(whole, 0, expectedError, expectedContext))
                << "evaluation " << evaluation;
        }
    }
    Harness machine(Harness::Emission::Literal);
    declare(machine);
    const auto entry = static_cast<std::int32_t>(machine.assemble("push n; lid m; store; halt"));
    EXPECT_EQ(ProgramExpression(machine.program(), entry, IndexIntervalSet{}, IndexIntervalSet{}).directForm(), nullptr);
}

// Code that writes nothing and leaves a sum or a comparison is read straight from the state's
// integer words: the answer the machine leaves, over states that cross every comparison.
TEST(DirectUpdate, ReadsFromTheStateWhatTheMachineAnswers)
{
    const char* codes[] = {
        "lid n; lid m; plus; push -3; plus; halt",
        "lid n; push 2; le; halt",
        "push 8; lid n; lt; halt",
        "lid m; push 1; minus; lid n; eq; halt",
        "lid m; not; halt",
        "lid n; push 9; eq; not; halt",
        "lid n; lid m; plus; push 1; plus; int2Double; doubleRet; halt",
        "push n; halt",
    };
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        // A clock first, so that the variables' indexes differ from their words.
        Harness harness(Harness::Emission::Literal);
        harness.clock("z");
        declare(harness);
        const auto entry = static_cast<std::int32_t>(harness.assemble(code));
        const std::optional<DirectUpdate> direct = DirectUpdate::recognise(harness.program(), entry);
        ASSERT_TRUE(direct.has_value());
        ASSERT_TRUE(direct->readsOnly());
        for (const auto& [n, m] : {std::pair{0, 0}, {2, -5}, {3, 1}, {8, 5}, {9, 2}, {10, -1}}) {
            EvaluationContext context(&harness.state(), &harness.clocks());
            harness.system().getVariable(harness.indexOf("n"))->setValue(context, n, nullptr);
            harness.system().getVariable(harness.indexOf("m"))->setValue(context, m, nullptr);
            const std::uint32_t top = harness.program().execute(context, entry);
            const std::int32_t answer = context.hasResult() ? static_cast<std::int32_t>(context.getResult())
                                        : top == 0          ? 0
                                                            : harness.program().getIntStack()[top];
            EXPECT_EQ(direct->valueIn(harness.state()), answer) << "n=" << n << " m=" << m;
        }
    }
    Harness writer(Harness::Emission::Literal);
    declare(writer);
    const auto update = static_cast<std::int32_t>(writer.assemble("storeIPop m 4; lid n; halt"));
    EXPECT_FALSE(DirectUpdate::recognise(writer.program(), update)->readsOnly());
}

}  // namespace
