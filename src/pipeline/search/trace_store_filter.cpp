/*
 * Appends a record before forwarding each successor, so later stages already see the state's new
 * index, and takes the record back on refusal.
 */
#include "pipeline/search/trace_store_filter.h"

#include "model/states/symbolic_state.h"
#include "pipeline/properties.h"
#include "pipeline/trace.h"

#include <cassert>

namespace pipeline {

void TraceStoreFilter::setProperty(const char* key, const void* value)
{
    if (key == key::TRACESTORE && value != nullptr)
        store = static_cast<TraceStore*>(const_cast<void*>(value));
}

bool TraceStoreFilter::put(Successor* item)
{
    assert(store != nullptr);
    SymbolicState* state = item->state;
    // The old index is read as the record's parent before being overwritten.
    state->setTraceIndex(store->append(item->edges, state->getTraceIndex()));
    const bool kept = next->put(item);
    if (!kept)
        store->dropLast();
    return kept;
}

}  // namespace pipeline
