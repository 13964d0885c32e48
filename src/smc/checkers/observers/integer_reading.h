#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_INTEGER_READING_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_INTEGER_READING_H

// IntegerReading: the value of an expression read straight from a state's integer words,
// without an evaluation context, for the observers that take it after nearly every step of a
// run. It covers an integer constant, a static integer variable, and code that only sums or
// compares static integer variables and constants (`DirectUpdate::readsOnly`); `valueIn`
// answers what evaluating the expression in a ConcreteEvalContext over the state answers
// (such evaluations write nothing, draw nothing and cannot fail).
//
// A constant, a variable and a sum are kept as a constant plus the words added to it (with
// 32-bit wrap-around, as the code adds), read inline: observers take them after nearly every
// transition, where a call into the code and its general form cost more than the reads.
// A comparison is read through the code: the reading then holds a plain pointer into the
// expression's code, and the expression must outlive it.

#include "model/states/discrete_state.h"
#include "vm/direct_update.h"

#include <array>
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
        // Unrolled: a sum has at most maxTerms words, and a constant none.
        static_assert(DirectUpdate::maxTerms == 4);
        auto sum = static_cast<std::uint32_t>(constant);
        if (wordCount == 0)
            return constant;
        const std::int32_t* values = state.intValues.data();
        sum += static_cast<std::uint32_t>(values[words[0]]);
        if (wordCount > 1) {
            sum += static_cast<std::uint32_t>(values[words[1]]);
            if (wordCount > 2) {
                sum += static_cast<std::uint32_t>(values[words[2]]);
                if (wordCount > 3)
                    sum += static_cast<std::uint32_t>(values[words[3]]);
            }
        }
        return static_cast<std::int32_t>(sum);
    }

private:
    // A comparison's code; null for a sum.
    const DirectUpdate* code = nullptr;
    // The sum, when code is null: constant + the values of words[0, wordCount).
    std::int32_t constant = 0;
    std::uint32_t wordCount = 0;
    std::array<std::uint32_t, DirectUpdate::maxTerms> words{};
};

#endif
