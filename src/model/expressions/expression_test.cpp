/*
 * Exercises the structural expressions through real evaluations and pins down their return values,
 * result registers, sharing under negation and Bug texts. Simple cases run against the shared
 * global context. Tests that look at the register build their own context, because the NaN it
 * starts with is part of what they check. The foreach and sum tests take a System from a fixture,
 * put a state over it and let a scripted body read the bound variable, so a result shows which
 * binding the body saw. The last tests cover the evaluation error and the source position.
 */
#include "model/expressions/expression.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/process.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>

using model::testing::constant;
using model::testing::scripted;

namespace {

// Turns the expected failure into a string, so one EXPECT_EQ checks both that a Bug was thrown and
// what it says. An action that returns normally yields "(no Bug)", which matches none of the
// expected texts; an exception of another type passes through and fails the test.
std::string bugText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Bug& bug) {
        return bug.what();
    }
    return "(no Bug)";
}

TEST(TrivialExpressions, NotYieldsOneExactlyForZero)
{
    struct Case
    {
        std::int32_t operand;
        std::int32_t expected;
    };
    // The operand -1 tells a test for zero from arithmetic such as 1 - x, which would give 2
    // instead of 0.
    for (const Case& c : {Case{5, 0}, Case{0, 1}, Case{-1, 0}}) {
        NotExpression negation(constant(c.operand));
        EXPECT_EQ(negation.evaluate(globalEvaluationContext), c.expected) << c.operand;
    }
}

TEST(TrivialExpressions, NegationWrapsAndUnwrapsTheSameObject)
{
    auto five = constant(5);
    auto negated = negation(five);
    ASSERT_NE(dynamic_cast<NotExpression*>(negated.get()), nullptr);
    EXPECT_EQ(negated->evaluate(globalEvaluationContext), 0);
    // Comparing shared pointers compares addresses, so this requires the original object and not
    // merely an equal constant.
    EXPECT_EQ(negation(negated), five);  // the very same Constant
    // The NotExpression is negated through its owner too, so it negates again.
    EXPECT_EQ(negation(negation(negation(negated))), five);
}

TEST(TrivialExpressions, NegationSharesTheOwnerItIsGivenAndKeepsNoPointerToItself)
{
    auto three = constant(3);
    // Only the difference in the count matters, so the check does not depend on how many owners
    // the helper leaves behind.
    const long owners = three.use_count();
    auto negated = negation(three);
    EXPECT_EQ(three.use_count(), owners + 1);
    EXPECT_EQ(static_cast<NotExpression&>(*negated).getOperand(), three);
    // No owner pointer inside: the base is its table pointer, flags and position.
    static_assert(!std::is_base_of_v<std::enable_shared_from_this<Expression>, Expression>);
    // With 8-byte pointers, a stored weak self-pointer takes 16 bytes; together with the table
    // pointer that fills all 24 and leaves no room for the flags and position.
    static_assert(sizeof(Expression) <= 24);
}

TEST(TrivialExpressions, ProductWrapsAt32Bits)
{
    struct Case
    {
        std::int32_t left;
        std::int32_t right;
        std::int32_t expected;
    };
    // The products wrap modulo 2^32: 65536 * 65536 is 2^32 and gives 0, 2147483647 * 2 is
    // 4294967294 and gives -2. The smallest value times -1 is 2^31, which wraps back to the
    // smallest value; it is written as a subtraction because 2147483648 does not fit a 32-bit int
    // literal.
    for (const Case& c : {Case{65536, 65536, 0}, Case{-3, 7, -21}, Case{2147483647, 2, -2},
                          Case{-2147483647 - 1, -1, -2147483647 - 1}}) {
        Product product(constant(c.left), constant(c.right));
        EXPECT_EQ(product.evaluate(globalEvaluationContext), c.expected) << c.left << " * " << c.right;
    }
}

TEST(TrivialExpressions, OperandsAreEvaluatedLeftFirstAndCommaKeepsTheRightValue)
{
    // Both operands append to one string, so it records the order across the two expressions: LR
    // from the comma, then LR from the product. The comma drops the 11, while the product uses
    // both values, 11 * 4 = 44.
    std::string order;
    auto left = scripted([&](EvaluationContext&) { order += "L"; return 11; });
    auto right = scripted([&](EvaluationContext&) { order += "R"; return 4; });
    CommaExpression comma(left, right);
    EXPECT_EQ(comma.evaluate(globalEvaluationContext), 4);
    Product product(left, right);
    EXPECT_EQ(product.evaluate(globalEvaluationContext), 44);
    EXPECT_EQ(order, "LRLR");
}

TEST(TrivialExpressions, DoubleConstantHandsItsValueThroughTheRegister)
{
    DoubleConstant value(2.5);
    // A fresh context is needed here: the NaN check holds only while nothing has stored a result
    // in the register.
    EvaluationContext context;
    EXPECT_TRUE(std::isnan(context.getResult()));
    EXPECT_EQ(value.evaluate(context), 0);
    EXPECT_EQ(context.getResult(), 2.5);
    EXPECT_TRUE(value.isConstant());
}

TEST(TrivialExpressions, NonTrivialOperandsAreRefused)
{
    // A clock term depends on the zone and so is not trivial. It is passed once as a right operand
    // and once as a left one, so the refusal is seen on either side.
    auto zonePredicate = model::testing::clockTerm(1, 0, 5, false);
    EXPECT_EQ(bugText([&] { NotExpression e(zonePredicate); }), "NotExpression used with non-trivial expression.");
    EXPECT_EQ(bugText([&] { CommaExpression e(constant(1), zonePredicate); }),
              "CommaExpression used with non-trivial expressions.");
    EXPECT_EQ(bugText([&] { Product e(zonePredicate, constant(1)); }), "Product used with non-trivial expressions.");
}

TEST(ForeachOperations, OrdinaryExpressionsRefuseThem)
{
    // A Constant overrides none of the foreach operations, so these calls reach the defaults of
    // the base class.
    auto c = constant(1);
    const std::string expected = "Should not be called on normal expressions";
    EXPECT_EQ(bugText([&] { c->setVal(1); }), expected);
    EXPECT_EQ(bugText([&] { c->getBoundVariable(); }), expected);
    EXPECT_EQ(bugText([&] { c->getTemplateNumber(); }), expected);
    EXPECT_EQ(bugText([&] { c->getBoundName(); }), expected);
    EXPECT_FALSE(c->isForeach());
}

// A System with one integer variable that a foreach or a sum binds.
struct BoundFixture
{
    // The expressions under test hold the bound variable as a raw pointer, so the fixture has to
    // outlive them.
    std::shared_ptr<System> system = model::testing::makeSystem();
    std::shared_ptr<Variable> bound = system->addStateVariable("FOREACH", -1, 2147483647, -1, false);
};

TEST(ForeachExpr, EachEvaluationNeedsItsOwnBinding)
{
    BoundFixture f;
    DiscreteState state(*f.system);
    EvaluationContext context(&state);
    // The body multiplies the variable it reads by 7, so a register of 7.0 after binding 1 proves
    // that the index was in the state before the body ran.
    auto body = scripted([&](EvaluationContext& ctx) { return f.bound->evaluate(ctx) * 7; });
    auto foreach = std::make_shared<ForeachExpr>("p", f.bound.get(), 2, body);

    EXPECT_EQ(bugText([&] { foreach->evaluate(context); }), "Evaluate called before setVal");
    foreach->setVal(1);
    EXPECT_EQ(foreach->evaluate(context), 1);
    EXPECT_EQ(context.getResult(), 7.0);  // the body's integer value, as a double
    // Evaluation uses up the expression's own binding but leaves the variable's value in the
    // state, so the variable still reads 1 while the next evaluate throws.
    EXPECT_EQ(f.bound->evaluate(context), 1);
    EXPECT_EQ(bugText([&] { foreach->evaluate(context); }), "Evaluate called before setVal");

    EXPECT_TRUE(foreach->isForeach());
    EXPECT_EQ(foreach->getTemplateNumber(), 2);
    EXPECT_EQ(foreach->getBoundName(), "p");
    EXPECT_EQ(foreach->getBoundVariable(), f.bound.get());
    EXPECT_EQ(negation(foreach), foreach);
}

TEST(ForeachExpr, ADoubleBodyLeavesItsDouble)
{
    BoundFixture f;
    DiscreteState state(*f.system);
    EvaluationContext context(&state);
    // The constant returns the integer 0 and stores 2.5, so finding 2.5 shows that the register
    // wins over the integer value. The body ignores the index, yet setVal is still required.
    auto foreach = std::make_shared<ForeachExpr>("p", f.bound.get(), 0, std::make_shared<DoubleConstant>(2.5));
    foreach->setVal(3);
    EXPECT_EQ(foreach->evaluate(context), 1);
    EXPECT_EQ(context.getResult(), 2.5);
}

// Spawned processes 2 and 3 of template 0 (process 0 and 1 static); each contributes value[i]
// to the sum. Process 4, an instance of template 1, runs in every state and never counts.
struct SumFixture : BoundFixture
{
    SumFixture()
    {
        // The loop index is the process index: 0 and 1 are added as static, 2 to 4 as spawned, and
        // only 4 belongs to template 1.
        for (int i = 0; i < 5; ++i) {
            auto process = std::make_shared<Process>();
            process->templateNumber = i == 4 ? 1 : 0;
            system->addProcess(process, i >= 2);
        }
        live = system->locationTable.addLocation(2, 0, "L", false, false, true);
        other = system->locationTable.addLocation(4, 0, "L", false, false, true);
    }

    // A state where the instance of the other template runs.
    std::unique_ptr<ConcreteState> stateWithOther()
    {
        auto state = std::make_unique<ConcreteState>(*system);
        state->setLocation(4, other);
        return state;
    }

    double sumOf(double first, double second, bool secondAlive, std::int32_t* returned)
    {
        const auto state = stateWithOther();
        state->setLocation(2, live);
        // A null location means that the process is not running, which is how a case removes
        // process 3 from the sum.
        state->setLocation(3, secondAlive ? live : nullptr);
        ConcreteEvalContext context(state.get());
        // The summand picks its value by the process index it sees and returns 0, so a sum built
        // from the integer values would come out as 0.
        auto summand = scripted([&](EvaluationContext& ctx) {
            ctx.setResult(bound->evaluate(ctx) == 2 ? first : second);
            return 0;
        });
        DynamicSumExpression sum(summand, bound.get(), 0);
        *returned = sum.evaluate(context);
        // The register was last written with the total, not with the final summand, so it can be
        // read directly after evaluate.
        return context.getResult();
    }

    Location* live;
    Location* other;
};

TEST(DynamicSumExpression, SumsLiveSpawnedProcessesAndTruncatesTowardZero)
{
    SumFixture f;
    std::int32_t value = 99;
    EXPECT_EQ(f.sumOf(1.5, 1.2, true, &value), 2.7);
    EXPECT_EQ(value, 2);
    // Truncation toward zero turns -2.7 into -2, where rounding down would give -3.
    EXPECT_EQ(f.sumOf(-1.5, -1.2, true, &value), -2.7);
    EXPECT_EQ(value, -2);
    // Counting the stopped process would add its 100 and give 101.5.
    EXPECT_EQ(f.sumOf(1.5, 100.0, false, &value), 1.5);  // process 3 is not running
    EXPECT_EQ(value, 1);
    // The total 3e9 exceeds the largest 32-bit value, 2147483647. The register keeps it exactly,
    // while the returned integer is the smallest 32-bit value, so a caller wanting the number must
    // read the register.
    EXPECT_EQ(f.sumOf(3e9, 0.0, true, &value), 3e9);
    EXPECT_EQ(value, -2147483647 - 1);
}

TEST(DynamicSumExpression, ASummandWithoutResultCountsItsIntegerValue)
{
    // An integer summand (a parameter of the instance, a constant) leaves no result register:
    // 3 for each of the two live processes.
    SumFixture f;
    const auto state = f.stateWithOther();
    state->setLocation(2, f.live);
    state->setLocation(3, f.live);
    ConcreteEvalContext context(state.get());
    DynamicSumExpression sum(std::make_shared<Constant>(3), f.bound.get(), 0);
    // Counting the process of template 1 as well would give 9.
    EXPECT_EQ(sum.evaluate(context), 6);
    EXPECT_EQ(context.getResult(), 6.0);
    // Over the other template: its one instance.
    DynamicSumExpression others(std::make_shared<Constant>(3), f.bound.get(), 1);
    EXPECT_EQ(others.evaluate(context), 3);
}

TEST(DynamicSumExpression, NoLiveProcessGivesZeroWhereItsNegationHoldsAndSymbolicUseIsRefused)
{
    SumFixture f;
    const auto state = f.stateWithOther();
    ConcreteEvalContext context(state.get());
    auto sum = std::make_shared<DynamicSumExpression>(std::make_shared<DoubleConstant>(1.0), f.bound.get(), 0);
    // An empty sum stores 0.0 rather than leaving NaN, so a reader of the register can tell it
    // from an expression without a double result.
    EXPECT_EQ(sum->evaluate(context), 0);
    EXPECT_EQ(context.getResult(), 0.0);
    // Read as a condition (the goal of `[] sum ...`), the negation holds where the sum is 0.
    const std::shared_ptr<Expression> negated = negation(sum);
    EXPECT_EQ(negated->evaluate(context), 1);
    EXPECT_EQ(negation(negated), sum);
    DiscreteState discrete(*f.system);
    // A context over a discrete state alone has no concrete state for the sum to work on.
    EvaluationContext withoutClocks(&discrete);
    EXPECT_THROW(sum->evaluate(withoutClocks), Bug);
}

TEST(CannotEvaluateExpression, CarriesItsReportAndCopiesAsTheBaseClass)
{
    const TIRNA::position_t span{4, 9};
    try {
        try {
            throw SymbolicEvaluationError("no doubles", span, std::string("x"), -1);
        } catch (CannotEvaluateExpression& error) {
            // The index is set before the copy is made, so the copy carries the 7 outward.
            // Throwing a new base object slices off the derived type, whereas a bare rethrow would
            // keep it.
            error.setTraceIndex(7);
            throw CannotEvaluateExpression(error);
        }
    } catch (const SymbolicEvaluationError&) {
        FAIL() << "the copy must be of the base class";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "no doubles");
        EXPECT_EQ(error.getPosition(), span);
        EXPECT_EQ(error.getContextText(), "x");
        EXPECT_EQ(error.getTraceIndex(), 7);
    }
}

TEST(Expression, ConstructorsLeaveNoPosition)
{
    // This pair marks an expression without a source span; setting a position replaces it whole.
    const TIRNA::position_t none{0, 0x7fffffff};
    EXPECT_EQ(constant(1)->getPosition(), none);
    auto c = constant(2);
    c->setPosition({3, 8});
    EXPECT_EQ(c->getPosition(), (TIRNA::position_t{3, 8}));
}

}  // namespace
