#ifndef VASKEL_SIMULATOR_TRACE_REPLAY_H
#define VASKEL_SIMULATOR_TRACE_REPLAY_H

// Replays a recorded concrete run into the sequence of states the client is shown: every
// transition step, once per repeat, with the delay that preceded it and the state after it.
// Delays after the last transition are not represented. Before a transition that follows a
// delay the clocks stand where the run had them (the trace keeps them), so the states are the
// run's own wherever its updates draw nothing at random; the delay shown is the recorded
// delays added up. The replay uses the default simulation parameters, not the session's
// current ones, and leaves every random source as it found it (`RandomGenerator::
// DrawsUndone`): showing a run never changes what later runs draw.

#include "simulator/concrete_trace.h"

#include <memory>
#include <vector>

class Edge;

struct ReplayedTrace
{
    struct Step
    {
        double delay;
        const Edge* const* edges;
        std::shared_ptr<ConcreteState> state;
    };

    std::shared_ptr<ConcreteState> init;
    std::vector<Step> steps;
};

// Errors of the generator's client operations (a transition that no longer applies) propagate.
ReplayedTrace replayConcreteTrace(const ConcreteTrace& trace);

#endif
