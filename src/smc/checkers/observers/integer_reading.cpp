#include "smc/checkers/observers/integer_reading.h"

#include "model/expressions/clock_constraints.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "vm/program_expression.h"

#include <typeinfo>

std::optional<IntegerReading> IntegerReading::of(Expression& expression)
{
    IntegerReading reading;
    if (typeid(expression) == typeid(Constant)) {
        reading.constant = static_cast<const Constant&>(expression).getValue();
        return reading;
    }
    if (auto* program = dynamic_cast<ProgramExpression*>(&expression)) {
        reading.code = program->integerReading();
        if (reading.code == nullptr)
            return std::nullopt;
        return reading;
    }
    if (const auto* variable = dynamic_cast<const StateVariable*>(&expression); variable && !variable->isDynamic()) {
        reading.word = static_cast<std::int64_t>(variable->getWord());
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
        if (code == nullptr || code->result().asDouble)
            return std::nullopt;
    }
    return of(inner);
}
