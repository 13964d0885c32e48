#ifndef VASKEL_SERVER_QUERY_RESULT_H
#define VASKEL_SERVER_QUERY_RESULT_H

// QueryResult: everything the reply to one query carries, gathered by the session's query
// run (EngineSession::modelCheck) and written by the query commands.

#include "server/protocol/json_writer.h"
#include "server/queries/smc_plots.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ConcreteTrace;
struct Path;

struct QueryResult
{
    // Index into "TFMNEI": satisfied, not satisfied, maybe satisfied, maybe not satisfied,
    // error, interrupted.
    static constexpr std::uint32_t interruptedStatus = 5;
    static constexpr std::uint32_t errorStatus = 4;

    std::uint32_t status = 0;
    // The positioned error of a query that failed.
    std::optional<error_report> error;
    // The query was statistical, or the result carries a concrete trace.
    bool stat = false;
    // The model checker's message after the run.
    std::string message;
    // The interval or estimate text of a statistical result.
    std::string result;
    // Lower bound, upper bound, estimate and alpha of an expected-value result.
    std::array<double, 4> estimate{0.0, 1.0, 0.5, 0.05};
    std::vector<SMCPlot> plots;
    // The length of the looping part of the symbolic trace; 0 with a concrete trace; -1 when
    // the run produced no trace.
    std::int32_t cyclelen = 0;
    // The last step of the symbolic trace rebuilt from the initial state, or empty.
    std::shared_ptr<Path> trace;
    // The concrete run a statistical query kept, or empty.
    std::shared_ptr<ConcreteTrace> concreteTrace;

    char statusLetter() const { return "TFMNEI"[status]; }

    // The result of a query that failed, in the one shape every failure has: status "E", the
    // error, its message repeated as the message, no values and no plots; not statistical;
    // cycle length 0 (a symbolic trace to where the error was met may be added).
    static QueryResult failed(error_report report)
    {
        QueryResult result;
        result.status = errorStatus;
        result.message = report.msg;
        result.error = std::move(report);
        return result;
    }
};

#endif
