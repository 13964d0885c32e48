// Clock constraints, zone predicates and locations. A formula that may mention clocks becomes a
// tree of structured run-time expressions (clock terms, conjunctions, disjunctions, sums)
// whose leaves are small programs for clock indices, bounds and data values; a location gets
// its invariant, exit rate, cost rate and clock rates.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/compiler_switches.h"
#include "model/expressions/clock_constraints.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

using TIRNA::expression_t;
using TIRNA::type_t;

namespace {

// Integer bounds of clock constraints must stay within the encodable range.
constexpr std::int32_t largestBound = 1073741822;

bool isComparison(std::int32_t kind) { return kind >= TIRNA::LT && kind <= TIRNA::GT; }

// The right-hand side c of "positive - negative < c" for the collected constant part k of
// "positive - negative + k < 0": -k, written without a double negation.
expression_t boundOf(const expression_t& constant)
{
    if (constant.empty())
        return constant;
    if (constant.getKind() == TIRNA::UNARY_MINUS)
        return constant.get(0);
    return expression_t::createUnary(TIRNA::UNARY_MINUS, constant, constant.getPosition(), constant.getType());
}

}  // namespace

std::shared_ptr<Expression> Compiler::makeZonePredicate(const expression_t& e, std::shared_ptr<Expression> deadlock)
{
    const ExpressionUnfolding unfolding(*this, e);
    std::shared_ptr<Expression> result;
    const std::int32_t kind = e.getKind();
    // A sum over spawned processes holds where its value is not 0, whatever it adds up.
    if (e.getType().isIntegral() || kind == TIRNA::SUM_DYNAMIC) {
        result = makeExpression(e, false);
    } else if (kind == TIRNA::AND || kind == TIRNA::OR) {
        std::shared_ptr<Expression> right = makeZonePredicate(e.get(1), deadlock);
        std::shared_ptr<Expression> left = makeZonePredicate(e.get(0), deadlock);
        result = kind == TIRNA::AND ? makeConjunction(left, right) : std::make_shared<OrExpr>(left, right);
    } else if (isComparison(kind)) {
        // The listing of expressions names each one made: there every copy makes its own.
        const bool repeatable = repeatingEdgeCopies && recording == nullptr && currentLocation == nullptr &&
                                !compilerSwitches().layoutDump;
        result = repeatable ? clockConstraintOfCopy(e) : makeClockConstraint(e);
    } else if (kind == TIRNA::NOT) {
        result = negation(makeZonePredicate(e.get(0), deadlock));
    } else if (kind == TIRNA::FORALL || kind == TIRNA::EXISTS || kind == TIRNA::SUM) {
        result = makeQuantifiedPredicate(e, deadlock);
    } else if (kind == TIRNA::DEADLOCK) {
        if (!deadlock)
            throw Bug("Operation %d not supported.", kind);
        result = deadlock;
    } else {
        throw Bug("Operation %d not supported.", kind);
    }
    result->setPosition(e.getPosition());
    return result;
}

std::shared_ptr<Expression> Compiler::makeQuantifiedPredicate(const expression_t& e,
                                                              const std::shared_ptr<Expression>& deadlock)
{
    // Unrolled at compile time: one instance of the body per value of the bound variable.
    const std::int32_t kind = e.getKind();
    const TIRNA::symbol_t bound = e.get(0).getSymbol();
    const auto [lowerBound, upperBound] = bound.getType().getRange();
    const std::int32_t lower = evaluateConstant(lowerBound);
    const std::int32_t upper = evaluateConstant(upperBound);
    const QuantifierUnfolding unfolding(*this, e, lower, upper);
    if (upper < lower)
        return makeConstantExpression(kind == TIRNA::FORALL ? 1 : 0);
    std::shared_ptr<SumExpr> sum = kind == TIRNA::SUM ? std::make_shared<SumExpr>() : nullptr;
    std::shared_ptr<Expression> accumulated;
    for (std::int64_t v = lower; v <= upper; ++v) {
        std::shared_ptr<Expression> instance =
            makeZonePredicate(substituteConstant(e.get(1), bound, static_cast<std::int32_t>(v)), deadlock);
        if (sum)
            sum->addTerm(std::move(instance));
        else if (!accumulated)
            accumulated = std::move(instance);
        else if (kind == TIRNA::FORALL)
            accumulated = makeConjunction(accumulated, instance);
        else
            accumulated = std::make_shared<OrExpr>(accumulated, instance);
    }
    return sum ? sum : accumulated;
}

std::shared_ptr<Expression> Compiler::makeClockConstraint(const expression_t& e)
{
    std::shared_ptr<Expression> result;
    const std::int32_t kind = e.getKind();
    const TIRNA::position_t& position = e.getPosition();
    if (kind == TIRNA::EQ && e.getType().is(TIRNA::INVARIANT_WR) && !e.getType().is(TIRNA::COST)) {
        result = makeClockRate(e);
    } else if (kind == TIRNA::EQ || kind == TIRNA::NEQ) {
        // a == b is a <= b && a >= b; a != b is a < b || a > b.
        const bool equal = kind == TIRNA::EQ;
        const type_t& type = e.getType();
        const expression_t left =
            expression_t::createBinary(equal ? TIRNA::LE : TIRNA::LT, e.get(0), e.get(1), position, type);
        const expression_t right =
            expression_t::createBinary(equal ? TIRNA::GE : TIRNA::GT, e.get(0), e.get(1), position, type);
        result = makeZonePredicate(
            expression_t::createBinary(equal ? TIRNA::AND : TIRNA::OR, left, right, position, type), {});
    } else if (isComparison(kind)) {
        result = makeDifferenceConstraint(e);
    } else {
        throw Bug("Cannot normalise constraint of this kind");
    }
    result->setPosition(position);
    return result;
}

std::shared_ptr<Expression> Compiler::makeDifferenceConstraint(const expression_t& e)
{
    const std::int32_t kind = e.getKind();
    ClockDifferenceTerms terms;
    ClockDifferenceTerms::collect(terms, e.get(0), false);
    ClockDifferenceTerms::collect(terms, e.get(1), true);
    expression_t bound = boundOf(terms.constant);
    if (kind == TIRNA::GE || kind == TIRNA::GT) {
        // b <= a is -a <= -b, i.e. b - a <= -bound.
        std::swap(terms.positive, terms.negative);
        if (!bound.empty())
            bound = bound.getKind() == TIRNA::UNARY_MINUS
                        ? bound.get(0)
                        : expression_t::createUnary(TIRNA::UNARY_MINUS, bound, bound.getPosition(), bound.getType());
    }
    const bool strict = kind == TIRNA::LT || kind == TIRNA::GT;

    // A constraint reads its clocks and whatever their indexes read.
    indexrange_t reads;
    auto compileClock = [&](const expression_t& clock, indexrange_t& indices) {
        if (clock.empty())
            return makeConstantExpression(0);
        indices = analyser->getPossibleIndices(clock);
        reads.insertAll(indices);
        analyser->collectPossibleReads(clock, reads);
        return makeExpression(clock, false);
    };
    indexrange_t positiveIndices;
    indexrange_t negativeIndices;
    std::shared_ptr<Expression> positive = compileClock(terms.positive, positiveIndices);
    std::shared_ptr<Expression> negative = compileClock(terms.negative, negativeIndices);

    std::shared_ptr<Expression> boundExpression;
    ValueRange boundRange{0, 0};
    if (bound.empty()) {
        boundExpression = makeConstantExpression(0);
    } else if (!bound.getType().isIntegral()) {
        // A double, or a sum over spawned processes of their clocks (typed as its body).
        system->usesDoubleClockBounds = true;
        return std::make_shared<DoubleClockExpr>(positive, negative, makeExpression(bound, true), strict, false,
                                                 indexRangesOf(reads));
    } else {
        boundExpression = makeExpression(bound, false);
        reads.insertAll(analyser->getPossibleIndices(bound));
        analyser->collectPossibleReads(bound, reads);
        boundRange = analyser->getRange(bound);
        if (boundRange.lower < -largestBound || boundRange.upper > largestBound)
            throw CompileError("$Out_of_range_clock_constraint", e.getPosition());
    }
    ClockTerm term(positive, negative, boundExpression, strict,
                   indexRangesOf(system->clockIndicesOf(positiveIndices)),
                   indexRangesOf(system->clockIndicesOf(negativeIndices)), {boundRange.lower, boundRange.upper},
                   indexRangesOf(reads));
    return std::make_shared<ClockExpr>(std::move(term));
}

std::shared_ptr<Expression> Compiler::makeClockRate(const expression_t& e)
{
    // x' == r: the side typed as a rate is the derivative of its clock.
    const bool leftIsRate = e.get(0).getType().is(TIRNA::RATE);
    const expression_t& derivative = leftIsRate ? e.get(0) : e.get(1);
    const expression_t& rate = leftIsRate ? e.get(1) : e.get(0);
    if (currentLocation == nullptr)
        throw Bug("Clock rate outside of a location invariant");
    const type_t& rateType = rate.getType();
    const bool hybrid = !rateType.isIntegral() && !rateType.isConstant();
    currentLocation->addClockRate(makeExpression(derivative.get(0), false), makeExpression(rate, true), hybrid ? 1 : 0);
    if (hybrid)
        system->usesDoubleClockBounds = true;
    return makeConstantExpression(1);
}

void Compiler::makeLocation(TIRNA::location_t& location, bool dynamic, Process& process)
{
    const auto processIndex = static_cast<std::int32_t>(dynamic ? process.index : system->processes.size() - 1);
    const type_t type = location.uid.getType();
    Location* compiled = system->locationTable.addLocation(processIndex, location.nr, location.uid.getName(),
                                                           type.is(TIRNA::COMMITTED), type.is(TIRNA::URGENT), dynamic);
    currentLocation = compiled;

    const expression_t invariant =
        location.invariant.empty() ? expression_t::createConstant(1) : location.invariant;
    compiled->setInvariant(makeZonePredicate(invariant, {}), location.invariant);
    if (invariant.usesFP())
        system->usesDoubleClockBounds = true;
    if (!location.exponentialRate.empty())
        compiled->setExitRate(makeExpression(location.exponentialRate, true), location.exponentialRate);
    compiled->setCostRate(location.costRate.empty() ? makeConstantExpression(0)
                                                    : makeExpression(location.costRate, false));

    system->addLocationVariable(static_cast<std::uint64_t>(processIndex), compiled, dynamic);
    process.setLocationAt(static_cast<std::size_t>(location.nr), compiled);

    if (compilerSwitches().layoutDump) {
        // The invariant is compiled once more so that its code position can be listed.
        const std::size_t variable = system->variables.size() - 1;
        const std::size_t position = program->markLabel();
        makeZonePredicate(invariant, {});
        layoutSections().locations << variable << ":" << processIndex << ":" << position << "\n";
    }
    currentLocation = nullptr;
}
