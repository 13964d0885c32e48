/*
 * Rethrows the exception being handled and sorts it by type into the message, span and context
 * shown to the user. The specific handlers must stand before the one for std::exception, the base
 * of std::bad_alloc, because the first match wins.
 */
#include "verifier/checker/query_failure.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"

#include <exception>
#include <new>

QueryFailure currentQueryFailure()
{
    const char* const internal = "Internal error: the query could not be answered";
    try {
        // With no exception being handled, this bare throw calls std::terminate and no clause
        // below gets to run.
        throw;
    } catch (const CannotEvaluateExpression& e) {
        return {e.what(), e.getPosition(), e.getContextText()};
    } catch (const InitialStateUndefinedException& e) {
        return {"$The_initial_state_is_not_defined", e.getPosition(), e.getContextText()};
    } catch (const Bug&) {
        return {internal, {}, {}};
    } catch (const std::bad_alloc&) {
        return {"$memory_exhausted", {}, {}};
    } catch (const std::exception& e) {
        return {e.what(), {}, {}};
    } catch (...) {
        return {internal, {}, {}};
    }
}
