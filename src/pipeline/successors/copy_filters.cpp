#include "pipeline/successors/copy_filters.h"

#include "model/system/edge_vector.h"
#include "model/states/symbolic_state.h"
#include "pipeline/stage_support.h"

#include <cassert>

namespace pipeline {

void LazyCopyFilter::emit(SymbolicState* state)
{
    Successor successor{state, pendingTransition, pendingAttachment};
    next->put(&successor);
}

bool LazyCopyFilter::put(Successor* item)
{
    if (item == nullptr) {
        // Only a batch that ended with its end marker may be followed by a null item: a
        // transition still pending would be lost, and its state with it.
        assert(*pendingTransition == nullptr);
        next->put(nullptr);
        return true;
    }
    const bool endOfBatch = item->edges == nullptr || *item->edges == nullptr;
    const bool pending = *pendingTransition != nullptr;
    if (!endOfBatch) {
        if (pending)
            emit(item->state->clone());
        pendingTransition = internEdgeVector(item->edges);
        pendingAttachment = item->attachment;
        return true;
    }
    if (!pending) {
        releaseState(item->state);
        return true;
    }
    const Edge* const* last = pendingTransition;
    pendingTransition = emptyTransition();
    Successor successor{item->state, last, pendingAttachment};
    next->put(&successor);
    next->put(nullptr);
    return true;
}

}  // namespace pipeline
