#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_INTEGER_READING_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_INTEGER_READING_H

// IntegerReading: the value of an expression read straight from a state's integer words,
// without an evaluation context, for the observers that take it after nearly every step of a
// run. It covers an integer constant, a static integer variable, and code that only sums or
// compares static integer variables and constants (`DirectUpdate::readsOnly`); `valueIn`
// answers what evaluating the expression in a ConcreteEvalContext over the state answers
// (such evaluations write nothing, draw nothing and cannot fail).
//
// Holds a plain pointer into the expression's code when it reads through the code: the
// expression must outlive the reading.

#include "model/states/discrete_state.h"
#include "vm/direct_update.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class Expression;

class IntegerReading
{
public:
    // Empty for any other expression.
    static std::optional<IntegerReading> of(Expression& expression);
    // The reading of a zone predicate observed as a value (`ValueClockExpr`) whose operand
    // has one: what evaluating the predicate in a DynamicEvalContext over the state leaves in
    // the result register. Empty for any other expression, and for code that hands its value
    // over as a double (the predicate observes the 0 that code answers).
    static std::optional<IntegerReading> ofObservedValue(Expression& expression);

    std::int32_t valueIn(const DiscreteState& state) const noexcept
    {
        if (code != nullptr)
            return code->valueIn(state);
        return word >= 0 ? state.intValues[static_cast<std::size_t>(word)] : constant;
    }

private:
    const DirectUpdate* code = nullptr;
    // The integer word read, when code is null; -1 for the constant.
    std::int64_t word = -1;
    std::int32_t constant = 0;
};

#endif
