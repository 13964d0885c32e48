#ifndef VASKEL_PIPELINE_PATH_H
#define VASKEL_PIPELINE_PATH_H

// Path: one step of a replayed symbolic trace. A replay yields a chain of steps linked from
// each step back to the step it came from (`parent`, shared); `linkTraceForward` adds the
// forward links (`child`, not owning) before the chain is printed from its start.
//
// A step owns its state, a state with a single zone, and returns it to the System's pool
// when it is destroyed. Always held by shared pointer.

#include "pipeline/successor.h"

#include <memory>

class SymbolicState;

struct Path : std::enable_shared_from_this<Path>
{
    Path(std::shared_ptr<Path> parent, const Edge* const* transition, SymbolicState* state) noexcept
        : parent(std::move(parent)), transition(transition), state(state)
    {}
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    ~Path();

    std::shared_ptr<Path> parent;  // empty for the first step
    Path* child = nullptr;         // set by linkTraceForward
    const Edge* const* transition;  // the empty transition for the first step
    SymbolicState* state;
};

// Links every step of the chain ending at `last` to the step after it and answers the first
// step (the one without parent).
Path* linkTraceForward(Path* last);

#endif
