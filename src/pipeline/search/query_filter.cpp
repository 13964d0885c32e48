/*
 * Tests each successor's state against the shared expression, which must have arrived under
 * EXPRESSION before the first put, and forwards only those where it evaluates to non-zero.
 */
#include "pipeline/search/query_filter.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <cassert>

namespace pipeline {

void QueryFilter::setProperty(const char* key, const void* value)
{
    if (key == key::EXPRESSION)
        expression = toExpression(value);
}

bool QueryFilter::put(Successor* item)
{
    assert(expression != nullptr);
    {
        StateGuard guard(item->state);
        SymbolicEvalContext context(item->state);
        if (expression->evaluate(context) == 0)
            return false;
        // Released only after evaluate has returned, so an exception leaves the state with the
        // guard.
        guard.release();
    }
    return next->put(item);
}

}  // namespace pipeline
