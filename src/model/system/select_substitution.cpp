/*
 * Replaces one symbol by a constant throughout an expression tree, recursing through the operands
 * and rebuilding only what changed.
 */
#include "model/system/select_substitution.h"

using TIRNA::expression_t;

expression_t substituteConstant(const expression_t& expression, const TIRNA::symbol_t& symbol, std::int32_t value)
{
    if (expression.empty())
        return expression;
    if (expression.getKind() == TIRNA::IDENTIFIER && expression.getSymbol() == symbol)
        return expression_t::createConstant(value, expression.getPosition());
    expression_t copy;
    for (std::uint32_t i = 0; i < expression.getSize(); ++i) {
        expression_t operand = substituteConstant(expression.get(i), symbol, value);
        if (operand == expression.get(i))
            continue;
        // One clone serves the whole node: the first changed operand makes it, later ones are put
        // into it.
        if (copy.empty())
            copy = expression.clone();
        copy.get(i) = std::move(operand);
    }
    return copy.empty() ? expression : copy;
}
