/*
 * Evaluates, negates and joins clock predicates held as expression trees. Leaf comparisons
 * evaluate their clock indexes and bound first and then pass the finished constraint to the
 * context, whose answer becomes 1 or 0. Conjunctions and disjunctions combine these answers, but
 * on a symbolic state their operands also narrow one shared federation in place, so the order of
 * evaluation and the restoring of that federation are part of the result. Negation follows De
 * Morgan down to the comparisons, where the sides swap and strictness flips, and makeConjunction
 * folds neighbouring clock comparisons back into one node.
 */
#include "model/expressions/clock_constraints.h"

#include "base/exceptions.h"
#include "model/states/delay_context.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/expressions/visitors.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace {

// Per-call constraint arrays of up to this many terms live on the stack.
constexpr std::size_t stackTerms = 16;

std::int32_t asTruth(bool value) { return value ? 1 : 0; }

// typeid on a polymorphic reference yields the dynamic type, so an object of a class derived from
// Constant does not count. A dynamic_cast would accept it and let its value be cached.
bool isExactlyConstant(const Expression& expression) { return typeid(expression) == typeid(Constant); }

}  // namespace

// --- SimpleConstraintExpr ----------------------------------------------------------------------

void SimpleConstraintExpr::accept(ExpressionVisitor& visitor) { visitor.visitSimpleConstraintExpr(*this); }

std::shared_ptr<Expression> SimpleConstraintExpr::negate(const std::shared_ptr<Expression>&)
{
    // With the encoding 2c + 1 for <= c and 2c for < c, x_i - x_j <= 5 is stored as 11; 1 - 11 =
    // -10 reads as < -5, which gives x_j - x_i < -5.
    return std::make_shared<SimpleConstraintExpr>(static_cast<std::int32_t>(constraint.j),
                                                  static_cast<std::int32_t>(constraint.i), 1 - constraint.value);
}

std::int32_t SimpleConstraintExpr::evaluate(EvaluationContext& context)
{
    return asTruth(context.tighten(&constraint, 1));
}

// --- ClockTermRanges -------------------------------------------------------------------------------

ClockTermRanges::ClockTermRanges(View iClocks, View jClocks, View reads) : inlineRanges{}
{
    assert(iClocks.size() + jClocks.size() + reads.size() <= std::numeric_limits<std::uint32_t>::max());
    // The three counts have to be set before onHeap() is asked below, because their sum decides
    // which union member is in use: 2 + 1 + 1 pairs stay inline, a fifth moves all of them to the
    // heap.
    iCount = static_cast<std::uint32_t>(iClocks.size());
    jCount = static_cast<std::uint32_t>(jClocks.size());
    readCount = static_cast<std::uint32_t>(reads.size());
    Range* out = inlineRanges;
    if (onHeap()) {
        heap = new Range[iClocks.size() + jClocks.size() + reads.size()];
        out = heap;
    }
    out = std::copy(iClocks.begin(), iClocks.end(), out);
    out = std::copy(jClocks.begin(), jClocks.end(), out);
    std::copy(reads.begin(), reads.end(), out);
}

ClockTermRanges::ClockTermRanges(const ClockTermRanges& other)
    : ClockTermRanges(other.iClocks(), other.jClocks(), other.reads())
{}

ClockTermRanges::ClockTermRanges(ClockTermRanges&& other) noexcept : inlineRanges{} { take(other); }

ClockTermRanges& ClockTermRanges::operator=(const ClockTermRanges& other)
{
    // The copy is built as a temporary and then moved in, so an allocation that throws leaves this
    // object with its old pairs.
    if (this != &other)
        *this = ClockTermRanges(other);
    return *this;
}

ClockTermRanges& ClockTermRanges::operator=(ClockTermRanges&& other) noexcept
{
    // Without this check a self-move would free the block and zero the counts before take() could
    // read them.
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

ClockTermRanges::~ClockTermRanges() { release(); }

void ClockTermRanges::release() noexcept
{
    // Has to be tested while the counts still describe the contents. Zeroing them afterwards makes
    // the object inline and empty, so a second release() deletes nothing.
    if (onHeap())
        delete[] heap;
    iCount = jCount = readCount = 0;
}

void ClockTermRanges::take(ClockTermRanges& other) noexcept
{
    // Overwrites the counts and the union without freeing anything, so this object must own no
    // heap block on entry: the move constructor starts from zero counts and the move assignment
    // calls release() first.
    iCount = other.iCount;
    jCount = other.jCount;
    readCount = other.readCount;
    if (other.onHeap())
        heap = other.heap;
    else
        std::copy_n(other.inlineRanges, std::size_t{iCount} + jCount + readCount, inlineRanges);
    // Zero counts turn the source into an empty inline object, so its destructor leaves the block
    // that now belongs here alone.
    other.iCount = other.jCount = other.readCount = 0;
}

// --- ClockTerm and ClockExpr -----------------------------------------------------------------------

ClockTerm ClockTerm::negated() const
{
    // The new bound is a Product even when the old one was a Constant, so a ClockExpr holding a
    // negated term fails allTermsConstant() and computes its constraints on every call.
    auto minusBound = std::make_shared<Product>(std::make_shared<Constant>(-1), boundExpression);
    // Negating an interval swaps its ends: a bound in [2, 5] becomes one in [-5, -2].
    const std::pair<std::int32_t, std::int32_t> negatedBounds{-boundRange.second, -boundRange.first};
    return ClockTerm(jExpression, iExpression, std::move(minusBound), !strict,
                     ClockTermRanges(ranges.jClocks(), ranges.iClocks(), ranges.reads()), negatedBounds);
}

dbm::diff_constraint_t ClockTerm::evaluate(EvaluationContext& context) const
{
    const std::int32_t i = iExpression->evaluate(context);
    const std::int32_t j = jExpression->evaluate(context);
    const std::int32_t c = boundExpression->evaluate(context);
    return dbm::diff_constraint_t{static_cast<dbm::cindex_t>(i), static_cast<dbm::cindex_t>(j),
                                  dbm::makeBound(c, strict)};
}

ClockExpr::ClockExpr(ClockTerm term) : Expression(false, true, true) { terms.push_back(std::move(term)); }

// The cache and mode are left at their defaults, so the copy decides at its own first evaluation
// whether it can cache.
ClockExpr::ClockExpr(const ClockExpr& other) : Expression(other), terms(other.terms) {}

void ClockExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockExpr(*this); }

std::shared_ptr<Expression> ClockExpr::negate(const std::shared_ptr<Expression>&)
{
    // front() is valid because the constructor stores one term and addTerms() only appends. Three
    // terms t0, t1, t2 give ((not t0 or not t1) or not t2).
    std::shared_ptr<Expression> result = std::make_shared<ClockExpr>(terms.front().negated());
    for (std::size_t k = 1; k < terms.size(); ++k)
        result = std::make_shared<OrExpr>(result, std::make_shared<ClockExpr>(terms[k].negated()));
    return result;
}

void ClockExpr::addTerms(const ClockExpr& other)
{
    // evaluate() passes terms.size() along with the cache, so an array made for the shorter list
    // would be read past its end once terms are added.
    cache.reset();
    mode = Mode::firstEvaluation;
    // Inserting a vector's own range into itself is not allowed, since growing it may invalidate
    // the source iterators.
    const std::vector<ClockTerm> added = other.terms;  // `other` may be this expression
    terms.insert(terms.end(), added.begin(), added.end());
}

bool ClockExpr::allTermsConstant() const
{
    for (const ClockTerm& term : terms)
        if (!isExactlyConstant(*term.iExpression) || !isExactlyConstant(*term.jExpression) ||
            !isExactlyConstant(*term.boundExpression))
            return false;
    return true;
}

void ClockExpr::computeConstraints(EvaluationContext& context, dbm::diff_constraint_t* out) const
{
    for (const ClockTerm& term : terms)
        *out++ = term.evaluate(context);
}

std::int32_t ClockExpr::evaluate(EvaluationContext& context)
{
    // The choice between caching and computing per call is made once and holds until addTerms()
    // resets the mode, so the constant check is not repeated on later calls.
    if (mode == Mode::firstEvaluation) {
        if (allTermsConstant()) {
            cache = std::make_unique<dbm::diff_constraint_t[]>(terms.size());
            computeConstraints(context, cache.get());
            mode = Mode::cached;
        } else {
            mode = Mode::perCall;
        }
    }
    if (mode == Mode::cached)
        return asTruth(context.tighten(cache.get(), terms.size()));
    // Up to 16 terms avoid an allocation on each evaluation; 17 or more fall through to the vector
    // below.
    if (terms.size() <= stackTerms) {
        dbm::diff_constraint_t constraints[stackTerms];
        computeConstraints(context, constraints);
        return asTruth(context.tighten(constraints, terms.size()));
    }
    std::vector<dbm::diff_constraint_t> constraints(terms.size());
    computeConstraints(context, constraints.data());
    return asTruth(context.tighten(constraints.data(), terms.size()));
}

// --- AndExpr, OrExpr ---------------------------------------------------------------------------------

AndExpr::AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isConvex() && right->isConvex(), true),
      left(std::move(left)), right(std::move(right))
{}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(*this);
}

std::shared_ptr<Expression> AndExpr::negate(const std::shared_ptr<Expression>&)
{
    auto negatedRight = negation(right);
    auto negatedLeft = negation(left);
    return std::make_shared<OrExpr>(std::move(negatedLeft), std::move(negatedRight));
}

std::int32_t AndExpr::evaluate(EvaluationContext& context)
{
    // When left holds, right starts from the federation left has already cut, which yields the
    // intersection. When left fails, right is not evaluated at all.
    if (left->evaluate(context) == 0)
        return 0;
    return asTruth(right->evaluate(context) != 0);
}

OrExpr::OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isTrivial() && right->isConvex(), true),
      left(std::move(left)), right(std::move(right))
{}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(*this);
}

std::shared_ptr<Expression> OrExpr::negate(const std::shared_ptr<Expression>&)
{
    auto negatedRight = negation(right);
    auto negatedLeft = negation(left);
    // If both negated operands are ClockExprs, this merges them: negating (x <= 5 or y <= 3) gives
    // one ClockExpr with two terms, applied by a single tighten call.
    return makeConjunction(negatedLeft, negatedRight);
}

std::int32_t OrExpr::evaluateLeftFirst(EvaluationContext& context)
{
    if (left->evaluate(context) != 0)
        return 1;
    return asTruth(right->evaluate(context) != 0);
}

std::int32_t OrExpr::evaluateUnion(EvaluationContext& context, SymbolicState& state)
{
    dbm::fed_t kept = state.getFed();  // F, shared
    // A failed left operand may already have cut the federation, so F is put back before right is
    // tried on it.
    if (left->evaluate(context) == 0) {
        state.getFed() = kept;
        return right->evaluate(context);
    }
    std::swap(state.getFed(), kept);  // state holds F again, kept holds F and left
    // With F as 0 <= x <= 10, left x <= 2 and right x >= 7, the state holds 7..10 here and kept
    // holds 0..2, so the union has both pieces. If right fails, its cut is discarded and left's
    // result stands alone.
    if (right->evaluate(context) != 0)
        state.getFed().unionWith(kept);
    else
        state.getFed() = kept;
    return 1;
}

std::int32_t OrExpr::evaluate(EvaluationContext& context)
{
    if (left->isTrivial())
        return evaluateLeftFirst(context);
    // Trying right first changes the order but not the truth value, and when it holds, left does
    // not get to cut the federation.
    if (right->isTrivial()) {
        if (right->evaluate(context) != 0)
            return 1;
        return asTruth(left->evaluate(context) != 0);
    }
    SymbolicState* state = context.getSymbolicState();
    // Without a federation there is no union to form, so one operand that holds is enough and
    // right is skipped.
    if (state == nullptr)
        return evaluateLeftFirst(context);
    return evaluateUnion(context, *state);
}

// --- SumExpr ----------------------------------------------------------------------------------------------

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (const auto& term : terms)
        term->accept(visitor);
    visitor.visitSumExpr(*this);
}

std::shared_ptr<Expression> SumExpr::negate(const std::shared_ptr<Expression>&) { throw Bug("SumExpr cannot be negated."); }

void SumExpr::addTerm(std::shared_ptr<Expression> term)
{
    if (isTrivial())
        setFlags(term->isTrivial(), term->isConvex());
    else
        setFlags(false, false);
    terms.insert(terms.begin(), std::move(term));
}

std::int32_t SumExpr::evaluate(EvaluationContext& context)
{
    // Adding as unsigned makes overflow well defined: 2147483647 + 1 ends up as -2147483648 after
    // the conversion back.
    std::uint32_t sum = 0;
    for (const auto& term : terms)
        sum += static_cast<std::uint32_t>(term->evaluate(context));
    return static_cast<std::int32_t>(sum);
}

// --- DoubleClockExpr -----------------------------------------------------------------------------------

void DoubleClockExpr::accept(ExpressionVisitor& visitor) { visitor.visitDoubleClockExpr(*this); }

std::shared_ptr<Expression> DoubleClockExpr::negate(const std::shared_ptr<Expression>&)
{
    // The bound expression is shared unchanged and only the flag flips: x - y <= 2.5 becomes y - x
    // < -2.5, and negating again restores the first form.
    return std::make_shared<DoubleClockExpr>(jExpression, iExpression, boundExpression, !strict, !negateBound,
                                             readRanges);
}

std::int32_t DoubleClockExpr::evaluate(EvaluationContext& context)
{
    const std::int32_t i = iExpression->evaluate(context);
    const std::int32_t j = jExpression->evaluate(context);
    // A context that looks for the instants at which constraints change learns whether the
    // bound read clocks, which makes it move with time (h <= 2 * x). The exact type is
    // compared (the class is final), as in ValueClockExpr.
    auto* changes =
        typeid(context) == typeid(ConstraintChangeContext) ? static_cast<ConstraintChangeContext*>(&context) : nullptr;
    // Taken after both clock indexes are evaluated, so that a difference seen later comes from the
    // bound expression alone.
    const std::uint64_t readsBefore = changes != nullptr ? changes->clockReadCount() : 0;
    // The integer return value is ignored. The double lies in the context's result register and
    // has to be fetched before another evaluation can overwrite it.
    boundExpression->evaluate(context);
    double bound = context.getResult();
    if (negateBound)
        bound = -bound;
    const auto first = static_cast<std::uint32_t>(i);
    const auto second = static_cast<std::uint32_t>(j);
    if (changes != nullptr && changes->clockReadCount() != readsBefore)
        return asTruth(changes->tightenMovingDouble(first, second, strict, bound, &getPosition()));
    return asTruth(context.tightenDouble(first, second, strict, bound, &getPosition()));
}

// --- ClockSupExpr, ClockInfExpr ---------------------------------------------------------------------

void ClockSupExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockSupExpr(*this); }

std::shared_ptr<Expression> ClockSupExpr::negate(const std::shared_ptr<Expression>&) { throw Bug("ClockSupExpr cannot be negated."); }

namespace {

// Rounds toward +inf or -inf; values of magnitude 2^52 and more are whole already.
double roundClock(double value, bool up)
{
    if (std::fabs(value) >= 4503599627370496.0)
        return value;
    return up ? std::ceil(value) : std::floor(value);
}

// (<= constant), the constant kept within the zone library's infinity so that the encoding
// fits (clock values of a long simulation may be huge).
std::int32_t nonStrictBound(double constant)
{
    constexpr double limit = dbm::CONSTANT_INFINITY;
    // Clamping comes before the cast because converting a double outside the int32 range is
    // undefined behaviour.
    const double clamped = constant > limit ? limit : (constant < -limit ? -limit : constant);
    return dbm::boundLE(static_cast<std::int32_t>(clamped));
}

}  // namespace

std::int32_t ClockSupExpr::evaluate(EvaluationContext& context)
{
    const auto clock = static_cast<std::uint32_t>(clockExpression->evaluate(context));
    if (SymbolicState* state = context.getSymbolicState())
        return state->getFed().loosestUpperBound(clock);
    double value = 0.0;
    context.getClock(clock, &value, &getPosition());
    // Rounding up keeps the integer bound at or above the clock: 2.3 becomes 3 and is returned as
    // 2 * 3 + 1 = 7.
    return nonStrictBound(roundClock(value, true));
}

std::int32_t ClockInfExpr::evaluate(EvaluationContext& context)
{
    const auto clock = static_cast<std::uint32_t>(clockExpression->evaluate(context));
    if (SymbolicState* state = context.getSymbolicState()) {
        // Lower bounds are stored on the negated clock, so the constant changes sign while the
        // strictness bit stays. For x >= 3, b is -5: clearing the low bit gives -6, negating gives
        // 6, and the bit put back gives 7. For x > 3, b is -6 and the result is 6.
        const std::int32_t b = state->getFed().loosestLowerBound(clock);
        // -(b with its low bit cleared) with b's low bit put back; wraps for INT32_MIN.
        const std::uint32_t withoutLowBit = static_cast<std::uint32_t>(b) & ~std::uint32_t{1};
        return static_cast<std::int32_t>((0u - withoutLowBit) | (static_cast<std::uint32_t>(b) & 1u));
    }
    double value = 0.0;
    context.getClock(clock, &value, &getPosition());
    // Rounding down keeps the bound at or below the clock: 2.3 becomes 2 and is returned as 5.
    return nonStrictBound(roundClock(value, false));
}

// --- ValueClockExpr -----------------------------------------------------------------------------------

void ValueClockExpr::accept(ExpressionVisitor& visitor) { inner->accept(visitor); }

// The negated predicate is wrapped again, so it still writes its value to the result register when
// evaluated.
std::shared_ptr<Expression> ValueClockExpr::negate(const std::shared_ptr<Expression>&) { return std::make_shared<ValueClockExpr>(negation(inner)); }

std::int32_t ValueClockExpr::evaluate(EvaluationContext& context)
{
    // Evaluated once per observed value and step of a run: the exact type is compared (the
    // class is final) rather than searched for among the bases.
    if (typeid(context) != typeid(DynamicEvalContext)) {
        const std::int32_t value = inner->evaluate(context);
        context.setResult(value);
        return value;
    }
    auto* dynamicContext = static_cast<DynamicEvalContext*>(&context);
    // The window is reset before the inner predicate runs and the change noted after it, so that
    // what is noted belongs to this evaluation and not to an earlier one.
    dynamicContext->resetWindow();
    const std::int32_t value = inner->evaluate(context);
    dynamicContext->noteChange();
    context.setResult(value);
    return value;
}

// --- makeConjunction ------------------------------------------------------------------------------------

std::shared_ptr<Expression> makeConjunction(const std::shared_ptr<Expression>& a, const std::shared_ptr<Expression>& b)
{
    // When both operands are null, this returns the null b, so a caller may get no predicate back.
    if (!a)
        return b;
    if (!b)
        return a;
    auto* left = dynamic_cast<ClockExpr*>(a.get());
    auto* right = dynamic_cast<ClockExpr*>(b.get());
    if (left != nullptr && right != nullptr) {
        // Works on a copy because a may be shared with other trees, which must not gain b's terms.
        auto merged = std::make_shared<ClockExpr>(*left);
        merged->addTerms(*right);
        return merged;
    }
    return std::make_shared<AndExpr>(a, b);
}
