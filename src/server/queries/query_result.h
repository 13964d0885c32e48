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
};

#endif
