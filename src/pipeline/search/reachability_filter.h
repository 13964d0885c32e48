#ifndef VASKEL_PIPELINE_SEARCH_REACHABILITY_FILTER_H
#define VASKEL_PIPELINE_SEARCH_REACHABILITY_FILTER_H

// ReachabilityFilter ("reachability-filter"): the top stage of every forward symbolic search
// for reachability, safety, supremum and infimum queries. The model checker connects it to
// a terminal sink, configures it, calls `init`, puts one Successor holding the initial state
// (its trace index already set) and calls `done`; inside that one `put` the stage runs the
// whole search: it takes waiting states from the passed/waiting list and pushes each
// through its chain of successor stages until the terminal sink stops the run
// (pipeline::key::STOP; tested between waiting states).
//
// The chain is made from the component registry (absent names are left out): progress,
// transition, transition progress, copy, successor, distance (target order only), sorting, trace store (when a
// store is given), delay, canonise, symmetry, extrapolation, the passed/waiting list, then
// the check stage: the query test, or in supremum/infimum mode (the bound the QUERY job
// seeks) ReachabilitySup/ReachabilityInf. A list that already holds states is first
// re-checked through the expansion stage (a state it holds that an earlier search did not
// explore yet goes to the check stage alone).
//
// With CHECKTRACE (convex-hull lists) a reached state's trace is replayed exactly; a
// spurious one is taken back (the list forgets it and requeues the states of the last
// replay step that worked), the stop is cleared and the search goes on.
//
// A clock whose supremum or infimum is asked for is not extrapolated, so its bounds may grow
// for ever on a cycle. The supremum and infimum stages stop such a search: a state whose
// zone bounds an observed clock, or its difference with another clock, beyond
// `ReachabilitySup::valueLimit` ends the run with `ClockValuesUnbounded`.
//
// With VASKEL_DUMP_STATE set, every reached state is written to standard error ("Reached:",
// the state, its zones joined by " || ") and every new minimal cost as "cost=N".

#include "base/exceptions.h"
#include "pipeline/combinators.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ComponentRegistry;
class ExtrapolationInfo;
class PassedWaitingList;
class StrategyInterface;
class SymbolicState;
class System;
class TraceStore;
struct SupInfValue;

namespace pipeline {

class QueryJob;
class SortingFilter;

// A supremum or infimum search met a state whose zone bounds an observed clock beyond the
// limit of its search (`ReachabilitySup::valueLimit`): its values may grow without end.
class ClockValuesUnbounded : public RuntimeException
{
public:
    explicit ClockValuesUnbounded(std::int32_t limit) noexcept
        : RuntimeException("The search met clock values beyond %d", static_cast<int>(limit)), limit(limit)
    {}
    const std::int32_t limit;
};

// The clocks whose supremum or infimum the job's listed expressions (entries 1 on) ask for.
std::vector<std::uint32_t> observedClocks(const QueryJob& job);

// The largest finite bound of the extrapolation information (0 for none).
std::int32_t largestConstant(const ExtrapolationInfo& constants);

// The largest magnitude of a clock bound a search that does not extrapolate a clock follows
// it to: four times the largest finite constant of `constants`, at least
// ReachabilitySup::minimumValueLimit.
std::int32_t clockValueLimit(const ExtrapolationInfo& constants);

// The supremum check: passes a state that satisfies the query's condition only once every
// listed value has reached the end of its range; widens the values with every such state.
class ReachabilitySup : public AbstractFilter<Successor, Successor>
{
public:
    // The largest magnitude of a bound on an observed clock (or on its difference with
    // another clock) that a search explores, beyond it the run ends (ClockValuesUnbounded):
    // four times the largest constant of the model's and the query's clock constraints, and at
    // least this.
    static constexpr std::int32_t minimumValueLimit = 1024;

    // SUP_FEEDBACK (the value table, one slot per listed expression), QUERY, and SYSTEM and
    // EXPRESSION_INFO (whose clock constants set the limit).
    void setProperty(const char* key, const void* value) override;
    std::int32_t valueLimit();
    // Throws ClockValuesUnbounded for a state past the limit (the state goes back first).
    bool put(Successor* item) override;

protected:
    // Widens slot `value` by d (a raw bound when the slot observes a clock); answers whether
    // it reached the other end of its range.
    virtual bool record(SupInfValue& value, std::int32_t d, bool clock) const;

    SupInfValue* feedback = nullptr;
    const QueryJob* job = nullptr;
    // The clocks whose supremum or infimum the job asks for.
    std::vector<std::uint32_t> observedClocks;
    // Per slot: whether it observes a clock.
    std::vector<bool> clockSlots;
    // The largest finite constant of the model's and of the query's clock constraints; the
    // model's is collected from `system` on the first request after SYSTEM is set.
    System* system = nullptr;
    std::optional<std::int32_t> modelConstant;
    std::int32_t queryConstant = 0;
};

class ReachabilityInf : public ReachabilitySup
{
protected:
    bool record(SupInfValue& value, std::int32_t d, bool clock) const override;
};

class ReachabilityFilter : public CompoundFilter<Successor, Successor>
{
public:
    explicit ReachabilityFilter(ComponentRegistry& registry);

    void setProperty(const char* key, const void* value) override;
    void init() override;
    // Runs the search from the initial successor; always answers true.
    bool put(Successor* item) override;

private:
    bool stopped() const noexcept { return stopMessage.has_value(); }
    // Replays the pending reached state's trace from `start`, the state the search began
    // with, and takes the state back when the trace is spurious.
    void checkTrace(const SymbolicState& start);
    void dumpReachedState(const SymbolicState& state) const;

    ComponentRegistry& registry;
    PassedWaitingList* list = nullptr;
    std::shared_ptr<System> system;
    bool supremumMode = false;
    bool infimumMode = false;
    Sink<SymbolicState>* entry = nullptr;
    std::optional<std::string> stopMessage;

    Filter<SymbolicState, SymbolicState>* progress = nullptr;
    Filter<Successor, Successor>* transitionProgress = nullptr;
    Filter<Successor, Successor>* successor = nullptr;
    Filter<Successor, Successor>* traceStoreStage = nullptr;
    Filter<Successor, Successor>* delay = nullptr;
    Filter<Successor, Successor>* query = nullptr;
    Filter<Successor, Successor>* extrapolation = nullptr;
    Filter<Successor, Successor>* copy = nullptr;
    Filter<Successor, Successor>* canonise = nullptr;
    ReachabilitySup* supremum = nullptr;
    ReachabilityInf* infimum = nullptr;
    Filter<SymbolicState, Successor>* expansion = nullptr;
    // The stage that tests states against the query (set by `init`): the query stage, or
    // the supremum or infimum stage.
    Filter<Successor, Successor>* check = nullptr;
    Filter<SymbolicState, Successor>* transition = nullptr;
    ObservableFilter<SymbolicState>* observable = nullptr;
    Filter<Successor, Successor>* symmetry = nullptr;
    Filter<Successor, Successor>* distance = nullptr;
    SortingFilter* sorting = nullptr;

    bool recordsTraces = false;
    bool targetOrder = false;
    bool checksTrace = false;
    SymbolicState* reachedState = nullptr;
    TraceStore* traceStore = nullptr;
    std::shared_ptr<Expression> expression;
    StrategyInterface* strategy = nullptr;
};

}  // namespace pipeline

#endif
