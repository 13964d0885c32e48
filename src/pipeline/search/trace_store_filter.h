#ifndef VASKEL_PIPELINE_SEARCH_TRACE_STORE_FILTER_H
#define VASKEL_PIPELINE_SEARCH_TRACE_STORE_FILTER_H

// TraceStoreFilter ("tracestore-filter"): records every successor that passes it in the
// trace store (pipeline::key::TRACESTORE; a null value leaves the store as it was). The
// record holds the successor's transition and the trace index of the state it came from
// (which the state still carries); the state then carries its own record's index. When the
// next stage refuses the successor (the state was not kept) the record is removed again,
// so the stages after this one must not append to the same store before they answer.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

class TraceStore;

namespace pipeline {

class TraceStoreFilter : public AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

private:
    TraceStore* store = nullptr;
};

}  // namespace pipeline

#endif
