// The value-range analysis: the entry an expression designates and the interval of values an
// expression can take, computed bottom-up from declared ranges with the interval arithmetic of
// value_range.h.

#include "compiler/expressions/expression_analyser.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/declarations/symbol.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/variable.h"
#include "tirna/document/typeexception.h"

#include <algorithm>
#include <cassert>

using TIRNA::expression_t;
using TIRNA::type_t;
namespace ra = range_arithmetic;

namespace {

// An `int` without declared bounds takes the 16-bit span, so y + 1 over such a y has the range
// [-32767, 32768].
constexpr ValueRange unrangedInt{-32768, 32767};
constexpr ValueRange nonNegative{0, ValueRange::maximum};
constexpr ValueRange boolean{0, 1};

// Follows reference entries to the layout they refer to.
Symbol* referenced(Symbol* entry)
{
    // A loop, because the layout under a reference may be a reference entry itself. Null passes
    // straight through, so callers hand in the answer of `findSymbol` unchecked and test the
    // result afterwards.
    while (entry != nullptr && entry->isReference)
        entry = entry->firstChild.get();
    return entry;
}

// Relies on the library functions forming one unbroken run of kinds from ABS_F to NORMAL_F. A new
// function outside that run would end in the exception at the bottom of `getRange`.
bool isLibraryFunction(std::int32_t kind) { return kind >= TIRNA::ABS_F && kind <= TIRNA::NORMAL_F; }

// The binary operator a compound assignment applies.
std::int32_t operatorOfAssignment(std::int32_t kind)
{
    switch (kind) {
    case TIRNA::ASSPLUS: return TIRNA::PLUS;
    case TIRNA::ASSMINUS: return TIRNA::MINUS;
    case TIRNA::ASSMULT: return TIRNA::MULT;
    case TIRNA::ASSDIV: return TIRNA::DIV;
    case TIRNA::ASSMOD: return TIRNA::MOD;
    case TIRNA::ASSAND: return TIRNA::BIT_AND;
    case TIRNA::ASSOR: return TIRNA::BIT_OR;
    case TIRNA::ASSXOR: return TIRNA::BIT_XOR;
    case TIRNA::ASSLSHIFT: return TIRNA::BIT_LSHIFT;
    case TIRNA::ASSRSHIFT: return TIRNA::BIT_RSHIFT;
    default: return -1;
    }
}

// Library functions whose range follows the range of their operand.
bool followsOperand(std::int32_t kind)
{
    // Must agree with `libraryRange`: a function whose case there uses `operand` has to be listed
    // here, or `getRange` passes a default range instead. For the other functions the operand is
    // not analysed, so one without a range raises no exception.
    return kind == TIRNA::ABS_F || kind == TIRNA::FABS_F || (kind >= TIRNA::CEIL_F && kind <= TIRNA::FINT_F);
}

// The range of a library function, given the range of its operand where it follows it.
ValueRange libraryRange(std::int32_t kind, ValueRange operand)
{
    assert(isLibraryFunction(kind));
    switch (kind) {
    case TIRNA::ABS_F:
    case TIRNA::FABS_F: return ra::absolute(operand);
    case TIRNA::FDIM_F: return nonNegative;
    case TIRNA::SIN_F:
    case TIRNA::COS_F: return {-1, 1};
    case TIRNA::ASIN_F:
    case TIRNA::ACOS_F:
    case TIRNA::ATAN_F:
    case TIRNA::ATAN2_F: return {-2, 2};
    // Rounding cannot leave an interval with integer bounds: an operand in [-3, 7] stays in [-3,
    // 7] in whichever direction it is rounded.
    case TIRNA::CEIL_F:
    case TIRNA::FLOOR_F:
    case TIRNA::TRUNC_F:
    case TIRNA::ROUND_F:
    case TIRNA::FINT_F: return operand;
    case TIRNA::FPCLASSIFY_F: return {0, 4};
    case TIRNA::ISFINITE_F:
    case TIRNA::ISINF_F:
    case TIRNA::ISNAN_F:
    case TIRNA::ISNORMAL_F:
    case TIRNA::SIGNBIT_F:
    case TIRNA::ISUNORDERED_F: return boolean;
    default: return ValueRange::full();
    }
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------------------

Symbol* ExpressionAnalyser::findSymbol(const expression_t& e)
{
    assert(scope != nullptr);
    switch (e.getKind()) {
    // One entry describes every element of the array, so the index operand plays no part here.
    // Which elements are meant is a matter for the index sets.
    case TIRNA::ARRAY: {
        Symbol* array = referenced(findSymbol(e.get(0)));
        return array != nullptr ? array->firstChild.get() : nullptr;
    }
    case TIRNA::DOT: {
        const std::int32_t operandKind = e.get(0).getKind();
        // The result of a call has no entry to look into. Null makes `getDeclaredRange` fall back
        // on the type of the field expression.
        if (operandKind == TIRNA::FUNCALL || operandKind == TIRNA::FUNCALL_EXT)
            return nullptr;
        Symbol* record = referenced(findSymbol(e.get(0)));
        if (record == nullptr)
            throw TIRNA::TypeException("$Invalid_type " + e.toString());
        return record->findChild(static_cast<std::uint32_t>(e.getIndex()));
    }
    default: {
        const TIRNA::symbol_t symbol = e.getSymbol();
        return symbol.empty() ? nullptr : scope->resolve(symbol);
    }
    }
}

// ---- Ranges ----------------------------------------------------------------------------------

ExpressionAnalyser::range_t ExpressionAnalyser::boundsOf(const type_t& type)
{
    // Literal bounds are read directly; anything else is evaluated by the compiler.
    auto valueOf = [&](const expression_t& bound) {
        if (bound.getKind() == TIRNA::CONSTANT && bound.getType().is(TIRNA::INT))
            return bound.getValue();
        return compiler->evaluateConstant(bound);
    };
    const auto [lower, upper] = type.getRange();
    return {valueOf(lower), valueOf(upper)};
}

// Prefixes and wrappers are peeled off one at a time until a kind with bounds of its own is
// reached. For an array this gives the range of its elements: an array of int[0,4] answers [0, 4].
ExpressionAnalyser::range_t ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.getKind()) {
    case TIRNA::CONSTANT:  // the const prefix
    case TIRNA::ARRAY:
    case TIRNA::LABEL:
    case TIRNA::REF:
    case TIRNA::URGENT:
    case TIRNA::COMMITTED:
    case TIRNA::BROADCAST:
    case TIRNA::HYBRID:
    case TIRNA::META:
    case TIRNA::TYPEDEF:
        return getRange(type[0]);
    case TIRNA::CLOCK:
    case TIRNA::DOUBLE: return ValueRange::full();
    case TIRNA::INT: return unrangedInt;
    case TIRNA::STRING:
    case TIRNA::LOCATION_EXPR: return nonNegative;
    case TIRNA::BOOL:
    case TIRNA::LOCATION: return boolean;
    case TIRNA::RANGE: return boundsOf(type);
    default: throw UndefinedRangeException("ExpressionAnalyser::getRange(type_t): " + type.toString());
    }
}

ExpressionAnalyser::range_t ExpressionAnalyser::getRange(const expression_t& e)
{
    assert(scope != nullptr);
    const Compiler::ExpressionUnfolding unfolding(*compiler, e);
    const std::int32_t kind = e.getKind();
    switch (kind) {
    case TIRNA::PLUS:
    case TIRNA::MINUS:
    case TIRNA::MULT:
    case TIRNA::DIV:
    case TIRNA::MOD:
    case TIRNA::BIT_AND:
    case TIRNA::BIT_OR:
    case TIRNA::BIT_XOR:
    case TIRNA::BIT_LSHIFT:
    case TIRNA::BIT_RSHIFT:
    case TIRNA::AND:
    case TIRNA::OR:
    case TIRNA::MIN:
    case TIRNA::MAX:
    case TIRNA::LT:
    case TIRNA::LE:
    case TIRNA::EQ:
    case TIRNA::NEQ:
    case TIRNA::GE:
    case TIRNA::GT: return rangeOfBinary(e.get(0), kind, e.get(1));
    case TIRNA::NOT: return ra::logicalNot(getRange(e.get(0)));
    case TIRNA::SUM: return rangeOfSum(e);
    // The value is limited to what the target may hold. When the two ranges do not meet, the
    // result is an inverted pair: 20 assigned to an x in [-10, 10] gives [20, 10], and callers
    // have to cope with lower > upper.
    case TIRNA::ASSIGN: return ra::intersect(getRange(e.get(1)), getDeclaredRange(e.get(0)));
    case TIRNA::ASSPLUS:
    case TIRNA::ASSMINUS:
    case TIRNA::ASSMULT:
    case TIRNA::ASSDIV:
    case TIRNA::ASSMOD:
    case TIRNA::ASSAND:
    case TIRNA::ASSOR:
    case TIRNA::ASSXOR:
    case TIRNA::ASSLSHIFT:
    case TIRNA::ASSRSHIFT:
        return ra::intersect(rangeOfBinary(e.get(0), operatorOfAssignment(kind), e.get(1)),
                             getDeclaredRange(e.get(0)));
    case TIRNA::IDENTIFIER:
    case TIRNA::ARRAY:
    case TIRNA::DOT: return getDeclaredRange(e);
    case TIRNA::CONSTANT: return ValueRange::single(e.getValue());
    // The value of a post-increment is the one from before the step, so the step is left out. The
    // prefix forms below do include it: ++x over [-10, 10] gives [-9, 11].
    case TIRNA::POST_INCREMENT:
    case TIRNA::POST_DECREMENT: return getRange(e.get(0));
    case TIRNA::PRE_INCREMENT: return ra::plus(getDeclaredRange(e.get(0)), ValueRange::single(1));
    case TIRNA::PRE_DECREMENT: return ra::minus(getDeclaredRange(e.get(0)), ValueRange::single(1));
    case TIRNA::UNARY_MINUS: return ra::negate(getRange(e.get(0)));
    case TIRNA::INLINE_IF: {
        // A condition whose outcome is already fixed selects one branch, which keeps the range of
        // the dead branch out. Otherwise either branch may be taken and the hull covers both.
        const range_t condition = getRange(e.get(0));
        if (condition.is(0, 0))
            return getRange(e.get(2));
        if (!condition.contains(0))
            return getRange(e.get(1));
        return ra::hull(getRange(e.get(1)), getRange(e.get(2)));
    }
    case TIRNA::COMMA: return getRange(e.get(1));
    case TIRNA::FUNCALL:
    // The body of the called function is not examined; its return type alone bounds the result.
    case TIRNA::FUNCALL_EXT: return getRange(e.getType());
    default:
        if (isLibraryFunction(kind))
            return libraryRange(kind, followsOperand(kind) ? getRange(e.get(0)) : range_t{});
        throw UndefinedRangeException("getRange: " + e.toString());
    }
}

// Evaluates the body anew for each value of the bound variable, as its range may depend on that
// value. A sum without instances keeps the starting range [0, 0].
ExpressionAnalyser::range_t ExpressionAnalyser::rangeOfSum(const expression_t& e)
{
    // The first term is joined with 0, every later one added.
    range_t total{0, 0};
    bool first = true;
    forEachInstance(e, [&](const expression_t& body) {
        const range_t term = getRange(body);
        // For three instances of the constant 5 the total goes from [0, 5] to [5, 10] and then to
        // [10, 15].
        total = first ? ra::hull(total, term) : ra::plus(total, term);
        first = false;
    });
    return total;
}

// Each visit receives a copy of the body in which the bound variable is replaced by a constant, so
// the analyses need no notion of a bound variable. Cost grows with the size of the range, and
// nested quantifiers multiply it.
void ExpressionAnalyser::forEachInstance(const expression_t& quantifier,
                                         const std::function<void(const expression_t&)>& visit)
{
    const TIRNA::symbol_t bound = quantifier.get(0).getSymbol();
    const range_t values = boundsOf(bound.getType());
    const Compiler::QuantifierUnfolding unfolding(*compiler, quantifier, values.lower, values.upper);
    // The counter is 64 bits wide so that the loop can step past an upper bound of 2147483647; a
    // 32-bit counter would overflow there. With lower > upper nothing is visited.
    for (std::int64_t v = values.lower; v <= values.upper; ++v)
        visit(compiler->substituteConstant(quantifier.get(1), bound, static_cast<std::int32_t>(v)));
}

ExpressionAnalyser::range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, std::int32_t kind,
                                                              const expression_t& right)
{
    // Both operands are analysed whatever the operator, AND and OR included, so an operand without
    // a range raises its exception even where the other one settles the result.
    const range_t x = getRange(left);
    const range_t y = getRange(right);
    switch (kind) {
    case TIRNA::PLUS: return ra::plus(x, y);
    case TIRNA::MINUS: return ra::minus(x, y);
    case TIRNA::MULT: return ra::times(x, y);
    case TIRNA::DIV: return ra::divide(x, y);
    case TIRNA::MOD: return ra::remainder(x, y);
    case TIRNA::BIT_AND: return ra::bitAnd(x, y);
    case TIRNA::BIT_OR: return ra::bitOr(x, y);
    case TIRNA::BIT_XOR: return ra::bitXor(x, y);
    case TIRNA::BIT_LSHIFT: return ra::shiftLeft(x, y);
    case TIRNA::BIT_RSHIFT: return ra::shiftRight(x, y);
    case TIRNA::AND: return ra::logicalAnd(x, y);
    case TIRNA::OR: return ra::logicalOr(x, y);
    case TIRNA::MIN: return ra::minimumOf(x, y);
    case TIRNA::MAX: return ra::maximumOf(x, y);
    case TIRNA::LT: return ra::less(x, y);
    case TIRNA::LE: return ra::lessEqual(x, y);
    case TIRNA::EQ: return ra::equal(x, y);
    case TIRNA::NEQ: return ra::notEqual(x, y);
    // a >= b is b <= a, and a > b is b < a, so swapping the operands spares two more interval
    // functions.
    case TIRNA::GE: return ra::lessEqual(y, x);
    case TIRNA::GT: return ra::less(y, x);
    default: throw UndefinedRangeException("rangeOfBinary: " + left.toString() + " " + right.toString());
    }
}

// Takes the tightest source the entry offers: known values for constants, the bound argument for
// parameters, and the declared type for the rest.
ExpressionAnalyser::range_t ExpressionAnalyser::getDeclaredRange(const expression_t& e)
{
    Symbol* entry = findSymbol(e);
    if (entry == nullptr)
        return getRange(e.getType());
    if (!entry->isParameter) {
        // A constant's values are fixed, so their span is used in place of the declared type,
        // which may be far wider: an element of {4, 7, 5} declared `int` gives [4, 7].
        if (entry->type.is(TIRNA::CONSTANT))
            return rangeOfConstant(e);
        return getRange(entry->type);
    }
    // A reference parameter stands for its argument, so the declared type of that argument counts,
    // not that of the parameter. An argument that designates no entry falls through to the last
    // line and is analysed as an expression.
    if (entry->isReference) {
        if (entry->value.empty())
            return getRange(entry->type);
        if (Symbol* target = findSymbol(entry->value))
            return getRange(target->type);
    }
    return entry->value.empty() ? getRange(entry->type) : getRange(entry->value);
}

// Finds the constants through the index sets, so an array access covers just the elements its
// index can reach.
ExpressionAnalyser::range_t ExpressionAnalyser::rangeOfConstant(const expression_t& e)
{
    // The span of the values of every constant the expression may denote.
    range_t range{ValueRange::maximum, ValueRange::minimum};
    indexrange_t indices;
    collectPossibleIndex(e, indices);
    indices.forEach([&](std::uint32_t index) {
        // Every index collected has to belong to a constant, since the value is read now, at
        // compile time, and must still hold when the code runs.
        Variable* variable = compiler->getSystemVariable(index);
        if (variable == nullptr || !variable->isConstant())
            throw Bug("Problem in getDeclaredRange(). Please report this.");
        const std::int32_t value = variable->evaluate(globalEvaluationContext);
        // The inverted starting pair lets the first value set both bounds. For 4, 7, 5 the range
        // goes [4, 4], [4, 7], [4, 7].
        range = {std::min(range.lower, value), std::max(range.upper, value)};
    });
    return range;
}
