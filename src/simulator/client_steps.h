#ifndef VASKEL_SIMULATOR_CLIENT_STEPS_H
#define VASKEL_SIMULATOR_CLIENT_STEPS_H

// The steps of the client's concrete simulator that are computed here: the step the client
// chose (a delay, then a transition), a randomly proposed step (uniform over the enabled
// transitions and their delay windows, or by the model's own stochastic semantics) and the
// run of a state to a horizon with the curves of every clock and variable. The caller owns
// the generator (made for the loaded System and the simulation options) and the state; the
// argument state is never changed.
//
// Errors are std::logic_error: "No valid transitions", "Invalid horizon: ...", the refusals
// of `takeClientStep`; errors of the generator pass through.

#include "model/states/concrete_state.h"
#include "simulator/trace_generator.h"

#include <cstdint>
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

// The state reached from `state` by the delay and then the transition (interned; empty for
// the delay alone). Every step within a window that `computeConcreteOptions` offers from
// `state` with the look-ahead is taken, and so is every delay up to its `maxDelay`, within
// the rounding of a delay that a client read from fewer digits than the server writes, or
// summed from parts: a clock that the delay leaves a hair on the wrong side of a non-strict
// bound of a current invariant or of the transition's guard is put on the bound. A delay to
// the end of a window that a strict bound ends leaves the clock short of it: time cannot pass
// from there. A step the model cannot take is refused:
// - "Invalid delay: Cannot be infinite or NaN", "Invalid delay: Cannot be negative";
// - "Invalid delay: Time cannot pass in an urgent or committed location";
// - "Invalid delay: Time cannot pass while an urgent synchronisation is enabled" (for a delay
//   past the first moment one is, `ConcreteOptions::forcedDelay`);
// - "Invariant already invalid" when an invariant fails after the delay (with linear clocks
//   an invariant that holds at both ends of a delay holds throughout; with hybrid dynamics
//   only the end is tested);
// - the generator's errors for a transition that does not leave the current locations or
//   whose guard fails after the delay, and "Invariant not satisfied" after it;
// - "Transition not enabled" for one that is not among the transitions the state offers
//   after the delay, nor at the delay from `state` (`computeConcreteOptions` with the
//   look-ahead): a synchronisation
//   without its partner or without every enabled broadcast receiver, a step that leaves out
//   the committed processes, a process with two edges; "Transition not enabled: a transition
//   of higher priority is enabled" for one that only the priorities rule out there.
ConcreteState takeClientStep(const ConcreteState& state, TraceGenerator& generator, const Edge* const* transition,
                             double delay, double lookAhead);

// A transition chosen uniformly among the enabled ones and a delay drawn uniformly over the
// union of its windows (an unbounded last window gives 10 / (1 - u) time units along it).
// With the generator's strategy, the wholly controllable transitions are replaced by the
// strategy's move at the delay it chose, and the others are cut to the delays up to it.
RandomStep randomStepUniform(const ConcreteState& state, TraceGenerator& generator);
// The race of the processes (and of the generator's strategy, when it has one) decides the
// delay and the moving edge; the delay takes in the strategy's waits that end before it.
// The race is run among the edges that head a transition the state offers, in the windows in
// which one does (`TakeableEdges`); the moving edge then takes its partners as the state
// offers them (a handshake receiver drawn among those that can take part). So the step is
// one `takeClientStep` takes whenever the race ends in a move: "No valid transitions" when it
// ends without one (a delay drawn past every window: the model's time-lock).
RandomStep randomStepStochastic(const ConcreteState& state, TraceGenerator& generator);
// Lets time pass for `horizon` (finite, not negative) and records the curves: integration
// steps of the integrator's own length for hybrid dynamics, the last one cut at the horizon
// (within an `IntegrationBudget` named "horizon"), one delay otherwise.
HorizonRun runToHorizon(const ConcreteState& state, TraceGenerator& generator, double horizon);

// The delay at position p along the windows with the gaps between them left out (the last
// window's upper end when p lies beyond all of them).
double delayAlongWindows(const WindowList& windows, double p);

#endif
