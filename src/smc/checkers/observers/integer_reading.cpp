#include "smc/checkers/observers/integer_reading.h"

#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "model/states/discrete_state.h"
#include "vm/direct_update.h"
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

std::int32_t IntegerReading::valueIn(const DiscreteState& state) const noexcept
{
    if (code != nullptr)
        return code->valueIn(state);
    if (word >= 0)
        return state.intValues[static_cast<std::size_t>(word)];
    return constant;
}
