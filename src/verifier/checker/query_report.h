#ifndef VASKEL_VERIFIER_CHECKER_QUERY_REPORT_H
#define VASKEL_VERIFIER_CHECKER_QUERY_REPORT_H

// How a finished search becomes the query's result: the approximations the run was made
// under, the status they give the search's boolean outcome, and the text message of the
// statistical and sup/inf queries.
//
// Pure functions of their arguments; the model checker calls them at the end of every run.

#include "pipeline/sup_inf_value.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <cstdint>
#include <string>

// What a query's run returns: the boolean answer of the search (a state satisfying the
// search condition was found, the statistical sink accepted a true verdict, or, for sup and
// inf, nothing stopped the search) with the trace-store indices of the found state or of
// the witness loop (-1 when none).
struct CheckResult
{
    bool outcome = false;
    std::int32_t traceIndex = -1;
    std::int32_t loopEnd = -1;

    bool operator==(const CheckResult&) const = default;
};

// The approximations of a symbolic run.
struct Approximation
{
    // The run may miss states: bit-state hashing or randomized exploration.
    bool under = false;
    // The run may see states that do not exist: a widening extrapolation or convex hulls.
    bool over = false;
    // No diagnostic trace may be shown (its states may be over-approximated).
    bool noTrace = false;
    // Both the extrapolation over-approximates and the run under-approximates: no answer
    // can be given.
    bool conflicting = false;
    // The query's predicate is not kept by the over-approximation: the run may miss the
    // states that satisfy it as well as make some up, and neither answer is definite.
    bool missesStates = false;
};

// The facts of the prepared system and search that decide the approximations.
struct SearchFacts
{
    bool hasDifferenceConstraints = false;
    bool nonZeroClockAssignment = false;
    // Lower/upper extrapolation keeps the query's search exact (it was permitted for the
    // query, and the system has no feature that rules it out).
    bool luAllowed = false;
    bool hasTraceStore = false;
    // The query is a game: solved over the game's own state set, which neither bit-state
    // hashing, convex hulls nor randomized exploration touch; only the extrapolation does.
    bool game = false;
    // The query asks for deadlocks.
    bool deadlock = false;
};

Approximation approximationOf(const VerificationOptions& options, const SearchFacts& facts);

// The query makes no search of the state space, so no approximation of one touches its
// answer: the statistical queries (types 5 to 13: Pr, E[...], simulate, MITL), answered by
// simulated runs, strategy learning (34 to 37), also by runs, and the strategy files (38,
// 39).
constexpr bool makesNoSymbolicSearch(std::uint32_t propertyType) noexcept
{
    return (propertyType >= PROPERTY_PROBA_BOX_THRESHOLD && propertyType <= PROPERTY_MITL) ||
           (propertyType >= 34 && propertyType <= 39);
}

// The status of a finished search. `exact`: neither over-approximated nor delayed with
// stopped clocks; `under`: the run was under-approximated.
JobStatus statusOf(std::uint32_t propertyType, bool outcome, bool exact, bool under);

// Appends the report of a statistical query (types 5 to 10 and 13) for the outcome to
// `message`; other types, and a query whose run failed, append nothing.
void appendStatisticalReport(std::string& message, const AbstractJob& job, bool outcome,
                             const VerificationOptions& options);

// The report of a sup (type 40) or inf (type 41) query: "sup{condition}:" and one line per
// observed expression (entry i of the job's list, slot i-1 of `values`).
std::string supInfReport(const AbstractJob& job, const SupInfValue* values);

#endif
