/*
 * Evaluates, negates and visits expression nodes. Evaluation returns an integer, while a double
 * travels in the context's result register, which the caller clears beforehand and inspects
 * afterwards. The negation, comma and product nodes accept only trivial operands and visit them
 * before themselves. The dynamic sum and foreach nodes set a bound variable through the context
 * and then evaluate their body, so that order must be kept.
 */
#include "model/expressions/expression.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "model/expressions/visitors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Being [[noreturn]], it lets the base versions below, which return values, consist of this call
// alone.
[[noreturn]] void notForeach() { throw Bug("Should not be called on normal expressions"); }

// The value of an integer or double expression, by the result-register protocol.
double evaluateAsDouble(Expression& expression, EvaluationContext& context)
{
    // Without the reset, a double left by an earlier evaluation would be taken for this one's
    // value. A double constant 2.5 returns 0 but fills the register, giving 2.5; an integer
    // expression returning 7 leaves it empty, giving 7.0.
    context.resetResult();
    const std::int32_t value = expression.evaluate(context);
    return context.hasResult() ? context.getResult() : static_cast<double>(value);
}

}  // namespace

void Expression::setVal(std::int32_t) { notForeach(); }
Variable* Expression::getBoundVariable() { notForeach(); }
std::int32_t Expression::getTemplateNumber() { notForeach(); }
std::string Expression::getBoundName() { notForeach(); }

std::shared_ptr<Expression> TrivialExpression::negate(const std::shared_ptr<Expression>& self)
{
    // `self` must own this very node, because the new node keeps it alive by sharing that
    // ownership.
    assert(self.get() == this);
    return std::make_shared<NotExpression>(self);
}

void Constant::accept(ExpressionVisitor& visitor) { visitor.visitConstant(*this); }

std::int32_t DoubleConstant::evaluate(EvaluationContext& context)
{
    context.setResult(value);
    // The integer carries no information here; the value is in the register.
    return 0;
}

NotExpression::NotExpression(std::shared_ptr<Expression> operand) : operand(std::move(operand))
{
    // `this->` is needed: the parameter of the same name hides the member and has already been
    // moved from.
    if (!this->operand->isTrivial())
        throw Bug("NotExpression used with non-trivial expression.");
}

void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}

// Looks only at the operand's integer: 5 gives 0, and 0 gives 1.
std::int32_t NotExpression::evaluate(EvaluationContext& context) { return operand->evaluate(context) == 0 ? 1 : 0; }

CommaExpression::CommaExpression(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : left(std::move(left)), right(std::move(right))
{
    if (!this->left->isTrivial() || !this->right->isTrivial())
        throw Bug("CommaExpression used with non-trivial expressions.");
}

void CommaExpression::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitCommaExpression(*this);
}

std::int32_t CommaExpression::evaluate(EvaluationContext& context)
{
    // Evaluated for its effects; its integer is dropped.
    left->evaluate(context);
    return right->evaluate(context);
}

Product::Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : left(std::move(left)), right(std::move(right))
{
    if (!this->left->isTrivial() || !this->right->isTrivial())
        throw Bug("Product used with non-trivial expressions.");
}

void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}

std::int32_t Product::evaluate(EvaluationContext& context)
{
    // Separate statements fix the order left before right, which C++ does not promise for the
    // operands of a single multiplication. As an example of the wrap, 65536 * 65536 is 2^32 and
    // gives 0.
    const std::int32_t a = left->evaluate(context);
    const std::int32_t b = right->evaluate(context);
    // Wraps modulo 2^32 (the unsigned product is well defined).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

namespace {

// A dynamic sum read as a condition, negated (the goal of `[] sum (w : Worker) e`): holds
// where the sum's integer value is 0. Negating gives back the sum.
class NegatedDynamicSum final : public Expression
{
public:
    explicit NegatedDynamicSum(std::shared_ptr<Expression> sum) noexcept : Expression(false, false), sum(std::move(sum))
    {}

    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>&) override { return sum; }
    std::int32_t evaluate(EvaluationContext& context) override
    {
        // Tests the truncated integer, so a sum of 0.5 counts as 0 and the negation holds.
        const std::int32_t holds = sum->evaluate(context) == 0 ? 1 : 0;
        // The sum has left its own total in the register; it must be replaced, or a caller reading
        // doubles would get that total instead of 0 or 1.
        context.setResult(holds);
        return holds;
    }

private:
    std::shared_ptr<Expression> sum;
};

}  // namespace

std::shared_ptr<Expression> DynamicSumExpression::negate(const std::shared_ptr<Expression>& self)
{
    assert(self.get() == this);
    return std::make_shared<NegatedDynamicSum>(self);
}

std::int32_t DynamicSumExpression::evaluate(EvaluationContext& context)
{
    ConcreteState* state = context.getConcreteState();
    if (state == nullptr)
        throw Bug("A dynamic sum is evaluated only over a concrete state");
    const System& system = *state->system;
    // The smaller of the two counts keeps `i` valid for the state's locations even when the system
    // counts more processes than the state holds.
    const std::size_t end = std::min<std::size_t>(system.processCount(), state->locations.size());
    double sum = 0.0;
    for (std::size_t i = system.processes.size(); i < end; ++i) {
        if (!state->runsInstanceOf(i, templateNumber))
            continue;
        // Has to come before the summand is evaluated. The variable is not restored after the loop
        // and keeps the last matching index.
        boundVariable->setValue(context, static_cast<std::int32_t>(i), nullptr);
        sum += evaluateAsDouble(*summand, context);
    }
    // Stored only after the loop, because evaluating each summand clears the register.
    context.setResult(sum);
    // Truncation toward zero; values outside the int32 range (and NaN) give INT32_MIN.
    if (!(sum > -2147483649.0 && sum < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    // 2.9 gives 2 and -2.9 gives -2. The range test is written as a negation because comparisons
    // with NaN are false, which sends NaN to the early return.
    return static_cast<std::int32_t>(sum);
}

std::int32_t ForeachExpr::evaluate(EvaluationContext& context)
{
    // A negative value means that none is waiting to be used.
    if (boundValue < 0)
        throw Bug("Evaluate called before setVal");
    context.resetResult();
    boundVariable->setValue(context, boundValue, nullptr);
    const double value = evaluateAsDouble(*body, context);
    context.setResult(value);
    // Each value serves one evaluation: a second call without a new one throws. If the body
    // throws, this line is not reached and the value stays.
    boundValue = -1;
    // A constant; the body's value is in the register.
    return 1;
}
