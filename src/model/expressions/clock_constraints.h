#ifndef VASKEL_MODEL_CLOCK_CONSTRAINTS_H
#define VASKEL_MODEL_CLOCK_CONSTRAINTS_H

// Zone predicates: expressions whose evaluation acts on the continuous part of the state
// through the context. On a symbolic state a predicate cuts the federation down to the
// valuations that satisfy it and answers whether anything is left; on a concrete state it
// tests (and snaps) the valuation; on a delay context it bounds the admissible delay. Data
// sub-formulas inside the tree are ordinary compiled expressions.
//
// The compiler builds the trees: a clock comparison becomes a one-term `ClockExpr` (a
// `DoubleClockExpr` for a double bound), "&&" goes through `makeConjunction`, "||" becomes
// `OrExpr`, "!" is `negate`, a range quantifier is unrolled, a sum becomes `SumExpr`, and
// supremum/infimum queries become `ClockSupExpr`/`ClockInfExpr`. `ValueClockExpr` lets a
// predicate be observed as a value during simulation.
//
// Negation always builds new nodes (the operand is not changed); `SumExpr`, `ClockSupExpr`
// and `ClockInfExpr` cannot be negated (Bug). New nodes carry no source position, except
// that a conjunction of two `ClockExpr`s keeps the first one's.

#include "dbm/constraints.h"
#include "model/expressions/expression.h"
#include "model/expressions/interval_set.h"

#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class SymbolicState;

// x_i - x_j bounded by an encoded bound (2c + 1 for <= c, 2c for < c).
class SimpleConstraintExpr final : public Expression
{
public:
    SimpleConstraintExpr(std::int32_t i, std::int32_t j, dbm::ebound_t bound) noexcept
        : Expression(false, true, true),
          constraint{static_cast<dbm::cindex_t>(i), static_cast<dbm::cindex_t>(j), bound}
    {}

    void accept(ExpressionVisitor& visitor) override;
    // (j, i, 1 - bound): the exact complement.
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    // The context's tighten with the one constraint.
    std::int32_t evaluate(EvaluationContext& context) override;

    const dbm::diff_constraint_t& getConstraint() const noexcept { return constraint; }

private:
    dbm::diff_constraint_t constraint;
};

// The three range lists of a clock term stored together: the clocks its i side may
// name, the clocks its j side may name and the variables it reads. Together they usually
// hold a few pairs, which sit inline; more take one heap block. Each list keeps its pairs in
// the order given. Copies are deep; a moved-from object is empty.
class ClockTermRanges
{
public:
    using Range = std::pair<std::int32_t, std::int32_t>;
    using View = std::span<const Range>;

    ClockTermRanges() noexcept : inlineRanges{} {}
    ClockTermRanges(View iClocks, View jClocks, View reads);
    ClockTermRanges(const ClockTermRanges& other);
    ClockTermRanges(ClockTermRanges&& other) noexcept;
    ClockTermRanges& operator=(const ClockTermRanges& other);
    ClockTermRanges& operator=(ClockTermRanges&& other) noexcept;
    ~ClockTermRanges();

    View iClocks() const noexcept { return {storage(), iCount}; }
    View jClocks() const noexcept { return {storage() + iCount, jCount}; }
    View reads() const noexcept { return {storage() + iCount + jCount, readCount}; }
    // The pairs live in a heap block (more than fit inline).
    bool onHeap() const noexcept { return std::size_t{iCount} + jCount + readCount > inlineCapacity; }

    static constexpr std::size_t inlineCapacity = 4;

private:
    const Range* storage() const noexcept { return onHeap() ? heap : inlineRanges; }
    void release() noexcept;
    // Takes the other's pairs and leaves it empty.
    void take(ClockTermRanges& other) noexcept;

    std::uint32_t iCount = 0;
    std::uint32_t jCount = 0;
    std::uint32_t readCount = 0;
    union
    {
        Range inlineRanges[inlineCapacity];
        Range* heap;
    };
};

// One clock comparison: clock(i) - clock(j) < c or <= c, each side and the bound given by an
// expression (a Constant 0 for a side without clock). The ranges come from the compiler's
// range analysis and serve the analyses only; evaluation uses the expressions.
struct ClockTerm
{
    ClockTerm(std::shared_ptr<Expression> iExpression, std::shared_ptr<Expression> jExpression,
              std::shared_ptr<Expression> boundExpression, bool strict, const IndexRanges& iClockRanges,
              const IndexRanges& jClockRanges, std::pair<std::int32_t, std::int32_t> boundRange,
              const IndexRanges& readRanges)
        : ClockTerm(std::move(iExpression), std::move(jExpression), std::move(boundExpression), strict,
                    ClockTermRanges(iClockRanges, jClockRanges, readRanges), boundRange)
    {}
    ClockTerm(std::shared_ptr<Expression> iExpression, std::shared_ptr<Expression> jExpression,
              std::shared_ptr<Expression> boundExpression, bool strict, ClockTermRanges ranges,
              std::pair<std::int32_t, std::int32_t> boundRange)
        : iExpression(std::move(iExpression)), jExpression(std::move(jExpression)),
          boundExpression(std::move(boundExpression)), ranges(std::move(ranges)), boundRange(boundRange),
          strict(strict)
    {}

    // Sides swapped, bound -c (a Product with Constant -1), strictness flipped, ranges
    // swapped and negated: the exact complement.
    ClockTerm negated() const;
    // The constraint in the context (i, j, then the bound evaluated in this order).
    dbm::diff_constraint_t evaluate(EvaluationContext& context) const;

    ClockTermRanges::View iClockRanges() const noexcept { return ranges.iClocks(); }
    ClockTermRanges::View jClockRanges() const noexcept { return ranges.jClocks(); }
    ClockTermRanges::View readRanges() const noexcept { return ranges.reads(); }

    std::shared_ptr<Expression> iExpression;
    std::shared_ptr<Expression> jExpression;
    std::shared_ptr<Expression> boundExpression;
    ClockTermRanges ranges;
    std::pair<std::int32_t, std::int32_t> boundRange;
    bool strict;
};

// The conjunction of clock terms, applied with one tighten call. At its first evaluation a
// ClockExpr whose term expressions are all exactly `Constant`s caches its constraints and
// never evaluates the terms again; otherwise it computes them on every call, on the stack.
// Not to be evaluated from two threads at once (the first evaluation writes the cache).
class ClockExpr final : public Expression
{
public:
    explicit ClockExpr(ClockTerm term);
    ClockExpr(const ClockExpr& other);

    void accept(ExpressionVisitor& visitor) override;
    // One term: the negated term; several: the left-deep disjunction of the negated terms.
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

    // Appends copies of the other's terms; the cache is dropped.
    void addTerms(const ClockExpr& other);
    const std::vector<ClockTerm>& getTerms() const noexcept { return terms; }

private:
    enum class Mode { firstEvaluation, perCall, cached };

    bool allTermsConstant() const;
    void computeConstraints(EvaluationContext& context, dbm::diff_constraint_t* out) const;

    std::vector<ClockTerm> terms;
    std::unique_ptr<dbm::diff_constraint_t[]> cache;
    Mode mode = Mode::firstEvaluation;
};

// Left, then right when left holds. On a symbolic state both cut the same federation.
class AndExpr final : public Expression
{
public:
    AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

    const std::shared_ptr<Expression>& getLeft() const noexcept { return left; }
    const std::shared_ptr<Expression>& getRight() const noexcept { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

// A disjunction. A trivial operand is tried first so that a true data condition never
// touches the federation; two non-trivial operands on a symbolic state leave the union of the
// two cut federations. Convex only when the left operand is trivial and the right convex.
class OrExpr final : public Expression
{
public:
    OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

    const std::shared_ptr<Expression>& getLeft() const noexcept { return left; }
    const std::shared_ptr<Expression>& getRight() const noexcept { return right; }

private:
    std::int32_t evaluateLeftFirst(EvaluationContext& context);
    std::int32_t evaluateUnion(EvaluationContext& context, SymbolicState& state);

    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

// The 32-bit wrapping sum of its terms, newest term first. Two or more non-trivial terms
// make it non-convex.
class SumExpr final : public Expression
{
public:
    SumExpr() noexcept : Expression(true, true, false) {}

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

    void addTerm(std::shared_ptr<Expression> term);
    // Newest first.
    const std::vector<std::shared_ptr<Expression>>& getTermsNewestFirst() const noexcept { return terms; }

private:
    // Kept newest first (the newest term is prepended).
    std::vector<std::shared_ptr<Expression>> terms;
};

// clock(i) - clock(j) < v or <= v with a double bound v, read from the result register after
// evaluating the bound expression (negated when negate-bound is set). Symbolic contexts
// refuse it. `readRanges` are the variable indexes of the clocks the two sides may name
// and of what their indexes read (the clock index expressions are often plain constants,
// which name no variable).
class DoubleClockExpr final : public Expression
{
public:
    DoubleClockExpr(std::shared_ptr<Expression> iExpression, std::shared_ptr<Expression> jExpression,
                    std::shared_ptr<Expression> boundExpression, bool strict, bool negateBound,
                    IndexRanges readRanges = {})
        : Expression(false, true, true), iExpression(std::move(iExpression)), jExpression(std::move(jExpression)),
          boundExpression(std::move(boundExpression)), strict(strict), negateBound(negateBound),
          readRanges(std::move(readRanges))
    {}

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    bool returnsDouble() const override { return true; }

    const std::shared_ptr<Expression>& getIExpression() const noexcept { return iExpression; }
    const std::shared_ptr<Expression>& getJExpression() const noexcept { return jExpression; }
    const std::shared_ptr<Expression>& getBoundExpression() const noexcept { return boundExpression; }
    bool isStrict() const noexcept { return strict; }
    bool isBoundNegated() const noexcept { return negateBound; }
    const IndexRanges& getReadRanges() const noexcept { return readRanges; }

private:
    std::shared_ptr<Expression> iExpression;
    std::shared_ptr<Expression> jExpression;
    std::shared_ptr<Expression> boundExpression;
    bool strict;
    bool negateBound;
    IndexRanges readRanges;
};

// The supremum of a clock, as an encoded bound: on a symbolic state the loosest upper bound
// over the zones (the smallest int32 for an empty federation); on a concrete state
// 2 * ceil(value) + 1.
class ClockSupExpr : public Expression
{
public:
    ClockSupExpr(std::shared_ptr<Expression> clockExpression, IndexRanges clockRanges)
        : Expression(false, true, true), clockExpression(std::move(clockExpression)),
          clockRanges(std::move(clockRanges))
    {}

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;

    const std::shared_ptr<Expression>& getClockExpression() const noexcept { return clockExpression; }
    // The clock indices the clock expression may denote.
    const IndexRanges& getClockRanges() const noexcept { return clockRanges; }

protected:
    std::shared_ptr<Expression> clockExpression;
    IndexRanges clockRanges;
};

// The infimum of a clock, as an encoded bound (2m + 1 for x >= m, 2m for x > m); on a
// concrete state 2 * floor(value) + 1.
class ClockInfExpr final : public ClockSupExpr
{
public:
    using ClockSupExpr::ClockSupExpr;

    std::int32_t evaluate(EvaluationContext& context) override;
    bool returnsDouble() const override { return true; }
};

// A zone predicate observed as a value during simulation: the inner value goes to the result
// register; in a `DynamicEvalContext` the context also learns when it may change next. Any
// other context over a concrete state (an observer taking the value at an instant) only reads
// it.
class ValueClockExpr final : public Expression
{
public:
    explicit ValueClockExpr(std::shared_ptr<Expression> inner)
        : Expression(false, false, false), inner(std::move(inner))
    {}

    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate(const std::shared_ptr<Expression>& self) override;
    std::int32_t evaluate(EvaluationContext& context) override;
    bool isForeach() const override { return inner->isForeach(); }
    void setVal(std::int32_t value) override { inner->setVal(value); }
    Variable* getBoundVariable() override { return inner->getBoundVariable(); }
    std::int32_t getTemplateNumber() override { return inner->getTemplateNumber(); }
    std::string getBoundName() override { return inner->getBoundName(); }

    const std::shared_ptr<Expression>& getInner() const noexcept { return inner; }

private:
    std::shared_ptr<Expression> inner;
};

// The conjunction of two zone predicates (either may be null: the other is returned). Two
// `ClockExpr`s merge into one new ClockExpr (a's terms, then b's); anything else gives a new
// AndExpr.
std::shared_ptr<Expression> makeConjunction(const std::shared_ptr<Expression>& a, const std::shared_ptr<Expression>& b);

#endif
