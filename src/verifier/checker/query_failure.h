#ifndef VASKEL_VERIFIER_CHECKER_QUERY_FAILURE_H
#define VASKEL_VERIFIER_CHECKER_QUERY_FAILURE_H

// Why a query failed and where, told the same way by both programs: the server answers the
// query with it as the reply's error object, the command-line driver writes it under the
// query as "FILE:LINE:COLUMN: error: MESSAGE". Either program turns the span into lines and
// columns through the document's line entries (TIRNA::TimedAutomataSystem::makeError), so an
// error stands at the same column in both.

#include "tirna/language/kinds.h"

#include <string>

struct QueryFailure
{
    std::string message;
    // The span of the query or the model the failure names: an expression that cannot be
    // evaluated or compiled (a quantifier that unfolds too much), a bound or run count that
    // cannot be used. position_t() where it names none: the whole query is the place.
    TIRNA::position_t position;
    // The text of the failing expression where the raiser had it, else empty.
    std::string context;

    bool named() const noexcept { return position != TIRNA::position_t(); }
};

// The failure of the exception being handled; call it inside a catch block. A defect of the
// engine, or an exception of no known kind, is "Internal error: the query could not be
// answered" (its own text means nothing to the user); running out of memory is
// "$memory_exhausted"; any other refusal keeps its message, for the whole query.
QueryFailure currentQueryFailure();

#endif
