// Small operations on model expressions shared by the expression compiler, the clock
// constraint and edge compilation and the analyses: classification, rewriting, the library
// function opcodes, cached constant expressions and channel sets.

#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/select_substitution.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <cstdio>

using TIRNA::expression_t;
using TIRNA::type_t;

bool isClockReference(const expression_t& expression)
{
    const type_t& type = expression.getType();
    if (!type.is(TIRNA::CLOCK))
        return false;
    const auto kind = expression.getKind();
    return expression.getSize() == 0 || kind == TIRNA::ARRAY || kind == TIRNA::DOT || kind == TIRNA::DOT_DYNAMIC;
}

bool isFloatingExpression(const expression_t& expression)
{
    const type_t& type = expression.getType();
    if (type.is(TIRNA::CLOCK)) {
        const auto kind = expression.getKind();
        return expression.getSize() >= 2 && kind != TIRNA::ARRAY && kind != TIRNA::DOT;
    }
    if (type.is(TIRNA::DOUBLE) || type.is(TIRNA::DIFF))
        return true;
    type_t element = type;
    while (!element.empty() && element.is(TIRNA::ARRAY))
        element = element.stripArrayLevel();
    return !element.empty() && element.is(TIRNA::DOUBLE);
}

void ClockDifferenceTerms::collect(ClockDifferenceTerms& terms, const expression_t& expression, bool negated)
{
    const type_t& type = expression.getType();
    const bool integer = type.isIntegral();
    // A sum over spawned processes takes its body's type, a clock's for `sum (v : W) (v.c)`:
    // it is a value all the same (the clocks of the instances added up), never a clock of its own.
    const bool dynamicSum = expression.getKind() == TIRNA::SUM_DYNAMIC;
    if (integer || type.is(TIRNA::DOUBLE) || dynamicSum) {
        // Integral while every term collected so far is.
        const bool integral = integer && (terms.constant.empty() || terms.constant.getType().isIntegral());
        const type_t termType = type_t::createPrimitive(integral ? TIRNA::INT : TIRNA::DOUBLE);
        if (terms.constant.empty())
            terms.constant =
                negated ? expression_t::createUnary(TIRNA::UNARY_MINUS, expression, {}, termType) : expression;
        else
            terms.constant = expression_t::createBinary(negated ? TIRNA::MINUS : TIRNA::PLUS, terms.constant,
                                                        expression, {}, termType);
        return;
    }
    if (type.is(TIRNA::STRING))
        return;
    switch (expression.getKind()) {
    case TIRNA::PLUS:
        collect(terms, expression.get(0), negated);
        collect(terms, expression.get(1), negated);
        break;
    case TIRNA::MINUS:
        collect(terms, expression.get(0), negated);
        collect(terms, expression.get(1), !negated);
        break;
    default: (negated ? terms.negative : terms.positive) = expression; break;
    }
}

expression_t Compiler::substituteConstant(const expression_t& expression, const TIRNA::symbol_t& symbol,
                                          std::int32_t value)
{
    return ::substituteConstant(expression, symbol, value);
}

bool isGuardType(const type_t& type)
{
    // A type is at most one of guard, invariant and integral; most types asked are integral,
    // which answers in one walk of the type.
    return !type.isIntegral() && type.isGuard();
}

std::string arrayCellName(const std::string& name, std::int32_t index)
{
    char buffer[255];
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), index);
    return buffer;
}

expression_t Compiler::clockPartOf(const expression_t& guard)
{
    if (guard.empty())
        return guard;
    if (guard.getKind() == TIRNA::AND) {
        const expression_t left = clockPartOf(guard.get(0));
        const expression_t right = clockPartOf(guard.get(1));
        if (left.empty())
            return right;
        if (right.empty())
            return left;
        const type_t& lt = left.getType();
        const type_t& rt = right.getType();
        TIRNA::kind_t kind = TIRNA::INVARIANT;
        if (lt.is(TIRNA::CONSTRAINT) || rt.is(TIRNA::CONSTRAINT))
            kind = TIRNA::CONSTRAINT;
        else if (lt.is(TIRNA::GUARD) || rt.is(TIRNA::GUARD))
            kind = TIRNA::GUARD;
        return expression_t::createBinary(TIRNA::AND, left, right, {}, type_t::createPrimitive(kind));
    }
    const type_t& type = guard.getType();
    if (isGuardType(type))
        return guard;
    return {};
}

bool Compiler::readsClocksAsValues(const expression_t& guard)
{
    if (guard.empty())
        return false;
    const type_t& type = guard.getType();
    if (type.isIntegral()) {
        indexrange_t reads = analyser->getPossibleIndices(guard);
        analyser->collectPossibleReads(guard, reads);
        IndexIntervalSet clocks;
        clocks.insertIntersection(reads, system->clockVariableIndices);
        return !clocks.empty();
    }
    // A clock condition: its constraints are solved for delays, its plain parts are not.
    const std::int32_t kind = guard.getKind();
    if (kind == TIRNA::AND || kind == TIRNA::OR || kind == TIRNA::NOT) {
        for (std::uint32_t i = 0; i < guard.getSize(); ++i)
            if (readsClocksAsValues(guard.get(i)))
                return true;
    }
    return false;
}

Opcode mathFunctionOpcode(std::int32_t kind)
{
    const auto shifted = [](std::int32_t code) { return static_cast<Opcode>(code); };
    if (kind >= TIRNA::ABS_F && kind <= TIRNA::FABS_F)
        return shifted(kind + 36);
    if (kind >= TIRNA::EXP_F && kind <= TIRNA::LOG1P_F)
        return shifted(kind + 36);
    if (kind >= TIRNA::SQRT_F && kind <= TIRNA::CBRT_F)
        return shifted(kind + 37);
    if (kind >= TIRNA::SIN_F && kind <= TIRNA::LOGB_F)
        return shifted(kind + 37);
    if (kind >= TIRNA::COPYSIGN_F && kind <= TIRNA::RANDOM_F)
        return shifted(kind + 37);
    throw Bug("Wrong kind");
}

std::shared_ptr<Expression> Compiler::makeConstantExpression(std::int32_t value)
{
    // A constant needs no code: the program holds only what runs.
    return Program::constantExpression(value);
}

SyncIntervalSet Compiler::channelSetOf(const indexrange_t& variables, bool negated)
{
    SyncIntervalSet channels;
    variables.forEach([&](std::uint32_t index) {
        std::int32_t channel = system->getVariable(index)->getValue(globalEvaluationContext, nullptr);
        if (negated)
            channel = -channel;
        channels.insert(channel);
    });
    return channels;
}
