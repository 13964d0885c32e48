#ifndef VASKEL_MODEL_EXPRESSION_H
#define VASKEL_MODEL_EXPRESSION_H

// Run-time expressions: every guard, invariant, update, weight, rate and observed value of a
// compiled model is an immutable `Expression` held by `std::shared_ptr` and evaluated against
// an `EvaluationContext`, the accessor of one state.
//
// Evaluation protocol. `evaluate` returns a signed 32-bit value: an integer or boolean (0/1)
// value, the answer of a zone predicate, or a status for a double-valued expression. A
// double value is handed over through the context's result register, which every context
// starts as quiet NaN: the expression stores its double there before it returns. A caller
// that may get either kind resets the register, evaluates, and takes the register when it is
// no longer NaN (else the integer as a double).
//
// The classes here are the interface, its defaults and the small structural classes that join
// expressions without byte code. Zone predicates live in clock_constraints.h, variables in
// variable.h, compiled byte code (`ProgramExpression`) in the byte-code machine.
//
// Sub-expressions are shared, never owned exclusively: trees share sub-trees freely and
// nothing refers back to an owner. Nothing changes after construction except the flags and
// position that the compiler sets right after it, the bound value of a `ForeachExpr`, and the
// constraint cache of a `ClockExpr`.

#include "tirna/language/kinds.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>

class EvaluationContext;
class ExpressionVisitor;
class Variable;

class Expression
{
public:
    virtual ~Expression() = default;
    Expression& operator=(const Expression&) = delete;

    virtual void accept(ExpressionVisitor& visitor) = 0;
    // A new expression for the negation (zone predicates negate structurally); only
    // negation allocates. `self` is a shared pointer that owns this very expression: the
    // negation may share it (an expression keeps no pointer to itself, which would cost every
    // one of the model's tens of thousands of expressions two words). Call it through
    // `negation`.
    virtual std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) = 0;
    virtual std::int32_t evaluate(EvaluationContext& context) = 0;
    virtual bool isConstant() const { return false; }
    virtual bool returnsDouble() const { return doubleValued; }

    // The operations of a `foreach` over spawned processes (and of `ValueClockExpr`, which
    // forwards them to its inner expression). Every other class throws Bug.
    virtual bool isForeach() const { return false; }
    virtual void setVal(std::int32_t value);
    virtual Variable* getBoundVariable();
    virtual std::int32_t getTemplateNumber();
    virtual std::string getBoundName();

    // The value does not depend on clocks: evaluation needs no zone and leaves the
    // continuous part of the state alone.
    bool isTrivial() const noexcept { return trivial; }
    // For a fixed discrete state the satisfying clock valuations form one zone.
    bool isConvex() const noexcept { return convex; }
    bool isDoubleValued() const noexcept { return doubleValued; }
    void setDoubleValued(bool value) noexcept { doubleValued = value; }
    // The model-text span the expression came from; (0, 0x7fffffff) when none.
    const TIRNA::position_t& getPosition() const noexcept { return position; }
    void setPosition(const TIRNA::position_t& span) noexcept { position = span; }

protected:
    // Copies flags and position; the copy is a new object with no owner yet.
    Expression(const Expression&) = default;
    Expression(bool trivial, bool convex, bool doubleValued = false) noexcept
        : trivial(trivial), convex(convex), doubleValued(doubleValued)
    {}
    void setFlags(bool isTrivialValue, bool isConvexValue) noexcept
    {
        trivial = isTrivialValue;
        convex = isConvexValue;
    }

private:
    bool trivial;
    bool convex;
    bool doubleValued;
    TIRNA::position_t position;
};

using ExpressionPtr = std::shared_ptr<Expression>;

// The negation of an owned expression (not null).
inline ExpressionPtr negation(const ExpressionPtr& expression)
{
    assert(expression != nullptr);
    return expression->negate(expression);
}

// An expression whose value never depends on clocks. Its negation wraps it (`self`) in a
// `NotExpression`.
class TrivialExpression : public Expression
{
public:
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;

protected:
    TrivialExpression() noexcept : Expression(true, true) {}
};

class Constant final : public TrivialExpression
{
public:
    explicit Constant(std::int32_t value) noexcept : value(value) {}

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext&) override { return value; }
    bool isConstant() const override { return true; }
    std::int32_t getValue() const noexcept { return value; }

private:
    std::int32_t value;
};

// Evaluates to 0 and leaves its value in the result register.
class DoubleConstant final : public TrivialExpression
{
public:
    explicit DoubleConstant(double value) noexcept : value(value) {}

    void accept(ExpressionVisitor&) override {}
    std::int32_t evaluate(EvaluationContext& context) override;
    bool isConstant() const override { return true; }
    double getValue() const noexcept { return value; }

private:
    double value;
};

// 1 when the operand is 0, else 0. Negating gives back the operand itself.
class NotExpression final : public TrivialExpression
{
public:
    // The operand must be trivial (Bug otherwise).
    explicit NotExpression(std::shared_ptr<Expression> operand);

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>&) override { return operand; }
    std::int32_t evaluate(EvaluationContext& context) override;
    const std::shared_ptr<Expression>& getOperand() const noexcept { return operand; }

private:
    std::shared_ptr<Expression> operand;
};

// Evaluates left for its effects, then returns right's value.
class CommaExpression final : public TrivialExpression
{
public:
    // Both operands must be trivial (Bug otherwise).
    CommaExpression(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    const std::shared_ptr<Expression>& getLeft() const noexcept { return left; }
    const std::shared_ptr<Expression>& getRight() const noexcept { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

// Left times right with 32-bit wrap-around; left is evaluated first.
class Product final : public TrivialExpression
{
public:
    // Both operands must be trivial (Bug otherwise).
    Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    const std::shared_ptr<Expression>& getLeft() const noexcept { return left; }
    const std::shared_ptr<Expression>& getRight() const noexcept { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

// A `sum` over the running instances of one dynamic template, for the statistical
// simulator; instances of other dynamic templates take no part. The summand's value is its
// result register when it leaves one there (a condition, which the compiler wraps in a
// `ValueClockExpr`, or a double), else its integer value; the bound variable, owned by the
// System, shows the summand the process index. The double sum is left in the register and
// returned truncated toward zero. Needs a context with a concrete state (Bug otherwise).
class DynamicSumExpression final : public Expression
{
public:
    DynamicSumExpression(std::shared_ptr<Expression> summand, Variable* boundVariable,
                         std::int32_t templateNumber) noexcept
        : Expression(false, false), summand(std::move(summand)), boundVariable(boundVariable),
          templateNumber(templateNumber)
    {}

    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

private:
    std::shared_ptr<Expression> summand;
    Variable* boundVariable;
    std::int32_t templateNumber;
};

// A `foreach` over the spawned instances of one dynamic template, for the statistical
// observers: for every instance they bind its process index with `setVal` and evaluate; the
// body's value for that binding is then in the result register. Every evaluation resets the
// binding, so each needs its own `setVal`.
class ForeachExpr final : public Expression
{
public:
    ForeachExpr(std::string boundName, Variable* boundVariable, std::int32_t templateNumber,
                std::shared_ptr<Expression> body)
        : Expression(false, false), boundName(std::move(boundName)), boundVariable(boundVariable),
          templateNumber(templateNumber), body(std::move(body))
    {}

    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override
    {
        assert(self.get() == this);
        return self;
    }
    // Always 1; Bug "Evaluate called before setVal" when no value is bound.
    std::int32_t evaluate(EvaluationContext& context) override;
    bool isForeach() const override { return true; }
    void setVal(std::int32_t value) override { boundValue = value; }
    Variable* getBoundVariable() override { return boundVariable; }
    std::int32_t getTemplateNumber() override { return templateNumber; }
    std::string getBoundName() override { return boundName; }

private:
    std::string boundName;
    std::int32_t boundValue = -1;
    Variable* boundVariable;
    std::int32_t templateNumber;
    std::shared_ptr<Expression> body;
};

#endif
