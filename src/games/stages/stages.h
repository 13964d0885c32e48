#ifndef VASKEL_GAMES_STAGES_STAGES_H
#define VASKEL_GAMES_STAGES_STAGES_H

// The small stages of the game pipeline, which the solver places between the registry stages:
//
// - Serializer: splits a successor whose state has several zones into one successor per
//   zone, since the game state set stores states of one zone.
// - MolvKey2SymbolicState: turns a forward waiting item back into a symbolic state that the
//   successor chain can expand.
// - MolvUpperBoundFilter: cuts successors to the current time bound of the time-optimal
//   solver, and drops those beyond it.
// - ForwardProgressFilter / BackwardProgressFilter: tick the running job once per forward
//   (backward) item, so that progress reports and interruption work while a game is solved.
//   Backward items travel as untyped pointers to the waiting item.
//
// States travel as in the symbolic stages (pipeline/successor.h): a stage that passes a state
// on hands it over, one that drops it returns it to the System's pool. init and done do
// nothing.

#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"
#include "verifier/checker/job_progress_filter.h"

#include <cstdint>
#include <memory>

class Expression;
class SymbolicState;
class System;

namespace molv {

class MolvStateSet;

using ForwardProgressFilter = JobProgressFilter<waitingkey_t>;
using BackwardProgressFilter = JobProgressFilter<void const*>;

class Serializer : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    // With n > 1 zones: n successors in zone order, each with one zone; the first n - 1 carry
    // copies of the state (System pool), the last the incoming state. The answer is the
    // conjunction of the next stage's answers (a false one does not stop the walk). With 0 or
    // 1 zones the successor passes unchanged. Requires a downstream sink.
    bool put(Successor* item) override;
};

class MolvKey2SymbolicState : public pipeline::AbstractFilter<waitingkey_t, SymbolicState>
{
public:
    // The state set is not owned and must outlive the stage.
    explicit MolvKey2SymbolicState(MolvStateSet* stateSet) : stateSet(stateSet) {}

    // "verifier:SYSTEM": the System whose pool gives the states.
    void setProperty(const char* key, const void* value) override;
    // Passes on a new state of the pool holding the item's entry (discrete part, stored zone)
    // and the item's auxiliary values; the state then belongs downstream. Requires the
    // System and a downstream sink.
    bool put(waitingkey_t* item) override;

private:
    System* system = nullptr;
    MolvStateSet* stateSet;
};

class MolvUpperBoundFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    // The initial bound: the zone library's infinity, which cuts nothing.
    static constexpr std::int32_t unbounded = 1073741823;

    // "verifier:SYSTEM": the System (pool, and the time clock := its global time clock);
    // "molv:MOLVSTATESET": the state set.
    void setProperty(const char* key, const void* value) override;
    // t := the offset evaluated on the successor's state. Keeps the part of its zones where
    // time clock <= bound - t (computed in 64 bits; a difference at or above the infinity
    // cuts nothing) and passes the successor on; drops it (state back to the pool, false)
    // when the difference is negative or no zone remains. Requires the offset, the System
    // and a downstream sink.
    bool put(Successor* item) override;

    // Set by the time-optimal solver, not through setProperty. The winning and losing
    // predicates are only kept here for the solver, which hands them to the state set when
    // it changes the bound.
    void setBound(std::int32_t value) noexcept { bound = value; }
    std::int32_t getBound() const noexcept { return bound; }
    void setOffset(std::shared_ptr<Expression> expression) { offset = std::move(expression); }
    void setPredicates(std::shared_ptr<Expression> winning, std::shared_ptr<Expression> losing)
    {
        winningPredicate = std::move(winning);
        losingPredicate = std::move(losing);
    }
    const std::shared_ptr<Expression>& getOffset() const noexcept { return offset; }
    const std::shared_ptr<Expression>& getWinningPredicate() const noexcept { return winningPredicate; }
    const std::shared_ptr<Expression>& getLosingPredicate() const noexcept { return losingPredicate; }
    std::uint32_t getTimeClock() const noexcept { return timeClock; }
    MolvStateSet* getStateSet() const noexcept { return stateSet; }

private:
    std::shared_ptr<Expression> offset;
    std::shared_ptr<Expression> winningPredicate;
    std::shared_ptr<Expression> losingPredicate;
    std::int32_t bound = unbounded;
    std::uint32_t timeClock = 1;
    MolvStateSet* stateSet = nullptr;
    System* system = nullptr;
};

}  // namespace molv

#endif
