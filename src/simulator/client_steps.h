#ifndef VASKEL_SIMULATOR_CLIENT_STEPS_H
#define VASKEL_SIMULATOR_CLIENT_STEPS_H

// The steps of the client's concrete simulator that are computed here: a randomly proposed
// step (uniform over the enabled transitions and their delay windows, or by the model's own
// stochastic semantics) and the run of a state to a horizon with the curves of every clock
// and variable. The caller owns the generator (made for the loaded System and the simulation
// options) and the state; the argument state is never changed.
//
// Errors are std::logic_error: "No valid transitions", "Invalid horizon: ..."; errors of the
// generator pass through.

#include "model/states/concrete_state.h"
#include "simulator/trace_generator.h"

#include <utility>
#include <vector>

class Edge;

struct RandomStep
{
    const Edge* const* edges;  // interned
    double delay;
};

// One series of points (x the global time) per clock valuation entry, per integer slot, per
// double slot and per meta slot of the state.
struct HorizonRun
{
    using Series = std::vector<std::pair<double, double>>;

    std::vector<Series> clocks;
    std::vector<Series> integers;
    std::vector<Series> doubles;
    std::vector<Series> metas;
};

// Look-ahead of the uniform step's enabled transitions.
constexpr double uniformStepLookAhead = 10.0;

// A transition chosen uniformly among the enabled ones and a delay drawn uniformly over the
// union of its windows (an unbounded last window gives 10 / (1 - u) time units along it).
// With the generator's strategy, the wholly controllable transitions are replaced by the
// strategy's move at the delay it chose, and the others are cut to the delays up to it.
RandomStep randomStepUniform(const ConcreteState& state, TraceGenerator& generator);
// The race of the processes (and of the generator's strategy, when it has one) decides the
// delay and the moving edge; the delay takes in the strategy's waits that end before it.
RandomStep randomStepStochastic(const ConcreteState& state, TraceGenerator& generator);
// Lets time pass for `horizon` (finite, not negative) and records the curves: integration
// steps of the integrator's own length for hybrid dynamics, the last one cut at the horizon
// (within an `IntegrationBudget` named "horizon"), one delay otherwise.
HorizonRun runToHorizon(const ConcreteState& state, TraceGenerator& generator, double horizon);

// The delay at position p along the windows with the gaps between them left out (the last
// window's upper end when p lies beyond all of them).
double delayAlongWindows(const WindowList& windows, double p);

#endif
