#ifndef VASKEL_GAMES_SOLVER_OPTIMAL_FILTER_H
#define VASKEL_GAMES_SOLVER_OPTIMAL_FILTER_H

// MolvOptimalFilter: the solver of time-optimal reachability games (control_t*): the
// controller must reach the goal, and the solver looks for the least time bound within which
// it can be forced to. It is a MolvFilter with a reachability objective whose successors pass
// a bound stage (MolvUpperBoundFilter) that cuts them to global time <= bound - offset, the
// bound and the per-state offset being the query's expressions 2 and 3.
//
// The initial state stands for every value of global time. Each time the initial valuation
// becomes winning, the slack found at the initial state (the largest time from which the
// goal is still forced within the bound) is taken off the bound, the explored states are cut
// to the new bound, their zones recomputed, and the search goes on. The verdict is whether
// the goal is forced within the final bound from time 0; the int output then receives that
// bound. On a false verdict it receives the last bound a lowering found, when there was one
// (the optimum is only approached). The current bound is published as the statistic
// "Known best" (group "MolvOptimalFilter", id 1) while the solver runs.
//
// Unlike MolvFilter, a run never reuses stored states: the state set is cleared first, since
// states of another query are neither cut to the bound nor keep the time clock, and it is
// marked so that a later run does not reuse the states cut here. The global time clock is
// kept out of extrapolation (the extrapolation information given with
// "verifier:EXPRESSION_INFO" is handed on with no bound on it).
//
// Use as MolvFilter.

#include "games/solver/molv_filter.h"
#include "model/expressions/extrapolation_info.h"
#include "storage/statistics.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace molv {

class MolvUpperBoundFilter;

class MolvOptimalFilter : public MolvFilter, public AbstractStatisticsProvider
{
public:
    // The state set must be held by a shared pointer (std::bad_weak_ptr otherwise).
    MolvOptimalFilter(ComponentRegistry& registry, MolvStateSet& stateSet);

    void init() override;
    // MolvFilter's keys, and: "verifier:JOB" (bound := expression 2, offset := expression 3),
    // "verifier:STATISTICS" (publishes "Known best"), "verifier:EXPRESSION_INFO" (kept, and
    // handed on by init with the time clock unbounded).
    void setProperty(const char* key, const void* value) override;
    bool put(SymbolicState* initial) override;

    // Id 1: the current bound; any other id throws Bug "Unknown statistics ID".
    std::int32_t getStatistic(std::int32_t id) override;
    std::int32_t getBound() const noexcept;

private:
    // The main loop of the time-optimal search; answers the last bound found (-1: none).
    std::int32_t search();
    // Lowers the bound by the slack at the initial state and recomputes the zones under it.
    void tightenBound();
    // tightenBound, then -1 when the initial valuation is still winning, else the bound.
    std::int32_t boundAfterTightening();
    // The largest value of the time clock on its axis (every other clock 0) in the initial
    // entry's winning zone; 0 when the zone does not meet the axis.
    std::int32_t slack() const;
    void output(std::int32_t value);

    MolvUpperBoundFilter* boundStage;
    std::shared_ptr<Expression> initialBound;
    std::optional<ExtrapolationInfo> extrapolationInfo;
};

// The solver of property types 24-29.
MolvOptimalFilter* makeMolvOptimalFilter(ComponentRegistry& registry, MolvStateSet& stateSet);

}  // namespace molv

#endif
