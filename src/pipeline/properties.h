#ifndef VASKEL_PIPELINE_PROPERTIES_H
#define VASKEL_PIPELINE_PROPERTIES_H

// The keys of Connectable::setProperty. Setters pass these constants themselves and
// readers compare the pointer with the constant (identity, not text): each key is an inline
// constant array, so every translation unit sees the one address. The texts are what the
// keys are called in messages and diagnostics.
//
// What the value points to, per key:
//   STRATEGY            StrategyInterface*, null for none
//   RANDOPTIONS         the randomized-search part of the options record
//   LIVENESS            byte flag
//   OPTIMALITY          byte flag of the options record
//   OPTIONTRACE         byte flag of the options record
//   SMCOPTIONS          the statistical part of the options record
//   FEEDBACK            a feedback record of the model checker
//   PROBABILITY_BOUND   the probability bound of the running job
//   EXTRAPOLATOR_FILTER (unused)
//   RECORD_SOURCE       SymbolicState* receiving a copy of each successor's source
//   SUP_FEEDBACK        the feedback table of a supremum or infimum query; null detaches
//   TARGET_ORDER        null, only the key matters
//   STATE_ORDER         int: 0 queue, 1 stack, 2 priority
//   COLOR_STATE_SET     the shared store of symbolic states
//   SPACEOPT            byte: space-reduction level 0 to 3
//   SCALARSET_INFO      the scalar-set information
//   REUSE_KEYS          byte flag
//   EXTRAPOLATE_LU      byte flag
//   EARLIEST_TIME       byte flag: the search tells states apart by the earliest value of the
//                       time clock only (the fastest trace), never by its latest
//   EDGESELECTOR        (unused)
//   STATISTICS          StatisticsCollector* of the running job
//   PRIORITYFUNCTION    StateFunction (see below)
//   RANDOMISE           non-null switches randomisation on
//   PASSEDSIZE          int: the hash table size option
//   REDUCE              byte flag
//   PRUNING, SUPCOST, INFCOST   StateFunction, possibly null
//   JOB                 the model checker's job of the running query, as its own type
//                       (AbstractJob*), for the stages of the libraries above this one
//   QUERY               the same job as const QueryJob* (pipeline/query_job.h)
//   MINCOST             int: the cost of the best target found so far
//   EXPRESSION          const std::shared_ptr<Expression>*: the query's expression, which a
//                       stage may share (see toPropertyValue below); null for none
//   REUSE, SILENT       byte flags
//   CHECKTRACE          null, only the key matters
//   REACHEDSTATE        SymbolicState* that satisfied the query
//   STOP                const char*: why the run stops
//   INTERRUPTED         const char*: the client interrupted the run (set just before STOP;
//                       the run then fails, and its stores are dropped)
//   TRACESTORE          TraceStore*, null when no trace is recorded
//   EXPRESSION_INFO     ExtrapolationInfo*
//   SYSTEM              System*

#include <cstdint>
#include <memory>

class Expression;
class SymbolicState;

namespace pipeline::key {

inline constexpr char STRATEGY[] = "verifier:STRATEGY";
inline constexpr char RANDOPTIONS[] = "verifier:RANDOPTIONS";
inline constexpr char LIVENESS[] = "verifier:LIVENESS";
inline constexpr char OPTIMALITY[] = "verifier:OPTIMALITY";
inline constexpr char OPTIONTRACE[] = "verifier:OPTIONTRACE";
inline constexpr char SMCOPTIONS[] = "verifier:SMCOPTIONS";
inline constexpr char FEEDBACK[] = "verifier:FEEDBACK";
inline constexpr char PROBABILITY_BOUND[] = "verifier:PROBABILITY_BOUND";
inline constexpr char EXTRAPOLATOR_FILTER[] = "verifier:EXTRAPOLATOR_FILTER";
inline constexpr char RECORD_SOURCE[] = "verifier:RECORD_SOURCE";
inline constexpr char SUP_FEEDBACK[] = "verifier:SUP_FEEDBACK";
inline constexpr char TARGET_ORDER[] = "verifier:TARGET_ORDER";
inline constexpr char STATE_ORDER[] = "verifier:STATE_ORDER";
inline constexpr char COLOR_STATE_SET[] = "verifier:COLOR_STATE_SET";
inline constexpr char SPACEOPT[] = "verifier:SPACEOPT";
inline constexpr char SCALARSET_INFO[] = "verifier:SCALARSET_INFO";
inline constexpr char REUSE_KEYS[] = "verifier:REUSE_KEYS";
inline constexpr char EXTRAPOLATE_LU[] = "verifier:EXTRAPOLATE_LU";
inline constexpr char EARLIEST_TIME[] = "verifier:EARLIEST_TIME";
inline constexpr char EDGESELECTOR[] = "verifier:EDGESELECTOR";
inline constexpr char STATISTICS[] = "verifier:STATISTICS";
inline constexpr char PRIORITYFUNCTION[] = "verifier:PRIORITYFUNCTION";
inline constexpr char RANDOMISE[] = "verifier:RANDOMISE";
inline constexpr char PASSEDSIZE[] = "verifier:PASSEDSIZE";
inline constexpr char REDUCE[] = "verifier:REDUCE";
inline constexpr char PRUNING[] = "verifier:PRUNING";
inline constexpr char SUPCOST[] = "verifier:SUPCOST";
inline constexpr char INFCOST[] = "verifier:INFCOST";
inline constexpr char JOB[] = "verifier:JOB";
inline constexpr char QUERY[] = "verifier:QUERY";
inline constexpr char MINCOST[] = "verifier:MINCOST";
inline constexpr char EXPRESSION[] = "verifier:EXPRESSION";
inline constexpr char REUSE[] = "verifier:REUSE";
inline constexpr char SILENT[] = "verifier:SILENT";
inline constexpr char CHECKTRACE[] = "verifier:CHECKTRACE";
inline constexpr char REACHEDSTATE[] = "verifier:REACHEDSTATE";
inline constexpr char STOP[] = "verifier:STOP";
inline constexpr char INTERRUPTED[] = "verifier:INTERRUPTED";
inline constexpr char TRACESTORE[] = "verifier:TRACESTORE";
inline constexpr char EXPRESSION_INFO[] = "verifier:EXPRESSION_INFO";
inline constexpr char SYSTEM[] = "verifier:SYSTEM";

}  // namespace pipeline::key

namespace pipeline {

// A function of a symbolic state, as the priority, pruning and cost keys carry it.
using StateFunction = std::int32_t (*)(SymbolicState*);

// The value form of a StateFunction for setProperty, and back.
inline const void* toPropertyValue(StateFunction function)
{
    return reinterpret_cast<const void*>(function);
}
inline StateFunction toStateFunction(const void* value)
{
    return reinterpret_cast<StateFunction>(const_cast<void*>(value));
}

// The value form of an EXPRESSION for setProperty, and back: the owning pointer itself, so that
// a stage shares the expression. The value lives as long as `expression`; readers copy it
// within setProperty.
inline const void* toPropertyValue(const std::shared_ptr<Expression>& expression) { return &expression; }
inline std::shared_ptr<Expression> toExpression(const void* value)
{
    return value != nullptr ? *static_cast<const std::shared_ptr<Expression>*>(value) : nullptr;
}

}  // namespace pipeline

#endif
