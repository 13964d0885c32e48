#ifndef VASKEL_PIPELINE_TRACE_ITEM_H
#define VASKEL_PIPELINE_TRACE_ITEM_H

// trace_t: the item the liveness stages report on their output, a witness or
// counterexample run as two trace-store indices: the state where the reported loop begins
// and the state that closes it. Both are the reported state's index when the run ends in a
// deadlock or an unbounded delay; {-1, -1} means nothing was reported.

#include <cstdint>

struct trace_t
{
    std::int32_t loopStart = -1;
    std::int32_t loopEnd = -1;

    bool operator==(const trace_t&) const = default;
};

#endif
