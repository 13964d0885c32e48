/*
 * Picks the way an expression's integer value is read. `of` tries a constant, then compiled code,
 * then a static variable, and answers empty for the rest, so the caller must evaluate those
 * itself. `ofObservedValue` unwraps a predicate and passes its operand on to `of`.
 */
#include "smc/checkers/observers/integer_reading.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "vm/program_expression.h"

#include <cassert>
#include <typeinfo>

std::optional<IntegerReading> IntegerReading::of(Expression& expression)
{
    IntegerReading reading;
    // The exact type is compared: an object of a class derived from Constant does not match here.
    if (typeid(expression) == typeid(Constant)) {
        reading.constant = static_cast<const Constant&>(expression).getValue();
        return reading;
    }
    if (auto* program = dynamic_cast<ProgramExpression*>(&expression)) {
        const DirectUpdate* code = program->integerReading();
        if (code == nullptr)
            return std::nullopt;
        const DirectUpdate::Result& result = code->result();
        // Anything but a sum, such as n <= m, keeps the pointer, which makes `valueIn` ignore the
        // constant and the words.
        if (result.kind != DirectUpdate::Result::Kind::sum) {
            reading.code = code;
            return reading;
        }
        // Code that writes nothing reads every term from the state as it is.
        reading.constant = result.left.constant;
        reading.wordCount = result.left.termCount;
        for (std::uint32_t t = 0; t < result.left.termCount; ++t) {
            assert(result.left.terms[t].source == DirectUpdate::Term::Source::variable);
            reading.words[t] = result.left.terms[t].word;
        }
        return reading;
    }
    if (const auto* variable = dynamic_cast<const StateVariable*>(&expression); variable && !variable->isDynamic()) {
        reading.wordCount = 1;
        reading.words[0] = static_cast<std::uint32_t>(variable->getWord());
        return reading;
    }
    return std::nullopt;
}

std::optional<IntegerReading> IntegerReading::ofObservedValue(Expression& expression)
{
    auto* predicate = dynamic_cast<ValueClockExpr*>(&expression);
    if (predicate == nullptr || predicate->getInner() == nullptr)
        return std::nullopt;
    Expression& inner = *predicate->getInner();
    if (auto* program = dynamic_cast<ProgramExpression*>(&inner)) {
        const DirectUpdate* code = program->integerReading();
        // Refused here only: `of` accepts code that returns its integer as a double.
        if (code == nullptr || code->result().asDouble)
            return std::nullopt;
    }
    return of(inner);
}
