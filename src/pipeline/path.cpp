/*
 * Releases a step's state on destruction and adds the forward links by walking a chain from its
 * end.
 */
#include "pipeline/path.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"

Path::~Path()
{
    if (state != nullptr)
        System::releaseSymbolicState(state);
}

Path* linkTraceForward(Path* last)
{
    // `last` must not be null; its own child link stays as it was.
    Path* step = last;
    while (step->parent != nullptr) {
        step->parent->child = step;
        step = step->parent.get();
    }
    return step;
}
