/*
 * Checks currentQueryFailure by raising an exception for each of its handlers and comparing what
 * comes back. A table row pairs a callable that throws with the expected message and whether a
 * span is named; failureOf runs the callable and converts the exception inside its own catch
 * block, where it is still the current one.
 */
#include "verifier/checker/query_failure.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

QueryFailure failureOf(const std::function<void()>& raise)
{
    try {
        raise();
    } catch (...) {
        return currentQueryFailure();
    }
    // Reached only when the callable returns normally. ADD_FAILURE records the failure without
    // leaving the function, so a result is still needed.
    ADD_FAILURE() << "nothing raised";
    return {};
}

// The failures that name a span keep it (both programs place them there); the others are the
// whole query's, with the message the user should read.
TEST(QueryFailure, FailuresKeepTheSpanTheyNameAndTheWholeQueryIsThePlaceOfTheOthers)
{
    // Has to differ from position_t(), or named() would be false even for the rows that carry it.
    const TIRNA::position_t span(4, 40);
    struct Case
    {
        const char* title;
        std::function<void()> raise;
        const char* message;
        bool named;
    };
    const Case cases[] = {
        {"evaluation", [&] { throw CannotEvaluateExpression("Quantifier range too large", span, "forall"); },
         "Quantifier range too large", true},
        {"initial state", [&] { throw InitialStateUndefinedException(span, "x <= 1"); },
         "$The_initial_state_is_not_defined", true},
        {"refusal", [] { throw std::runtime_error("Control queries do not support stop-watches"); },
         "Control queries do not support stop-watches", false},
        {"memory", [] { throw std::bad_alloc(); }, "$memory_exhausted", false},
        {"defect", [] { throw Bug("wrong kind"); }, "Internal error: the query could not be answered", false},
        {"unknown", [] { throw 7; }, "Internal error: the query could not be answered", false},
    };
    for (const Case& c : cases) {
        const QueryFailure failure = failureOf(c.raise);
        EXPECT_EQ(failure.message, c.message) << c.title;
        EXPECT_EQ(failure.named(), c.named) << c.title;
        // Rows without a span need no comparison: named() being false already means the position
        // equals position_t().
        if (c.named) {
            EXPECT_EQ(failure.position, span) << c.title;
        }
    }
    // The table has no column for the context, so it is checked once here.
    EXPECT_EQ(failureOf([&] { throw CannotEvaluateExpression("m", span, "forall"); }).context, "forall");
}

}  // namespace
