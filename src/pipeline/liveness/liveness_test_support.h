#ifndef VASKEL_PIPELINE_LIVENESS_LIVENESS_TEST_SUPPORT_H
#define VASKEL_PIPELINE_LIVENESS_LIVENESS_TEST_SUPPORT_H

// Test support of the liveness stages (not part of the library): a passed list that only
// records what it is told, and a trace_t sink that records reports.

#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/liveness/passed_list.h"
#include "pipeline/trace_item.h"

#include <vector>

namespace pipeline::testing {

class RecordingPassedList : public PassedList
{
public:
    bool put(Successor* successor) override { return next->put(successor); }
    void clear() override { added.clear(); }
    void add(SymbolicState* state) override { added.push_back(state); }

    std::vector<SymbolicState*> added;
};

class TraceLog : public Sink<trace_t>
{
public:
    bool put(trace_t* item) override
    {
        reports.push_back(*item);
        return true;
    }
    std::vector<trace_t> reports;
};

}  // namespace pipeline::testing

#endif
