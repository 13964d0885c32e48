#ifndef VASKEL_PIPELINE_STAGE_SUPPORT_H
#define VASKEL_PIPELINE_STAGE_SUPPORT_H

// Small helpers shared by the symbolic stages: reading an edge's guards and synchronisation
// in an evaluation context (an edge without such an expression has a guard that holds and
// does not synchronise), and giving a dropped state back to its System's pool.

#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <cstdint>

namespace pipeline {

inline bool guardHolds(const Edge& edge, EvaluationContext& context)
{
    return edge.guard == nullptr || edge.evaluateGuard(context);
}

// On a symbolic context the clock guard cuts the zone.
inline bool clockGuardHolds(const Edge& edge, EvaluationContext& context)
{
    return edge.clockGuard == nullptr || edge.evaluateClockGuard(context);
}

// +c send, -c receive on channel c, 0 none.
inline std::int32_t syncValue(const Edge& edge, EvaluationContext& context)
{
    return edge.sync == nullptr ? 0 : edge.sync->evaluate(context);
}

inline void releaseState(SymbolicState* state) { System::releaseSymbolicState(state); }

// Gives the state back to the pool unless `release` is called off (ownership moved on).
class StateGuard
{
public:
    explicit StateGuard(SymbolicState* state) noexcept : state(state) {}
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
    ~StateGuard()
    {
        if (state != nullptr)
            releaseState(state);
    }
    SymbolicState* get() const noexcept { return state; }
    SymbolicState* release() noexcept
    {
        SymbolicState* kept = state;
        state = nullptr;
        return kept;
    }

private:
    SymbolicState* state;
};

}  // namespace pipeline

#endif
